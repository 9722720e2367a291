// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/calculator/calculator_page.h"

#include "app/api/formatting.h"
#include "app/budget/home_page_state.h"
#include "app/calculator/calculator_page_state.h"
#include "app/platform/clipboard.h"
#include "app/ui/card.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_layout.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"

#include <QAction>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Builds a calculator page with two modes, a free expression with a keypad and a deduction from a
// bank account's balance, around one CalculatorPageState that does the calculating. Input from the
// widgets goes to the state; the state's changed signal runs refresh(), which copies the state
// back into the widgets. Since that makes a loop, refresh() compares before it writes, and blocks
// signals where it sets the mode or the account list. The state must exist before the build
// methods, which connect to it, and the widgets before the first refresh(), which reads and writes
// them.
constexpr int kColumnMaxWidth = 720;
// Shared by the keypad and the row of two buttons under it, so that their edges line up.
constexpr int kKeypadMaxWidth = 560;
// Outer height of a key, its border included; the style sheet is given this less the border.
constexpr int kKeyHeight = 64;

const QColor kResultTint{0xE8, 0xF5, 0xE9};
const QColor kResultBorder{0xC8, 0xE6, 0xC9};
const QColor kHintTint{0xFF, 0xF4, 0xE5};
const QColor kHintBorder{0xFF, 0xE0, 0xB2};
const QColor kHintIcon{0xF5, 0x7C, 0x00};

// Plain text is forced because a QLabel otherwise guesses, and would render a text that looks like
// HTML as markup. Without a name the object name stays empty.
QLabel* plainLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Object names of the keypad's keys, in the order of CalculatorPageState::keypadKeys().
const char* keyName(const QString& key) {
    // Built once, at the first call. A key that is neither a digit nor listed here gets the plain
    // name "key".
    static const QHash<QString, const char*> names{
        {QStringLiteral("÷"), "keyDivide"}, {QStringLiteral("×"), "keyMultiply"},
        {QStringLiteral("-"), "keyMinus"},  {QStringLiteral(","), "keyComma"},
        {QStringLiteral("+"), "keyPlus"},   {QStringLiteral("="), "keyEquals"},
    };
    static const char* digits[] = {"key0", "key1", "key2", "key3", "key4",
                                   "key5", "key6", "key7", "key8", "key9"};
    // digitValue() lies between 0 and 9 once isDigit() holds, so the index stays inside the array.
    if (key.size() == 1 && key[0].isDigit()) return digits[key[0].digitValue()];
    return names.value(key, "key");
}

// A row of at most `maxWidth` pixels, centred in the column.
QWidget* centred(QWidget* content, int maxWidth, QWidget* parent) {
    // The content takes about 100/102 of the width until it reaches its maximum; the two stretches
    // then share what is left. With a maximum of 560 in a row of 700, about 70 px stay free on
    // each side. Adding the content to the layout also makes `row` its parent, whatever parent it
    // was created with.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    content->setMaximumWidth(maxWidth);
    layout->addWidget(content, 100);
    layout->addStretch(1);
    return row;
}

// Long runs of digits get break opportunities, so that a huge result wraps inside the card.
QString breakable(const QString& text) {
    // Characters allowed in a row without whitespace before a break opportunity is put in. For 60
    // digits, one goes before the 25th and one before the 49th.
    constexpr int kRun = 24;
    QString out;
    int run = 0;
    for (QChar c : text) {
        if (c.isSpace())
            run = 0;
        else if (++run > kRun) {
            // A zero width space: it draws nothing but lets the label wrap there, which word wrap
            // alone does not do inside a run of digits.
            out += QChar(0x200B);
            // 1 and not 0, because `c` itself, added below, is the first character of the new run.
            run = 1;
        }
        out += c;
    }
    return out;
}

}  // namespace

// A result on a green-tinted card: the small heading "Résultat", the text in large bold type (all
// its lines) and, on the right, the copy button, on every result. Hidden while the text is empty.
class ResultCard : public QFrame {
    Q_OBJECT
public:
    // `name` serves as object name and as style sheet selector, so it must be set before the sheet
    // is put together. The selector is needed because QLabel is itself a QFrame: a bare "QFrame"
    // rule would draw the card's border and background around the two labels as well.
    ResultCard(const char* name, QWidget* parent) : QFrame(parent) {
        setObjectName(QString::fromLatin1(name));
        setStyleSheet(
            QStringLiteral(
                "QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                .arg(objectName(), kResultTint.name(), kResultBorder.name()));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 16, 12, 18);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        auto* heading = plainLabel(QStringLiteral("Résultat"), this, "resultHeading");
        heading->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px; font-weight: 600; border: none;")
                .arg(theme::primary.name()));
        text_ = plainLabel(QString(), this, "resultText");
        text_->setWordWrap(true);
        // A selection is made on the wrapped text; the copy button sends shown_, which has no
        // added break characters.
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 24px; font-weight: 700; border: none;")
                .arg(theme::onSurface.name()));
        texts->addWidget(heading);
        texts->addWidget(text_);
        row->addLayout(texts, 1);
        copy_ = new QToolButton(this);
        copy_->setObjectName(QStringLiteral("copyButton"));
        copy_->setToolTip(QStringLiteral("Copier"));
        copy_->setAccessibleName(QStringLiteral("Copier"));
        copy_->setIcon(icons::icon(QStringLiteral("content_copy"), theme::primary));
        copy_->setIconSize(QSize(22, 22));
        copy_->setFixedSize(44, 44);
        copy_->setCursor(Qt::PointingHandCursor);
        theme::setButtonVariant(copy_, theme::ButtonVariant::Text);
        // Set after setButtonVariant, so that "icon" is the value the property ends up with.
        copy_->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
        row->addWidget(copy_, 0, Qt::AlignTop);
        // shown_ is read at the time of the click, so the signal carries the result then on the
        // card.
        connect(copy_, &QToolButton::clicked, this, [this] { emit copyRequested(shown_); });
        // The card has to start hidden by itself: shown_ is empty at first, so a first setResult()
        // with an empty text returns early and never reaches its setVisible().
        setVisible(false);
    }

    // Keeps two forms of the text: the label gets the one with break opportunities, while shown_
    // and the accessible name keep it as given. The comparison is therefore made with shown_, not
    // with the label's text, which differs from it for long numbers.
    void setResult(const QString& text) {
        if (text == shown_) return;
        shown_ = text;
        text_->setText(breakable(text));
        text_->setAccessibleName(text);
        // An empty text is how the state says there is no result; it takes the whole card away,
        // heading and copy button included.
        setVisible(!text.isEmpty());
    }
    QString result() const { return shown_; }

signals:
    void copyRequested(const QString& text);

private:
    QLabel* text_;
    QToolButton* copy_;
    // The result as handed to setResult(), without break characters; empty exactly while the card
    // is hidden by setResult() or the constructor.
    QString shown_;
};

CalculatorPage::CalculatorPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("calculatorPage"));
    // Created first, since the build methods below connect widgets to it. As a child of the page
    // it is deleted with it.
    state_ = new CalculatorPageState(platform::clipboard(), this);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width. With the horizontal scroll bar off, this is
    // what makes texts wrap on a narrow window and leaves only vertical scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    auto* outer = new QHBoxLayout(inner);
    outer->setContentsMargins(16, 18, 16, 32);
    auto* columnBox = new QWidget(inner);
    columnBox->setMaximumWidth(kColumnMaxWidth);
    auto* column = new QVBoxLayout(columnBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addStretch(1);
    // Same centring as in centred(): the column fills the width up to kColumnMaxWidth, then the
    // stretches on both sides grow.
    outer->addWidget(columnBox, 100);
    outer->addStretch(1);

    buildHeader(columnBox, column);

    auto* card = new Card(columnBox);
    card->setObjectName(QStringLiteral("calculatorCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(0);
    // Both modes are built once and stay alive; refresh() shows one and hides the other, so
    // pointers such as expression_ and amount_ are valid in either mode.
    simpleBox_ = buildSimpleMode(card);
    bankBox_ = buildBankMode(card);
    cardLayout->addWidget(simpleBox_);
    cardLayout->addWidget(bankBox_);
    column->addWidget(card);
    // Takes the spare height, so that the card keeps its own height at the top instead of being
    // stretched.
    column->addStretch(1);
    scroll->setWidget(inner);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Index 1 is the bank segment because buildHeader() adds it second; a change of that order has
    // to be made here and in refresh() too.
    connect(mode_, &SegmentedButton::currentIndexChanged, state_,
            [this](int index) { state_->setWithBank(index == 1); });
    connect(state_, &CalculatorPageState::changed, this, &CalculatorPage::refresh);
    connect(state_, &CalculatorPageState::message, this,
            [this](const QString& text) { MessageBar::of(this)->show(text); });
    // Nothing has called refresh() yet, and until it runs both modes would be visible at once.
    refresh();
}

// Delegates first, so the page is complete and has had its first refresh() before the accounts
// arrive.
CalculatorPage::CalculatorPage(HomePageState& home, QWidget* parent) : CalculatorPage(parent) {
    // The page does not own `home`. The pointer turns null when `home` is destroyed, and the
    // handler below checks it before reading the accounts.
    const QPointer<HomePageState> owner(&home);
    connect(&home, &HomePageState::changed, this, [this, owner] {
        if (owner) setBanks(owner->banks());
    });
    // The connection only brings later changes; the accounts already loaded have to be read once
    // here.
    setBanks(home.banks());
}

// Only hands the list to the state; the drop-down is filled in refresh(), from the state's copy.
void CalculatorPage::setBanks(std::vector<BankAccount> banks) {
    state_->setBanks(std::move(banks));
}

// The title, the line under it and the choice of mode.
void CalculatorPage::buildHeader(QWidget* columnBox, QVBoxLayout* column) {
    auto* title = plainLabel(QStringLiteral("Calculatrice"), columnBox, "calculatorTitle");
    title->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 700; color: %1;")
                             .arg(theme::onSurface.name()));
    column->addWidget(title);
    column->addSpacing(4);
    auto* intro = plainLabel(
        QStringLiteral(
            "Faites un calcul simple ou vérifiez ce qu’il vous restera sur un compte bancaire."),
        columnBox, "calculatorIntro");
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
    column->addWidget(intro);
    column->addSpacing(16);

    mode_ = new SegmentedButton(columnBox);
    mode_->setObjectName(QStringLiteral("modeButton"));
    mode_->setAccessibleName(QStringLiteral("Mode"));
    // The order of the two calls gives the segments their indexes: 0 for the simple mode, 1 for
    // the bank mode.
    mode_->addSegment(QStringLiteral("Calcul simple"), QStringLiteral("calculate"));
    mode_->addSegment(QStringLiteral("Avec une banque"), QStringLiteral("account_balance"));
    // Done before the constructor connects currentIndexChanged, so this first choice does not
    // reach the state as a person's choice.
    mode_->setCurrentIndex(0);
    column->addWidget(mode_);
    column->addSpacing(16);
}

// Builds the expression field, the keypad, the two buttons and the result card. Typing changes the
// field, which informs the state; the keypad goes the other way, changing the state, from which
// refresh() updates the field.
QWidget* CalculatorPage::buildSimpleMode(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("simpleMode"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    expression_ = new QLineEdit(box);
    expression_->setObjectName(QStringLiteral("expressionField"));
    expression_->setPlaceholderText(QStringLiteral("Ex. 150 + 25 - 10"));
    // Only a hint for on-screen keyboards: it does not filter what a physical keyboard types into
    // the field.
    expression_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    expression_->addAction(icons::icon(QStringLiteral("calculate"), theme::onSurfaceVariant),
                           QLineEdit::LeadingPosition);
    expression_->setStyleSheet(QStringLiteral("font-size: 18px;"));
    // Lets eventFilter() see the field's keys before the field does. Enter is handled there, which
    // is why returnPressed is not connected here as it is for the bank amount.
    expression_->installEventFilter(this);
    layout->addWidget(form::labelled(QStringLiteral("Votre calcul"), expression_, box));

    auto* keypad = new QWidget(box);
    keypad->setObjectName(QStringLiteral("keypad"));
    auto* grid = new QGridLayout(keypad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QStringList& keys = CalculatorPageState::keypadKeys();
    for (int i = 0; i < keys.size(); ++i) {
        // A copy, captured by value in the click handler, which runs long after this loop has
        // ended.
        const QString key = keys[i];
        auto* button = new QPushButton(key, keypad);
        button->setObjectName(QString::fromLatin1(keyName(key)));
        button->setAccessibleName(key);
        theme::setButtonVariant(
            button, key == u"=" ? theme::ButtonVariant::Tonal : theme::ButtonVariant::Outlined);
        // The keypad never takes the focus: typing goes on in the field or on the page.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // "=" counts as an operator here and is drawn bold like the others; the comma belongs to
        // the numbers and keeps their weight.
        const bool isOperator = !key[0].isDigit() && key != u",";
        // The height goes through the style sheet, less the variant's border (outlined 1 px, tonal 2 px).
        const int border = key == u"=" ? 2 : 1;
        // The style sheet's height excludes the border, so an outlined key gets 64 - 2 = 62 px and
        // the tonal "=" 64 - 4 = 60 px; with their borders both measure 64 and the rows stay even.
        button->setStyleSheet(
            QStringLiteral(
                "min-height: %1px; max-height: %1px; border-radius: 16px; font-size: 24px; "
                "font-weight: %2; padding: 0px;")
                .arg(kKeyHeight - 2 * border)
                .arg(isOperator ? 700 : 500));
        // Four keys per row, filled from the left: key 6 of the list lands in row 1, column 2. The
        // order of keypadKeys() is thus the layout of the keypad.
        grid->addWidget(button, i / 4, i % 4);
        connect(button, &QPushButton::clicked, this, [this, key] { pressKey(key); });
    }
    layout->addWidget(centred(keypad, kKeypadMaxWidth, box));

    auto* actions = new QWidget(box);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(12);
    auto* erase = new QPushButton(icons::icon(QStringLiteral("backspace"), theme::primary),
                                  QStringLiteral("Effacer"), actions);
    erase->setObjectName(QStringLiteral("eraseButton"));
    theme::setButtonVariant(erase, theme::ButtonVariant::Outlined);
    auto* calculate = new QPushButton(icons::icon(QStringLiteral("calculate"), theme::onPrimary),
                                      QStringLiteral("Calculer"), actions);
    calculate->setObjectName(QStringLiteral("calculateButton"));
    for (QPushButton* button : {erase, calculate}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(20, 20));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Equal stretch factors give both buttons the same share of the row.
        actionRow->addWidget(button, 1);
    }
    layout->addWidget(centred(actions, kKeypadMaxWidth, box));

    simpleResult_ = new ResultCard("simpleResultCard", box);
    layout->addWidget(simpleResult_);

    // The state may answer with changed, and refresh() then finds field and state equal and leaves
    // the field alone, which ends the round trip.
    connect(expression_, &QLineEdit::textChanged, state_,
            [this](const QString& text) { state_->setExpression(text); });
    connect(erase, &QPushButton::clicked, state_, [this] {
        state_->clearExpression();
        // The click may have moved the focus to the button; giving it back lets typing go on in
        // the emptied field.
        expression_->setFocus(Qt::OtherFocusReason);
    });
    connect(calculate, &QPushButton::clicked, state_, &CalculatorPageState::calculateSimple);
    connect(simpleResult_, &ResultCard::copyRequested, state_, &CalculatorPageState::copy);
    return box;
}

// Builds two parts of which refresh() shows one: the hint while there is no account, the form once
// there is at least one.
QWidget* CalculatorPage::buildBankMode(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("bankMode"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* hint = new QFrame(box);
    hint->setObjectName(QStringLiteral("noBankHint"));
    hint->setStyleSheet(
        QStringLiteral(
            "QFrame#noBankHint { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(kHintTint.name(), kHintBorder.name()));
    {
        auto* row = new QHBoxLayout(hint);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        row->addWidget(new IconLabel(QStringLiteral("info"), 24, kHintIcon, hint), 0, Qt::AlignTop);
        auto* text =
            plainLabel(QStringLiteral("Ajoutez d’abord un compte bancaire dans « Mes banques »."),
                       hint, "noBankText");
        text->setWordWrap(true);
        text->setStyleSheet(
            QStringLiteral("color: %1; border: none;").arg(theme::onSurface.name()));
        row->addWidget(text, 1);
    }
    noBankHint_ = hint;
    layout->addWidget(hint);

    // One container for the whole form, result card included, so that a single setVisible() in
    // refresh() switches it.
    bankForm_ = new QWidget(box);
    auto* form = new QVBoxLayout(bankForm_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);

    bank_ = new DropDown(bankForm_);
    bank_->setObjectName(QStringLiteral("bankCombo"));
    // The width comes from the 12 characters set below rather than from the longest account name,
    // which could otherwise push the form wider than the page, where no horizontal scroll bar
    // would reach it.
    bank_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    bank_->setMinimumContentsLength(12);
    bank_->setMaxVisibleItems(10);
    bank_->setIconSize(QSize(20, 20));
    form->addWidget(form::labelled(QStringLiteral("Choisir une banque"), bank_, bankForm_));

    auto* balanceBox = new QFrame(bankForm_);
    balanceBox->setObjectName(QStringLiteral("balanceBox"));
    balanceBox->setStyleSheet(
        QStringLiteral(
            "QFrame#balanceBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(theme::surface.name(), theme::cardBorder.name()));
    {
        auto* row = new QHBoxLayout(balanceBox);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        row->addWidget(new IconLabel(QStringLiteral("account_balance_wallet"), 22, theme::primary,
                                     balanceBox));
        balance_ = plainLabel(QString(), balanceBox, "balanceLabel");
        balance_->setWordWrap(true);
        balance_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; border: none;"));
        row->addWidget(balance_, 1);
    }
    balanceBox_ = balanceBox;
    form->addWidget(balanceBox);

    amount_ = new QLineEdit(bankForm_);
    amount_->setObjectName(QStringLiteral("bankAmountField"));
    amount_->setPlaceholderText(QStringLiteral("Ex. 125,50"));
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amount_->addAction(icons::icon(QStringLiteral("euro"), theme::onSurfaceVariant),
                       QLineEdit::LeadingPosition);
    form->addWidget(form::labelled(QStringLiteral("Montant à déduire"), amount_, bankForm_));

    auto* difference = new QPushButton(icons::icon(QStringLiteral("calculate"), theme::onPrimary),
                                       QStringLiteral("Calculer la différence"), bankForm_);
    difference->setObjectName(QStringLiteral("differenceButton"));
    difference->setIconSize(QSize(20, 20));
    difference->setCursor(Qt::PointingHandCursor);
    difference->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addWidget(difference);

    bankResult_ = new ResultCard("bankResultCard", bankForm_);
    form->addWidget(bankResult_);
    layout->addWidget(bankForm_);

    // activated is sent for a person's choice only, not when refresh() refills the list or sets
    // its index. An account without id was stored with an invalid QVariant, which becomes nullopt
    // here.
    connect(bank_, &QComboBox::activated, state_, [this](int index) {
        const QVariant id = bank_->itemData(index);
        state_->selectBank(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    connect(amount_, &QLineEdit::textChanged, state_,
            [this](const QString& text) { state_->setBankAmount(text); });
    // Enter in the amount field does the same as the button; no event filter is installed on this
    // field.
    connect(amount_, &QLineEdit::returnPressed, state_,
            &CalculatorPageState::calculateBankDifference);
    connect(difference, &QPushButton::clicked, state_,
            &CalculatorPageState::calculateBankDifference);
    connect(bankResult_, &ResultCard::copyRequested, state_, &CalculatorPageState::copy);
    return box;
}

// Brings the widgets in line with the state. It can run at each keystroke, so it must leave
// untouched what already matches.
void CalculatorPage::refresh() {
    const CalculatorPageState& s = *state_;
    if (mode_->currentIndex() != (s.withBank() ? 1 : 0)) {
        // Without the blocker, setting the segment would call setWithBank() again from within the
        // state's own notification.
        const QSignalBlocker blocker(mode_);
        mode_->setCurrentIndex(s.withBank() ? 1 : 0);
    }
    simpleBox_->setVisible(!s.withBank());
    bankBox_->setVisible(s.withBank());

    // The comparison protects typing: setText() moves the cursor to the end and clears the undo
    // history, which would disturb someone correcting the middle of the text. It writes only when
    // the state's text differs, for instance after a keypad key.
    if (expression_->text() != s.expression())
        expression_->setText(s.expression());  // the cursor goes to the end
    if (amount_->text() != s.bankAmount()) amount_->setText(s.bankAmount());
    simpleResult_->setResult(s.simpleResult());
    bankResult_->setResult(s.bankResult());

    const bool hasBanks = !s.banks().empty();
    noBankHint_->setVisible(!hasBanks);
    bankForm_->setVisible(hasBanks);
    // banksListed_ tells "never filled" from "filled with no accounts": at first listedBanks_ is
    // empty and would equal an empty list. Refilling only on a difference avoids rebuilding the
    // list at each keystroke.
    if (!banksListed_ || listedBanks_ != s.banks()) {
        banksListed_ = true;
        listedBanks_ = s.banks();
        // clear() and the first addItem() change the current index by themselves; the blocker
        // hides those passing values, and the index is put right below.
        const QSignalBlocker blocker(bank_);
        bank_->clear();
        const QIcon icon = icons::icon(QStringLiteral("account_balance"), theme::primary);
        // Items keep the order of the accounts, which the index worked out below relies on.
        for (const BankAccount& account : listedBanks_)
            bank_->addItem(icon, account.name, account.id ? QVariant(*account.id) : QVariant());
    }
    // -1 is Qt's index for no selection, and stays when the state has no chosen account.
    int index = -1;
    // The distance from the start of the vector is the item's index: a pointer to the third
    // account gives 2. This requires chosenBank() to point into the state's own vector and not to
    // a copy, such as listedBanks_.
    if (const BankAccount* chosen = s.chosenBank())
        index = static_cast<int>(chosen - s.banks().data());
    if (bank_->currentIndex() != index) {
        const QSignalBlocker blocker(bank_);
        bank_->setCurrentIndex(index);
    }
    // Needs both a selected id and an account that chosenBank() returns; with only one of them the
    // balance stays hidden, even if its text is set below.
    balanceBox_->setVisible(s.selectedBankId().has_value() && s.chosenBank());
    if (const BankAccount* chosen = s.chosenBank())
        balance_->setText(QStringLiteral("Solde actuel : ") + moneyStatic(chosen->balance));
}

// The state changes first, so that refresh() has put the new text in the field before the cursor
// is placed. end(false) then moves it behind the last character without selecting, and a character
// typed next continues the calculation.
void CalculatorPage::pressKey(const QString& key) {
    state_->pressKey(key);
    expression_->setFocus(Qt::OtherFocusReason);
    expression_->end(false);
}

// Receives keys while the focus is on the page or on a child that did not use them; those typed in
// the field pass through eventFilter() first. Returning without calling the base class keeps the
// key accepted, so it goes no further up.
void CalculatorPage::keyPressEvent(QKeyEvent* event) {
    // In the bank mode the characters belong to the amount field, and none may slip into the
    // hidden expression.
    if (state_->withBank()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            state_->calculateSimple();
            return;
        // There is no cursor to go by when the field lacks the focus, so the end of the expression
        // is what gets erased.
        case Qt::Key_Backspace:
            state_->eraseLastCharacter();
            return;
        default:
            break;
    }
    // Tested by the text and not by the key code, so that it holds for the keyboard layouts where
    // "=" needs Shift or sits elsewhere.
    if (text == u"=") {
        state_->calculateSimple();
        return;
    }
    // isDigit() also accepts the digits of other scripts; the limit of 128 keeps only 0 to 9. An
    // Arabic-Indic three (U+0663, 1635) passes isDigit(), fails the limit and goes to the base
    // class. "×" and "÷" lie above 128 too, hence their own test.
    if (text == u"×" || text == u"÷" ||
        (text.size() == 1 && (text[0].isDigit() || QStringLiteral("+-*/,.").contains(text[0])) &&
         text[0].unicode() < 128)) {
        // Also moves the focus to the field, so the characters that follow are typed there
        // directly.
        pressKey(text);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CalculatorPage::eventFilter(QObject* watched, QEvent* event) {
    // In the field, Enter and "=" calculate instead of going on to the page or into the text, and
    // "×" and "÷" become the operators the calculation knows.
    if (watched == expression_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true stops the event before the field sees it; otherwise "=" would be inserted
        // in the text.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->text() == u"=") {
            state_->calculateSimple();
            return true;
        }
        if (key->text() == u"×" || key->text() == u"÷") {
            // insert() works at the cursor and replaces a selection, as typing does, whereas
            // pressKey() would send the cursor to the end. The resulting textChanged informs the
            // state: typing "12×3" gives it "12*3".
            expression_->insert(key->text() == u"×" ? QStringLiteral("*") : QStringLiteral("/"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CalculatorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Arriving on the page, typing goes straight into the calculation.
    if (!state_->withBank()) expression_->setFocus(Qt::OtherFocusReason);
}

}  // namespace mivelo

#include "calculator_page.moc"

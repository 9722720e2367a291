// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/banks/banks_month_page.h"

#include "app/api/formatting.h"
#include "app/banks/account_register.h"
#include "app/banks/banks_figures.h"
#include "app/banks/completed_transactions_view.h"
#include "app/budget/history_view.h"
#include "app/budget/home_page_state.h"
#include "app/budget/month_page.h"
#include "app/ui/card.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/month_selector.h"
#include "app/ui/theme.h"
#include "app/ui/transaction_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Shows the bank accounts for the month held by the shared HomePageState, with a row for all
// accounts, a card per account, a summary and the completed lines. Control runs in a loop: a
// click, Enter or Space on a card calls its onChoose, which goes to selectBank, then to refresh.
// The state's changed signal leads to refresh as well. Refresh asks computeBanksView for the
// figures and pushes them into widgets built once by the constructor; only the account cards are
// made again later. Work outside the page, such as editing or importing, is handed to the
// callbacks in BanksPageActions.
const QColor kLightGrey{0xF1, 0xF3, 0xEF};

// A pixel size or weight of 0 is left out of the style sheet, so the label keeps the inherited
// one, and a null name sets no object name. Plain text is forced because account titles go through
// here too: QLabel would otherwise detect markup in them and render it.
QLabel* makeLabel(const QString& text, QWidget* parent, const char* name, const QColor& colour,
                  int pixelSize = 0, int weight = 0) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QString::fromLatin1(name));
    // HexArgb writes the alpha first, as #AARRGGBB, so a translucent colour stays translucent; the
    // default name() would drop it.
    QString css = QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
    if (pixelSize > 0) css += QStringLiteral(" font-size: %1px;").arg(pixelSize);
    if (weight > 0) css += QStringLiteral(" font-weight: %1;").arg(weight);
    label->setStyleSheet(css);
    return label;
}

// Refresh runs at each change of the state, so labels whose text is the same are left alone.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// setStyleSheet replaces the whole sheet, so size and weight have to be given again with the
// colour or the label would lose them. The string is spelled exactly as makeLabel spells it when
// size and weight are both set, for example "color: #ff…; font-size: 16px; font-weight: 700;". A
// first call with the colour the label was made with therefore changes nothing.
void setColour(QLabel* label, const QColor& colour, int pixelSize, int weight) {
    const QString css = QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                            .arg(colour.name(QColor::HexArgb))
                            .arg(pixelSize)
                            .arg(weight);
    if (label->styleSheet() != css) label->setStyleSheet(css);
}

// Zero counts as positive: an account at exactly 0 is shown in the income colour.
QColor moneyColour(Money amount) {
    return amount >= Money() ? tones::incomeText : tones::expenseText;
}

// The button has an icon and no text, so the tip doubles as the accessible name.
QToolButton* menuButton(const QString& tip, QWidget* parent, const char* name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
    button->setIcon(icons::icon(QStringLiteral("more_vert"), theme::onSurfaceVariant));
    button->setIconSize(QSize(20, 20));
    button->setFixedSize(36, 36);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

// What an account's menu does.
struct AccountMenuActions {
    // An empty importStatement removes its entry from the menu. The other three entries are listed
    // even when their function is empty, and then do nothing when triggered.
    std::function<void()> importStatement, showImports, edit, remove;
};

// « Importer un relevé… » (when given), « Relevés importés », « Modifier le compte » and
// « Supprimer le compte » under the button; the menu deletes itself.
void popUpAccountMenu(QToolButton* under, const char* name, AccountMenuActions actions) {
    // Owned by the button as well: if the button is destroyed while the menu is open, the menu
    // goes with it.
    auto* menu = new QMenu(under);
    menu->setObjectName(QString::fromLatin1(name));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The function is moved into the connection, which ends with the menu, so nothing here has to
    // outlive popUpAccountMenu.
    const auto add = [menu](const char* icon, const QColor& colour, const QString& text,
                            const char* objectName, std::function<void()> run) {
        QAction* action = menu->addAction(icons::icon(QString::fromLatin1(icon), colour), text);
        action->setObjectName(QString::fromLatin1(objectName));
        QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] {
            if (run) run();
        });
    };
    if (actions.importStatement)
        add("file_upload", theme::onSurface, QStringLiteral("Importer un relevé…"),
            "importStatementAction", std::move(actions.importStatement));
    add("history", theme::onSurface, QStringLiteral("Relevés importés"), "importsHistoryAction",
        std::move(actions.showImports));
    menu->addSeparator();
    add("edit", theme::onSurface, QStringLiteral("Modifier le compte"), "editBankAction",
        std::move(actions.edit));
    add("delete", theme::error, QStringLiteral("Supprimer le compte"), "deleteBankAction",
        std::move(actions.remove));
    // Measured after the last entry is added, since the entries set the width. The x offset lines
    // up the right edges: under a button 36 wide, a menu 200 wide starts at 36 - 200 = -164.
    // popup() returns at once, so the chosen action runs after this function has ended.
    const QSize size = menu->sizeHint();
    menu->popup(under->mapToGlobal(QPoint(under->width() - size.width(), under->height())));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

// A card that is chosen by a click, Enter or Space, ringed in green while it is the chosen one.
class SelectableCard : public Card {
public:
    explicit SelectableCard(QWidget* parent) : Card(parent) {
        setRadius(16);
        setContentsMargins(0, 0, 0, 0);
        setFocusPolicy(Qt::TabFocus);  // a click chooses; the ring is for the keyboard
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    // May be left empty, in which case clicks and keys choose nothing. It can lead to a refresh
    // that replaces the cards, so a handler must count on the card being hidden and due for
    // deletion once this returns.
    std::function<void()> onChoose;

    // Returns early when nothing changes, so a new card gets no "selected" property from
    // setSelected(false); BankCard sets its own in its constructor. The property and the
    // accessible description give the choice to code and to screen readers, which can't see the
    // ring.
    void setSelected(bool selected) {
        if (selected == selected_) return;
        selected_ = selected;
        setProperty("selected", selected);
        setAccessibleDescription(selected ? QStringLiteral("Sélectionné") : QString());
        update();
    }
    bool isSelected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        Card::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Every outline below is measured from this body. From the left edge it starts at 1. The
        // green ring, 2.5 wide and centred on a path 1.25 further in, covers 1 to 3.5. The focus
        // dashes, 1.5 wide on a path 4 in, cover 4.25 to 5.75. The two never overlap, so a card
        // both chosen and focused shows both.
        const QRectF body = QRectF(rect()).adjusted(1, 1, -1, -2);
        if (underMouse() && !selected_) {
            QPainterPath path;
            path.addRoundedRect(body, radius(), radius());
            p.fillPath(path, theme::withAlpha(theme::primary, 0.03));
        }
        if (selected_) {
            p.setPen(QPen(tones::positiveFill, 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(1.25, 1.25, -1.25, -1.25), radius() - 1, radius() - 1);
        }
        if (hasFocus()) {
            p.setPen(QPen(theme::primary, 1.5, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(body.adjusted(4, 4, -4, -4), radius() - 4, radius() - 4);
        }
    }
    // Accepted so that the press stops at the card instead of passing on to its parents.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // Chooses on release, and only if the pointer is still over the card, so a press can be called
    // off by dragging away before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onChoose)
            onChoose();
        event->accept();
    }
    // Keys the card doesn't use, and all keys while onChoose is empty, go on to Card so that the
    // usual handling still applies.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
             event->key() == Qt::Key_Space) &&
            onChoose) {
            onChoose();
            event->accept();
            return;
        }
        Card::keyPressEvent(event);
    }
    // The tint in paintEvent depends on underMouse(), so entering and leaving each ask for a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    bool selected_ = false;
};

// "Tous les comptes" and the sum of every balance.
class BanksMonthPage::AllAccountsRow : public SelectableCard {
public:
    explicit AllAccountsRow(QWidget* parent) : SelectableCard(parent) {
        setObjectName(QStringLiteral("allAccountsRow"));
        setAccessibleName(QStringLiteral("Tous les comptes"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 18, 14);
        row->setSpacing(14);
        row->addWidget(
            new IconLabel(QStringLiteral("account_balance"), 26, tones::incomeText, this), 0,
            Qt::AlignVCenter);
        // The stretch of 1 gives the title all the spare width and pushes the total to the right
        // edge.
        row->addWidget(makeLabel(QStringLiteral("Tous les comptes"), this, "allAccountsTitle",
                                 theme::onSurface, 15, 700),
                       1);
        total_ = makeLabel(QString(), this, "allAccountsTotal", tones::incomeText, 16, 700);
        row->addWidget(total_, 0, Qt::AlignVCenter);
    }
    void setTotal(Money total) { setTextIfChanged(total_, formatMoney(total)); }

private:
    QLabel* total_;
};

// One account: its title, its bank, its server balance and its menu.
class BanksMonthPage::BankCard : public SelectableCard {
public:
    // The labels start empty and are filled by show() at the end, which needs all of them to exist
    // already. The page is held through a QPointer, so a click that comes after the page has gone
    // does nothing.
    BankCard(BankAccount account, BanksMonthPage* page, QWidget* parent)
        : SelectableCard(parent), account_(std::move(account)) {
        setObjectName(QStringLiteral("bankCard"));
        // Set by hand because setSelected(false) on a new card returns before it touches the
        // property.
        setProperty("selected", false);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 8, 12);
        row->setSpacing(14);
        auto* badge = new QLabel(this);
        badge->setFixedSize(42, 42);
        // A radius of 21 is half of the 42 pixel side, which makes the badge a circle.
        badge->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 21px;").arg(tones::incomeBadge.name()));
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(0, 0, 0, 0);
        badgeLayout->addWidget(
            new IconLabel(QStringLiteral("account_balance"), 22, tones::incomeText, badge), 0,
            Qt::AlignCenter);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        title_ = makeLabel(QString(), this, "bankTitle", theme::onSurface, 15, 700);
        subtitle_ = makeLabel(QString(), this, "bankSubtitle", tones::mutedText, 12);
        auto* caption =
            makeLabel(QStringLiteral("Solde"), this, "bankBalanceCaption", tones::mutedText, 12);
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        texts->addWidget(caption);
        row->addLayout(texts, 1);
        balance_ = makeLabel(QString(), this, "bankBalance", tones::incomeText, 16, 700);
        row->addWidget(balance_, 0, Qt::AlignVCenter);
        menu_ = menuButton(QStringLiteral("Gérer la banque"), this, "bankMenuButton");
        row->addWidget(menu_, 0, Qt::AlignVCenter);
        QPointer<BanksMonthPage> owner(page);
        // Both handlers read account_ at the moment of the click, so they act on the account last
        // given to show(). openAccountMenu takes its own copy from there.
        connect(menu_, &QToolButton::clicked, this, [this, owner] {
            if (!owner) return;
            owner->openAccountMenu(menu_, "bankMenu", account_, true);
        });
        // An account without an id passes nothing on, which selectBank takes as the choice of all
        // accounts.
        onChoose = [this, owner] {
            if (owner) owner->selectBank(account_.id);
        };
        show(account_);
    }

    const BankAccount& account() const { return account_; }
    // Takes the account and redraws the card's labels from it. This overload hides QWidget::show()
    // for code that holds a BankCard pointer; use setVisible(true) there. The constructor passes
    // account_ itself, so the assignment below has to withstand assigning an object to itself.
    void show(const BankAccount& account) {
        account_ = account;
        setProperty("bankId", account.id.value_or(QString()));
        const QString title = bankCardTitle(account);
        setTextIfChanged(title_, title);
        const QString subtitle = bankCardSubtitle(account);
        setTextIfChanged(subtitle_, subtitle);
        // A hidden label takes no room in the layout, so an account without a subtitle leaves no
        // blank line between the title and the caption.
        subtitle_->setVisible(!subtitle.isEmpty());
        setTextIfChanged(balance_, formatMoney(account.balance));
        setColour(balance_, moneyColour(account.balance), 16, 700);
        // Title and balance are separate labels; joining them here lets a screen reader announce
        // the focused card in one go.
        setAccessibleName(title + QStringLiteral(", solde ") + formatMoney(account.balance));
    }

private:
    BankAccount account_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* balance_;
    QToolButton* menu_;
};

// A small figure of the summary: its label in grey over the amount, on a light grey background.
class BanksMonthPage::MiniStat : public QFrame {
public:
    MiniStat(const QString& label, const char* name, QWidget* parent) : QFrame(parent) {
        setObjectName(QString::fromLatin1(name));
        // The selector limits the background to this frame. QLabel is a QFrame too, so a bare
        // QFrame rule would also paint the caption and the amount.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }")
                          .arg(QString::fromLatin1(name), kLightGrey.name()));
        setSizePolicy(QSizePolicy::Ignored,
                      QSizePolicy::Preferred);  // the three share the row equally
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(4);
        auto* caption = makeLabel(label, this, "miniStatLabel", tones::mutedText, 12);
        caption->setWordWrap(true);
        amount_ = makeLabel(QString(), this, "miniStatAmount", theme::onSurface, 15, 700);
        column->addWidget(caption);
        column->addWidget(amount_);
        column->addStretch(1);
        setAccessibleName(label);
    }
    // Reports a width of 80 whatever the labels hold, so a long amount doesn't raise it; the
    // height is still the one the contents need.
    QSize minimumSizeHint() const override { return {80, QFrame::minimumSizeHint().height()}; }

    // The caller picks the colour, since only it knows whether the figure is an income, an expense
    // or a movement that can go either way.
    void setAmount(Money amount, const QColor& colour) {
        setTextIfChanged(amount_, formatMoney(amount));
        setColour(amount_, colour, 15, 700);
        setAccessibleDescription(amount_->text());
    }

private:
    QLabel* amount_;
};

// A move between the chosen account and another of the person's own, one direction: a swap icon,
// "Virements entre mes comptes : " in grey and the signed amount, shown only when there was one.
class BanksMonthPage::OwnTransfersLine : public QWidget {
public:
    OwnTransfersLine(bool incoming, const char* name, QWidget* parent)
        : QWidget(parent), incoming_(incoming) {
        setObjectName(QString::fromLatin1(name));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(8);
        row->addWidget(new IconLabel(QStringLiteral("swap_horiz"), 18, tones::mutedText, this), 0,
                       Qt::AlignVCenter);
        caption_ = makeLabel(QStringLiteral("Virements entre mes comptes : "), this,
                             "ownTransfersCaption", tones::mutedText, 13);
        row->addWidget(caption_, 0, Qt::AlignVCenter);
        amount_ = makeLabel(QString(), this, "ownTransfersAmount",
                            incoming ? tones::incomeText : tones::expenseText, 14, 700);
        row->addWidget(amount_, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

    // Hidden when nothing moved that way.
    void setAmount(Money amount) {
        const bool any = amount > Money();
        setVisible(any);
        if (!any) return;
        // The true minus sign, as a figure set apart from the expenses.
        setTextIfChanged(
            amount_, (incoming_ ? QStringLiteral("+") : QStringLiteral("−")) + formatMoney(amount));
        setAccessibleName(caption_->text() + amount_->text());
    }

private:
    bool incoming_;
    QLabel* caption_;
    QLabel* amount_;
};

// ---------------------------------------------------------------------------------------------------

BanksMonthPage::BanksMonthPage(HomePageState& state, BanksPageActions actions, QWidget* parent)
    : QWidget(parent), state_(&state), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("banksPage"));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("banksScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, so text wraps and the page scrolls vertically
    // only.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("scrollBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(0);
    column->addWidget(selector_ = monthSelectorFor(state, body));
    column->addSpacing(16);
    column->addLayout(buildHeader(body));
    column->addSpacing(12);
    // The empty card and the accounts share the column; refresh shows exactly one of them.
    column->addWidget(buildEmptyBanks(body));
    column->addWidget(buildAccounts(body));
    // Takes up the spare height so that a short page stays at the top.
    column->addStretch(1);

    scroll->setWidget(body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Month, accounts and transactions all reach the page through this one signal, and each time
    // the whole page is worked out again.
    connect(&state, &HomePageState::changed, this, &BanksMonthPage::refresh);
    refresh();
}

// The accounts' title, add, transfer.
QLayout* BanksMonthPage::buildHeader(QWidget* body) {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(makeLabel(QStringLiteral("Mes comptes bancaires"), body, "banksTitle",
                                theme::onSurface, 19, 700),
                      1);
    auto* add = new QToolButton(body);
    add->setObjectName(QStringLiteral("addBankButton"));
    add->setProperty(theme::kVariantProperty, QStringLiteral("icon"));
    add->setIcon(icons::icon(QStringLiteral("add"), theme::primary));
    add->setIconSize(QSize(26, 26));
    add->setFixedSize(40, 40);
    add->setCursor(Qt::PointingHandCursor);
    add->setFocusPolicy(Qt::StrongFocus);
    add->setToolTip(QStringLiteral("Ajouter un compte"));
    add->setAccessibleName(QStringLiteral("Ajouter un compte"));
    header->addWidget(add, 0, Qt::AlignVCenter);
    auto* transfer =
        new QPushButton(icons::icon(QStringLiteral("swap_horiz"), theme::onSecondaryContainer),
                        QStringLiteral("Virement"), body);
    transfer->setObjectName(QStringLiteral("transferButton"));
    theme::setButtonVariant(transfer, theme::ButtonVariant::Tonal);
    transfer->setIconSize(QSize(20, 20));
    transfer->setCursor(Qt::PointingHandCursor);
    header->addWidget(transfer, 0, Qt::AlignVCenter);

    // The callbacks are looked up at the click, and a missing one makes the button do nothing.
    connect(add, &QToolButton::clicked, this, [this] {
        if (actions_.addBank) actions_.addBank();
    });
    connect(transfer, &QPushButton::clicked, this, [this] {
        if (actions_.transfer) actions_.transfer();
    });
    return header;
}

// Shown in place of everything else while there is no account.
QWidget* BanksMonthPage::buildEmptyBanks(QWidget* body) {
    // Only the accounts are replaced by this card: the month selector and the header stay above
    // it, so the button that adds an account can still be reached.
    emptyBanks_ = new Card(body);
    emptyBanks_->setObjectName(QStringLiteral("emptyBanks"));
    emptyBanks_->setRadius(16);
    emptyBanks_->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(emptyBanks_);
    layout->setContentsMargins(24, 28, 24, 28);
    layout->setSpacing(10);
    layout->addWidget(
        new IconLabel(QStringLiteral("account_balance"), 46, theme::outline, emptyBanks_), 0,
        Qt::AlignHCenter);
    auto* text = makeLabel(QStringLiteral("Aucun compte bancaire. Ajoutez votre premier compte."),
                           emptyBanks_, "emptyBanksText", theme::onSurface, 15, 600);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    return emptyBanks_;
}

// The choice (all accounts or one card), its summary and its completed lines.
QWidget* BanksMonthPage::buildAccounts(QWidget* body) {
    // Created before the rest because buildSummary and buildCompleted use it as the parent of
    // their widgets.
    accounts_ = new QWidget(body);
    accounts_->setObjectName(QStringLiteral("banksContent"));
    auto* content = new QVBoxLayout(accounts_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    allRow_ = new AllAccountsRow(accounts_);
    allRow_->onChoose = [this] { selectBank(std::nullopt); };
    content->addWidget(allRow_);
    content->addSpacing(10);
    // Stays empty here. syncCards fills it on the first refresh that has accounts, and the cards
    // keep this place between the row for all accounts and the summary.
    cardsLayout_ = new QVBoxLayout;
    cardsLayout_->setSpacing(10);
    content->addLayout(cardsLayout_);
    content->addSpacing(16);
    content->addWidget(buildSummary());
    content->addSpacing(18);
    buildCompleted(content);
    return accounts_;
}

// The summary of what the choice holds: its balance, its figures, its own transfers.
QWidget* BanksMonthPage::buildSummary() {
    auto* summary = new Card(accounts_);
    summary->setObjectName(QStringLiteral("bankSummary"));
    summary->setRadius(16);
    summary->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(summary);
    // The right margin is 12 against 18 on the left. The rows of figures below add 6 of their own
    // on the right, which makes 18 again, while the title row with its menu button reaches further
    // out.
    layout->setContentsMargins(18, 14, 12, 18);
    layout->setSpacing(6);
    auto* top = new QHBoxLayout;
    summaryTitle_ = makeLabel(QString(), summary, "summaryTitle", theme::onSurface, 16, 700);
    top->addWidget(summaryTitle_, 1);
    // Into the chosen account; with all of them chosen, the preview asks which.
    auto* importButton =
        new QPushButton(icons::icon(QStringLiteral("file_upload"), theme::onSecondaryContainer),
                        QStringLiteral("Importer un relevé…"), summary);
    importButton->setObjectName(QStringLiteral("importStatementButton"));
    theme::setButtonVariant(importButton, theme::ButtonVariant::Tonal);
    importButton->setIconSize(QSize(20, 20));
    importButton->setCursor(Qt::PointingHandCursor);
    top->addWidget(importButton, 0, Qt::AlignVCenter);
    connect(importButton, &QPushButton::clicked, this, &BanksMonthPage::importIntoChoice);
    // This button and registerButton_ act on a single account, so refresh hides them while all
    // accounts are chosen. The import button needs no member because it stays visible in both
    // cases.
    summaryMenu_ = menuButton(QStringLiteral("Gérer le compte"), summary, "summaryMenuButton");
    top->addWidget(summaryMenu_, 0, Qt::AlignVCenter);
    layout->addLayout(top);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(4);
    // Aligned on the baseline so that the 15 pixel caption and the 28 pixel amount stand on the
    // same line of text.
    balanceRow->addWidget(makeLabel(QStringLiteral("Solde actuel : "), summary,
                                    "currentBalanceCaption", tones::mutedText, 15),
                          0, Qt::AlignBaseline);
    balance_ = makeLabel(QString(), summary, "currentBalance", tones::incomeText, 28, 700);
    balanceRow->addWidget(balance_, 0, Qt::AlignBaseline);
    balanceRow->addStretch(1);
    // The chosen account's every line, with its balance after each.
    registerButton_ = new QPushButton(icons::icon(QStringLiteral("receipt_long"), theme::primary),
                                      QStringLiteral("Tout l’historique du compte"), summary);
    registerButton_->setObjectName(QStringLiteral("accountRegisterButton"));
    theme::setButtonVariant(registerButton_, theme::ButtonVariant::Text);
    registerButton_->setIconSize(QSize(20, 20));
    registerButton_->setCursor(Qt::PointingHandCursor);
    balanceRow->addWidget(registerButton_, 0, Qt::AlignVCenter);
    connect(registerButton_, &QPushButton::clicked, this, &BanksMonthPage::openAccountRegister);
    layout->addLayout(balanceRow);
    layout->addSpacing(6);
    auto* stats = new QHBoxLayout;
    stats->setContentsMargins(0, 0, 6, 0);
    stats->setSpacing(8);
    incomes_ = new MiniStat(QStringLiteral("Revenus effectués"), "incomesStat", summary);
    expenses_ = new MiniStat(QStringLiteral("Dépenses effectuées"), "expensesStat", summary);
    movement_ = new MiniStat(QStringLiteral("Mouvement du mois"), "movementStat", summary);
    // Equal stretches together with MiniStat's ignored width hint give three equal columns,
    // whatever the length of each amount.
    stats->addWidget(incomes_, 1);
    stats->addWidget(expenses_, 1);
    stats->addWidget(movement_, 1);
    layout->addLayout(stats);
    layout->addLayout(buildOwnTransfers(summary));

    connect(summaryMenu_, &QToolButton::clicked, this, &BanksMonthPage::openSummaryMenu);
    return summary;
}

// The chosen account's moves to and from the person's other accounts, apart from its incomes and
// expenses, on the stats' light grey.
QLayout* BanksMonthPage::buildOwnTransfers(QWidget* summary) {
    ownTransfers_ = new QFrame(summary);
    ownTransfers_->setObjectName(QStringLiteral("ownTransfers"));
    // Named in the selector for the same reason as in MiniStat: the labels inside are QFrames and
    // must not take the background.
    ownTransfers_->setStyleSheet(
        QStringLiteral("QFrame#ownTransfers { background: %1; border-radius: 12px; }")
            .arg(kLightGrey.name()));
    auto* moves = new QVBoxLayout(ownTransfers_);
    moves->setContentsMargins(0, 4, 0, 4);
    moves->setSpacing(0);
    ownTransfersIn_ = new OwnTransfersLine(true, "ownTransfersIn", ownTransfers_);
    ownTransfersOut_ = new OwnTransfersLine(false, "ownTransfersOut", ownTransfers_);
    moves->addWidget(ownTransfersIn_);
    moves->addWidget(ownTransfersOut_);
    auto* movesRow = new QHBoxLayout;
    // The 6 on the right matches the margin of the figures above, so both grey areas end at the
    // same edge.
    movesRow->setContentsMargins(0, 2, 6, 0);
    movesRow->addWidget(ownTransfers_);
    return movesRow;
}

// The heading of the completed lines, the lines, and what stands for them when there are none.
void BanksMonthPage::buildCompleted(QVBoxLayout* content) {
    heading_ = makeLabel(QString(), accounts_, "completedHeading", theme::onSurface, 19, 700);
    heading_->setWordWrap(true);
    content->addWidget(heading_);
    content->addSpacing(10);
    list_ = new CompletedTransactionsView(accounts_);
    content->addWidget(list_);
    emptyList_ = new Card(accounts_);
    emptyList_->setObjectName(QStringLiteral("emptyCompleted"));
    emptyList_->setRadius(16);
    emptyList_->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(emptyList_);
    layout->setContentsMargins(20, 22, 20, 22);
    auto* text = makeLabel(QStringLiteral("Aucune transaction effectuée pour cette période."),
                           emptyList_, "emptyCompletedText", tones::mutedText, 14);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    content->addWidget(emptyList_);
}

// The widget members are plain pointers that the page doesn't delete by hand: Qt's parent and
// child ownership destroys them.
BanksMonthPage::~BanksMonthPage() = default;

// The id isn't checked here. If it matches no account, computeBanksView is expected to report the
// selection as lost and refresh then clears it. Passing nothing chooses all accounts.
void BanksMonthPage::selectBank(std::optional<QString> id) {
    selectedBankId_ = std::move(id);
    refresh();
}

// A fresh list of the current cards. syncCards replaces the cards when the accounts change, so the
// pointers shouldn't be kept beyond that.
std::vector<QWidget*> BanksMonthPage::bankCards() const { return {cards_.begin(), cards_.end()}; }

// Null until a register has been opened and again once it is destroyed, since register_ is a
// QPointer. A register that is still closing is returned too.
HistoryScreen* BanksMonthPage::accountRegister() const { return register_; }

void BanksMonthPage::openAccountRegister() {
    if (!state_ || !selectedBankId_) return;
    // A register on its way out still exists for a while, so a non-null pointer isn't enough:
    // without isClosing() the focus would go to a sheet that is about to vanish instead of a new
    // one being opened.
    if (register_ && !register_->isClosing()) {
        register_->searchField()->setFocus(Qt::OtherFocusReason);
        return;
    }
    HistoryScreen* screen = makeAccountRegister(*state_, *selectedBankId_, actions_.lineActions);
    register_ = screen;
    // Not awaited. QCoro lets a started coroutine run on after its Task is destroyed, so the sheet
    // stays up when this function returns.
    QCoro::Task<> shown = showHistoryScreen(this, screen);
}

void BanksMonthPage::openSummaryMenu() {
    if (!state_ || !selectedBankId_) return;
    // Only the chosen account is wanted, so an empty list of transactions is enough. Going through
    // computeBanksView keeps a single rule for what counts as chosen, the same one refresh uses.
    const BanksView view =
        computeBanksView(state_->banks(), TransactionList(), state_->selectedMonth(),
                         state_->now().date(), selectedBankId_);
    if (!view.selected) return;
    // Its « Importer un relevé… » stands beside the menu.
    openAccountMenu(summaryMenu_, "summaryMenu", *view.selected, false);
}

// The account comes by value and each action keeps its own copy, so it gets the account as it was
// when the menu opened, even if a refresh has replaced the card since.
void BanksMonthPage::openAccountMenu(QToolButton* under, const char* name, BankAccount account,
                                     bool withImport) {
    // The actions run after the menu has gone, perhaps after the page: each checks it is there.
    QPointer<BanksMonthPage> self(this);
    AccountMenuActions menu;
    // Left empty otherwise, which is how popUpAccountMenu knows to leave the entry out.
    if (withImport)
        menu.importStatement = [self, account] {
            if (self && self->actions_.importStatement) self->actions_.importStatement(account);
        };
    menu.showImports = [self, account] {
        if (self && self->actions_.showImports) self->actions_.showImports(account);
    };
    menu.edit = [self, account] {
        if (self && self->actions_.editBank) self->actions_.editBank(account);
    };
    menu.remove = [self, account] {
        if (self && self->actions_.deleteBank) self->actions_.deleteBank(account);
    };
    popUpAccountMenu(under, name, std::move(menu));
}

void BanksMonthPage::importIntoChoice() {
    if (!actions_.importStatement || !state_) return;
    // Stays empty when all accounts are chosen, and also when the chosen id is no longer in the
    // list; the callback then gets no account in either case.
    std::optional<BankAccount> chosen;
    if (selectedBankId_)
        for (const BankAccount& account : state_->banks())
            if (account.id == selectedBankId_) chosen = account;
    actions_.importStatement(chosen);
}

// Recomputes the view from the state and the chosen id, then writes it to the widgets. It stores
// nothing but a cleared selection, so it can run at any time and as often as needed.
void BanksMonthPage::refresh() {
    if (!state_) return;
    const HomePageState& state = *state_;
    const std::vector<BankAccount>& banks = state.banks();
    // Not const, because the completed transactions are moved out of it further down.
    BanksView view = computeBanksView(banks, state.transactions(), state.selectedMonth(),
                                      state.now().date(), selectedBankId_);
    // The chosen account is gone (deleted, or no longer loaded): back to all accounts, which the
    // figures above already show.
    if (view.selectionLost) selectedBankId_.reset();

    selector_->showMonth(view.monthLabel, view.isCurrentMonth);
    const bool any = !banks.empty();
    emptyBanks_->setVisible(!any);
    accounts_->setVisible(any);
    // Without accounts the summary is hidden and its labels can keep their old values. The list is
    // still emptied and syncCards still called, so that lines and cards of removed accounts don't
    // linger behind the hidden widget.
    if (!any) {
        list_->setRows({});
        syncCards(view);
        return;
    }
    allRow_->setTotal(view.totalBalance);
    // No chosen account means that all are chosen, so the ring is either on this row or on a card.
    allRow_->setSelected(!view.selected);
    syncCards(view);

    setTextIfChanged(summaryTitle_, view.summaryTitle);
    summaryMenu_->setVisible(view.selected.has_value());
    registerButton_->setVisible(view.selected.has_value());
    setTextIfChanged(balance_, formatMoney(view.balance));
    setColour(balance_, moneyColour(view.balance), 28, 700);
    incomes_->setAmount(view.incomes, tones::incomeText);
    expenses_->setAmount(view.expenses, tones::expenseText);
    movement_->setAmount(view.movement, moneyColour(view.movement));
    ownTransfersIn_->setAmount(view.ownTransfersIn);
    ownTransfersOut_->setAmount(view.ownTransfersOut);
    // Repeats the lines' own test so that the grey frame goes when both are hidden; its margins
    // would otherwise leave an empty band. The amounts are tested rather than isVisible(), which
    // is also false while a parent is hidden.
    ownTransfers_->setVisible(view.ownTransfersIn > Money() || view.ownTransfersOut > Money());
    setTextIfChanged(heading_, view.heading);

    std::vector<CompletedRow> rows;
    rows.reserve(view.completed.size());
    for (Transaction& t : view.completed) {
        // The label has to be read before the move on the next line, because it needs the
        // bankAccountId of a transaction that is about to be given away.
        QString label = completedAccountLabel(banks, t.bankAccountId);
        rows.push_back(CompletedRow{std::move(t), std::move(label)});
    }
    // Noted before the rows are moved into the list, after which the vector's contents can't be
    // relied on.
    const bool hasRows = !rows.empty();
    list_->setRows(std::move(rows));
    list_->setVisible(hasRows);
    emptyList_->setVisible(!hasRows);
}

// Brings the cards in line with the state's accounts, then marks the chosen one. It uses state_
// without a check and relies on refresh having made it.
void BanksMonthPage::syncCards(const BanksView& view) {
    const std::vector<BankAccount>& banks = state_->banks();
    // Compares the accounts and their order with those the cards were built from. It starts out
    // empty, so the first list with accounts builds the cards, and a change of month alone keeps
    // them along with the keyboard focus.
    if (banks != shownBanks_) {
        // Few accounts: the cards are made again when the list changes.
        for (BankCard* card : cards_) {
            // Hidden at once because deleteLater only acts when control is back in the event loop,
            // and removeWidget merely takes the card out of the layout; the old card would stay on
            // screen until then.
            card->hide();
            cardsLayout_->removeWidget(card);
            card->deleteLater();  // its menu may be the sender of the action that led here
        }
        cards_.clear();
        for (const BankAccount& account : banks) {
            auto* card = new BankCard(account, this, accounts_);
            cardsLayout_->addWidget(card);
            cards_.push_back(card);
        }
        // Tab goes from card to card in their order.
        QWidget* previous = allRow_;
        for (BankCard* card : cards_) {
            setTabOrder(previous, card);
            previous = card;
        }
        // A copy, since banks refers to the state's own list and would change along with it.
        shownBanks_ = banks;
    }
    // Outside the test above because the choice can change while the accounts stay the same, and
    // because newly made cards start unselected.
    for (BankCard* card : cards_)
        card->setSelected(view.selected && card->account().id == view.selected->id);
}

}  // namespace mivelo

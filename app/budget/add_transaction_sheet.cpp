// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/add_transaction_sheet.h"

#include "app/api/formatting.h"
#include "app/imports/category_suggester.h"
#include "app/ui/amount_field.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/date_row.h"
#include "app/ui/icon_label.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_layout.h"
#include "app/ui/segmented_button.h"
#include "app/ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Edits one transaction through a form object that the widgets are filled from and write back to.
// Typing a name or an amount, or changing the type, also passes the line to an optional suggester,
// whose answer goes through the form before the category drop-down follows it. That exchange ends
// when a valid form is saved or the holding sheet closes, by deleting the suggester; a null
// `suggester_` means that no suggestions are asked for. Saving hands the form's submission and
// `onSave_` to submit().
constexpr int kLabelGap = 6;

}  // namespace

// The widgets are built from the form first and connected last, so filling them in asks for no
// suggestion: a transaction opened for change causes no request until its type, name or amount is
// edited.
AddTransactionSheet::AddTransactionSheet(std::optional<Transaction> transaction,
                                         SaveOperation onSave, std::vector<BankAccount> banks,
                                         QStringList categories, QDate today, ApiClient* api,
                                         QWidget* parent)
    : SheetForm(QStringLiteral("addTransactionSheet"), parent),
      form_(std::move(transaction), std::move(categories), today),
      onSave_(std::move(onSave)) {
    addHeading(form_.heading());
    buildType();
    buildFields();
    buildBank(banks);
    buildCategory();
    addSaveButton(form_.saveLabel(), QStringLiteral("check"));
    setFirstFocus(title_);  // a person starts with the name

    setTabOrder(type_, title_);
    setTabOrder(title_, amount_);
    setTabOrder(amount_, dateRow_);
    setTabOrder(dateRow_, bank_);
    setTabOrder(bank_, category_);
    setTabOrder(category_, saveButton());

    showDate();
    // Without a client, or when the form takes no suggestions from the start, `suggester_` stays
    // null and lineTyped() returns at once.
    if (api && form_.takesSuggestions()) {
        suggester_ = new CategorySuggester(*api, this);
        connect(suggester_, &CategorySuggester::suggested, this,
                &AddTransactionSheet::takeSuggestion);
    }
    connectFields();
}

// Type: an expense goes up and out, an income comes down and in.
void AddTransactionSheet::buildType() {
    type_ = new SegmentedButton(this);
    type_->setObjectName(QStringLiteral("typeButton"));
    type_->addSegment(QStringLiteral("Dépense"), QStringLiteral("arrow_upward"));
    type_->addSegment(QStringLiteral("Revenu"), QStringLiteral("arrow_downward"));
    // Index 1 is the income segment, the second one added; connectFields() relies on the same
    // order when it compares the index with 1.
    type_->setCurrentIndex(form_.isIncome ? 1 : 0);
    auto* typeBox = new QWidget(this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    typeLayout->setSpacing(kLabelGap + 2);
    auto* typeLabel = new QLabel(QStringLiteral("Type"), typeBox);
    typeLabel->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(theme::onSurface.name()));
    type_->setAccessibleName(QStringLiteral("Type"));
    typeLayout->addWidget(typeLabel);
    typeLayout->addWidget(type_);
    body()->addWidget(typeBox);
}

// The name, the amount and the date.
void AddTransactionSheet::buildFields() {
    title_ = new QLineEdit(form_.title, this);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(QStringLiteral("Ex : Courses"));
    body()->addWidget(form::labelled(QStringLiteral("Nom"), title_, this));

    amount_ = makeAmountField(form_.amountText, this);
    body()->addWidget(form::labelled(QStringLiteral("Montant"), amount_, this));

    dateRow_ = new DateRow(
        QStringLiteral("Date de la transaction"), [this] { QCoro::Task<> choosing = chooseDate(); },
        this);
    body()->addWidget(dateRow_);
}

void AddTransactionSheet::buildBank(const std::vector<BankAccount>& banks) {
    bank_ = makeDropDown("bankCombo");
    bank_->setPlaceholderText(QStringLiteral("Aucun compte"));
    // This first entry carries no data, so choosing it clears the form's account.
    bank_->addItem(QStringLiteral("Aucun compte"));
    // Without an account the first entry, 0, is selected; with one, -1 stands until a match is
    // found. With accounts A and B and the form on B, the entries are "Aucun compte" 0, A 1 and B
    // 2, and B is matched when the count is 3, giving 2. The test for a negative index keeps the
    // first match if an id comes twice.
    int bankIndex = form_.bankAccountId ? -1 : 0;
    for (const BankAccount& account : banks) {
        bank_->addItem(account.name, account.id ? QVariant(*account.id) : QVariant());
        if (form_.bankAccountId && account.id == form_.bankAccountId && bankIndex < 0)
            bankIndex = bank_->count() - 1;
    }
    // An account that is not in the list (not loaded, or gone) stays the line's account until the
    // person picks another one; the drop-down then shows its hint.
    bank_->setCurrentIndex(bankIndex);
    bankBox_ = form::labelled(QStringLiteral("Compte bancaire"), bank_, this);
    // Only the field is hidden when there are no accounts; an account id already in the form stays
    // there.
    bankBox_->setVisible(!banks.empty());
    body()->addWidget(bankBox_);
}

void AddTransactionSheet::buildCategory() {
    category_ = makeDropDown("categoryCombo");
    category_->addItems(form_.categoryEntries());
    category_->setPlaceholderText(form_.shownCategory());
    // The form decides which entry is shown, here and again in takeSuggestion(), so the drop-down
    // holds no choice of its own.
    category_->setCurrentIndex(form_.shownCategoryIndex());
    categoryBox_ = form::labelled(QStringLiteral("Catégorie"), category_, this);
    categoryBox_->setVisible(!form_.isIncome);
    body()->addWidget(categoryBox_);
}

// Every change goes to the form at once.
void AddTransactionSheet::connectFields() {
    connect(type_, &SegmentedButton::currentIndexChanged, this, [this](int index) {
        // The type is stored before lineTyped() runs, since the suggester is sent
        // `form_.isIncome`.
        setIncome(index == 1);
        lineTyped();
    });
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.title = text;
        lineTyped();
    });
    connect(amount_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.amountText = text;
        lineTyped();
    });
    // Enter in the name goes on to the amount; Enter in the amount, the last field, saves.
    connect(title_, &QLineEdit::returnPressed, amount_,
            [this] { amount_->setFocus(Qt::TabFocusReason); });
    connect(amount_, &QLineEdit::returnPressed, this, &AddTransactionSheet::startSave);
    connect(bank_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = bank_->itemData(index);
        form_.bankAccountId = id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
    });
    // `activated` comes from a person's choice only. The index that takeSuggestion() sets from
    // code does not emit it, so a suggestion is never recorded as chosen by hand.
    connect(category_, &QComboBox::activated, this,
            [this](int index) { form_.chooseCategory(category_->itemText(index)); });
}

// The server is asked about the line as typed, until the person chooses a category.
void AddTransactionSheet::lineTyped() {
    // The form is asked each time, as it can stop taking suggestions while the suggester still
    // exists. An amount that cannot be parsed is sent as a default Money(), so a name typed first
    // can already be submitted.
    if (!suggester_ || !form_.takesSuggestions()) return;
    suggester_->setLine(form_.title, parseAmount(form_.amountText).value_or(Money()),
                        form_.isIncome);
}

// May run twice, from save() and then from the closing of the sheet: deleting a null pointer does
// nothing. The reset to null is what the other methods test.
void AddTransactionSheet::stopSuggesting() {
    delete suggester_;  // its request in flight goes with it
    suggester_ = nullptr;
}

// Connected here rather than in the constructor because the sheet is created before
// showBottomSheet() receives it. A widget can be shown more than once; the unique connection keeps
// a single link to stopSuggesting().
void AddTransactionSheet::showEvent(QShowEvent* event) {
    SheetForm::showEvent(event);
    // Dismissed, the sheet slides away for a moment more: it asks nothing then.
    if (BottomSheet* holder = BottomSheet::of(this); holder && suggester_)
        connect(holder, &BottomSheet::closed, this, &AddTransactionSheet::stopSuggesting,
                Qt::UniqueConnection);
}

// The form may keep its category despite the suggestion, so the index is read back from it instead
// of being derived from `category`.
void AddTransactionSheet::takeSuggestion(const std::optional<QString>& category) {
    form_.suggestCategory(category);
    const int shown = form_.shownCategoryIndex();
    if (category_->currentIndex() != shown) category_->setCurrentIndex(shown);
}

// Hiding the category leaves the form's category as it was, so switching to income and back does
// not clear it here.
void AddTransactionSheet::setIncome(bool income) {
    form_.isIncome = income;
    categoryBox_->setVisible(!income);
}

void AddTransactionSheet::showDate() { dateRow_->setDateText(formatDate(form_.selectedDate)); }

// An invalid form leaves the suggester running, so suggestions go on while the person corrects the
// line. With a valid one, keepCategory() comes before submit() is given the form.
QCoro::Task<> AddTransactionSheet::save() {
    // The category shown when the person saves is theirs: a proposal that comes back during the
    // save, or after a refusal, changes nothing.
    if (suggester_ && std::holds_alternative<Transaction>(form_.submission())) {
        form_.keepCategory();
        stopSuggesting();
    }
    return submit(
        form_.saving, [this] { return form_.submission(); }, onSave_);
}

// Works as a single picker at a time, guarded by `picking_`. The sheet may be destroyed during the
// wait, so `self` is tested before any member is touched, and the flag is cleared even when no
// date was picked.
QCoro::Task<> AddTransactionSheet::chooseDate() {
    if (picking_) co_return;
    picking_ = true;
    QPointer<AddTransactionSheet> self(this);
    QCoro::Task<std::optional<QDate>> picking = pickDate(this, form_.selectedDate.date());
    const std::optional<QDate> date = co_await picking;
    if (!self) co_return;
    picking_ = false;
    if (!date) co_return;
    // The form takes the picked day through its own setter, as its selected date is more than a
    // plain QDate; showDate() then reads the result back.
    form_.setPickedDate(*date);
    showDate();
}

// Completes when the task of showBottomSheet() does; the value that task yields is dropped, so
// callers learn of a save through `onSave` alone.
QCoro::Task<> showTransactionSheet(QWidget* over, std::optional<Transaction> transaction,
                                   std::function<QCoro::Task<>(Transaction)> onSave,
                                   std::vector<BankAccount> banks, QStringList categories,
                                   QDate today, ApiClient* api) {
    auto* sheet = new AddTransactionSheet(std::move(transaction), std::move(onSave),
                                          std::move(banks), std::move(categories), today, api);
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo

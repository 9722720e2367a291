// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recurring/add_recurring_sheet.h"

#include "app/api/formatting.h"
#include "app/ui/amount_field.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/date_picker_dialog.h"
#include "app/ui/date_row.h"
#include "app/ui/drop_down.h"
#include "app/ui/form_layout.h"
#include "app/ui/icon_label.h"
#include "app/ui/icons.h"
#include "app/ui/message_bar.h"
#include "app/ui/switch.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Lays out the sheet for a recurring item and keeps its widgets in step with form_, which holds
// the values. Handlers write each change into form_; those that can affect other widgets then call
// redraw(), which copies the form back to the screen. The date rows start coroutines that wait for
// a picker and store its answer in the same way. The constructor's order matters: the build
// functions create the widgets, and the tab order, connections and first redraw() rely on them.
QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 9pt;").arg(theme::onSurfaceVariant.name()));
    return label;
}

// A click anywhere on the row flips its switch, as on the switch itself.
class SwitchRow : public QWidget {
public:
    SwitchRow(Switch* toggle, QWidget* parent) : QWidget(parent), toggle_(toggle) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The press must be accepted: an ignored one passes to the parent, and the release would then
    // not come to this row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Dragging off the row before letting go cancels the click, as with an ordinary button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            toggle_->toggle();
        event->accept();
    }

private:
    // Becomes a child of the row once switchRow() adds it to the layout, so the pointer lives as
    // long as the row needs it.
    Switch* toggle_;
};

// A switch with its title and a line under it, the whole row clickable.
QWidget* switchRow(const QString& title, Switch* toggle, QLabel* subtitle, QWidget* parent) {
    auto* row = new SwitchRow(toggle, parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(theme::onSurface.name()));
    heading->setBuddy(toggle);
    texts->addWidget(heading);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    // Adding the switch and the subtitle to this layout reparents them from the sheet to the row,
    // which deletes them with itself.
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    // The visible title is a separate label, so the switch needs the name itself for screen
    // readers.
    toggle->setAccessibleName(title);
    return row;
}

}  // namespace

AddRecurringSheet::AddRecurringSheet(std::optional<RecurringTransaction> recurring,
                                     SaveOperation onSave, std::vector<BankAccount> banks,
                                     QStringList categories, QDateTime now, QWidget* parent)
    : SheetForm(QStringLiteral("addRecurringSheet"), parent),
      form_(std::move(recurring), std::move(banks), std::move(categories), std::move(now)),
      onSave_(std::move(onSave)) {
    addHeading(form_.heading());
    buildWhat();
    buildSchedule();
    buildEnd();
    buildActive();
    addSaveButton(form_.saveLabel(), QStringLiteral("check"));
    setFirstFocus(title_);

    // Each call starts from the widget that ended the previous one, which makes a single chain. A
    // new field has to be linked into both neighbouring pairs. Hidden fields stay in the chain and
    // Tab skips them.
    setTabOrder(title_, amount_);
    setTabOrder(amount_, bank_);
    setTabOrder(bank_, income_);
    setTabOrder(income_, category_);
    setTabOrder(category_, frequency_);
    setTabOrder(frequency_, day_);
    setTabOrder(day_, firstRun_);
    setTabOrder(firstRun_, endDate_);
    setTabOrder(endDate_, clearEnd_);
    setTabOrder(clearEnd_, active_);
    setTabOrder(active_, saveButton());

    // Comes after all the build functions: the widget pointers have no initial value, and a
    // handler that fired earlier would reach redraw() while some of them are still unset.
    connectFields();
    // Fills in what the build functions leave open: the dates, the chosen category and frequency,
    // the instalment text and which parts are visible.
    redraw();
}

// What is debited or credited: the name, the amount, the account, income or not, the category.
void AddRecurringSheet::buildWhat() {
    title_ = new QLineEdit(form_.title, this);
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setPlaceholderText(QStringLiteral("Netflix, Loyer, Salaire..."));
    body()->addWidget(form::labelled(QStringLiteral("Nom"), title_, this));

    amount_ = makeAmountField(form_.amountText, this);
    body()->addWidget(form::labelled(QStringLiteral("Montant"), amount_, this));

    bank_ = makeDropDown("bankCombo");
    const QStringList bankEntries = form_.bankEntries();
    for (int i = 0; i < bankEntries.size(); ++i)
        bank_->addItem(icons::icon(QStringLiteral("account_balance"), theme::onSurfaceVariant),
                       bankEntries.at(i));
    // Set only here. redraw() leaves this list alone, since after a choice it already shows the
    // entry picked.
    bank_->setCurrentIndex(form_.shownBankIndex());
    body()->addWidget(form::labelled(QStringLiteral("Compte bancaire"), bank_, this));

    income_ = new Switch(this);
    income_->setObjectName(QStringLiteral("incomeSwitch"));
    income_->setChecked(form_.isIncome);
    incomeSubtitle_ = secondary(form_.incomeSubtitle(), this);
    incomeSubtitle_->setObjectName(QStringLiteral("incomeSubtitle"));
    body()->addWidget(switchRow(QStringLiteral("C’est un revenu"), income_, incomeSubtitle_, this));

    category_ = makeDropDown("categoryCombo");
    category_->addItems(form_.categoryEntries());
    // Kept as a member so that redraw() can hide the label together with the list.
    categoryBox_ = form::labelled(QStringLiteral("Catégorie"), category_, this);
    body()->addWidget(categoryBox_);
}

// When it runs: the frequency, the day of the month and the first run.
void AddRecurringSheet::buildSchedule() {
    frequency_ = makeDropDown("frequencyCombo");
    // The code travels as item data for the change handler, while redraw() selects by position in
    // frequencyCodes(). The entries must therefore stay in the order of that list, with nothing
    // inserted between them.
    for (const QString& code : RecurringForm::frequencyCodes())
        frequency_->addItem(RecurringForm::frequencyLabel(code), code);
    body()->addWidget(form::labelled(QStringLiteral("Fréquence"), frequency_, this));

    day_ = new QLineEdit(form_.dayText, this);
    day_->setObjectName(QStringLiteral("dayField"));
    day_->setPlaceholderText(QStringLiteral("1 à 31"));
    // Only a hint for on-screen keyboards. It blocks no character, so form_.dayText can be empty,
    // "0" or "99".
    day_->setInputMethodHints(Qt::ImhDigitsOnly);
    day_->setMaxLength(2);
    // Groups the field, its label and the note, so that one call hides all three when the
    // frequency needs no day of the month.
    dayBox_ = new QWidget(this);
    {
        auto* dayLayout = new QVBoxLayout(dayBox_);
        dayLayout->setContentsMargins(0, 0, 0, 0);
        dayLayout->setSpacing(4);
        dayLayout->addWidget(form::labelled(QStringLiteral("Jour du mois"), day_, dayBox_));
        auto* note = secondary(
            QStringLiteral("Si le mois est plus court, le dernier jour sera utilisé."), dayBox_);
        note->setObjectName(QStringLiteral("dayNote"));
        dayLayout->addWidget(note);
    }
    body()->addWidget(dayBox_);

    firstRun_ = new DateRow(
        QStringLiteral("Première exécution"), [this] { QCoro::Task<> picking = pickDate(); }, this);
    firstRun_->setObjectName(QStringLiteral("firstRunRow"));
    body()->addWidget(firstRun_);
}

// The end date, the button that clears it, and the count of runs until then.
void AddRecurringSheet::buildEnd() {
    endDate_ = new DateRow(
        QStringLiteral("Date de fin"), [this] { QCoro::Task<> picking = pickEndDate(); }, this);
    endDate_->setObjectName(QStringLiteral("endDateRow"));
    clearEnd_ = new QToolButton(endDate_);
    clearEnd_->setObjectName(QStringLiteral("clearEndDateButton"));
    clearEnd_->setToolTip(QStringLiteral("Supprimer la date de fin"));
    clearEnd_->setAccessibleName(QStringLiteral("Supprimer la date de fin"));
    clearEnd_->setIcon(icons::icon(QStringLiteral("close"), theme::onSurfaceVariant));
    clearEnd_->setIconSize(QSize(20, 20));
    clearEnd_->setAutoRaise(true);
    clearEnd_->setCursor(Qt::PointingHandCursor);
    endDate_->addTrailingWidget(clearEnd_);
    body()->addWidget(endDate_);

    installments_ = new QLabel(this);
    installments_->setObjectName(QStringLiteral("installmentsStrip"));
    installments_->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px 14px;"
                       " font-weight: 600;")
            .arg(theme::secondaryContainer.name(), theme::primary.name()));
    body()->addWidget(installments_);
}

void AddRecurringSheet::buildActive() {
    active_ = new Switch(this);
    active_->setObjectName(QStringLiteral("activeSwitch"));
    active_->setChecked(form_.isActive);
    body()->addWidget(switchRow(
        QStringLiteral("Actif"), active_,
        secondary(QStringLiteral("Les transactions seront générées automatiquement."), this),
        this));
}

// Every change goes to the form, and the sheet is redrawn from it.
void AddRecurringSheet::connectFields() {
    // The name and the amount flow one way, from field to form: redraw() never writes them back.
    connect(title_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.title = text; });
    connect(amount_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.amountText = text; });
    connect(day_, &QLineEdit::textChanged, this,
            [this](const QString& text) { form_.dayText = text; });
    // Enter moves on from the name to the amount; Enter in the amount or the day saves.
    connect(title_, &QLineEdit::returnPressed, amount_,
            [this] { amount_->setFocus(Qt::TabFocusReason); });
    connect(amount_, &QLineEdit::returnPressed, this, &AddRecurringSheet::startSave);
    connect(day_, &QLineEdit::returnPressed, this, &AddRecurringSheet::startSave);
    // activated is emitted for a person's choice only, so the setCurrentIndex() calls in redraw()
    // do not come back through these handlers.
    connect(bank_, &QComboBox::activated, this, [this](int index) {
        form_.chooseBank(index);
        redraw();
    });
    // toggled rather than clicked: SwitchRow flips the switch with toggle(), which emits no
    // clicked. The value is stored before redraw(), which would otherwise set the switch back to
    // the old one.
    connect(income_, &QAbstractButton::toggled, this, [this](bool on) {
        form_.isIncome = on;
        redraw();
    });
    connect(category_, &QComboBox::activated, this, [this](int index) {
        form_.chooseCategory(index);
        redraw();
    });
    connect(frequency_, &QComboBox::activated, this, [this](int index) {
        form_.frequency = frequency_->itemData(index).toString();
        redraw();
    });
    connect(clearEnd_, &QToolButton::clicked, this, [this] {
        form_.endDate.reset();
        redraw();
        // redraw() has just hidden the button. If it held the focus, Qt would have moved that to
        // another field; this keeps it on the row being edited.
        endDate_->setFocus(Qt::OtherFocusReason);
    });
    connect(active_, &QAbstractButton::toggled, this, [this](bool on) {
        form_.isActive = on;
        redraw();
    });
}

void AddRecurringSheet::redraw() {
    incomeSubtitle_->setText(form_.incomeSubtitle());
    categoryBox_->setVisible(!form_.isIncome);
    category_->setCurrentIndex(form_.shownCategoryIndex());
    // A code that is not in the list gives -1, which leaves the box with nothing selected.
    frequency_->setCurrentIndex(
        static_cast<int>(RecurringForm::frequencyCodes().indexOf(form_.frequency)));
    dayBox_->setVisible(form_.asksDayOfMonth());
    // setText() moves the cursor to the end and drops the undo history, so the field is touched
    // only when the form holds a different day.
    if (day_->text() != form_.dayText) day_->setText(form_.dayText);
    firstRun_->setDateText(formatDate(form_.nextRun));
    endDate_->setDateText(form_.endDateLine());
    clearEnd_->setVisible(form_.endDate.has_value());
    installments_->setVisible(form_.endDate.has_value());
    installments_->setText(form_.installmentsText());
    // setChecked() emits toggled, which calls redraw() again. The form and the switch agree by
    // then, so the nested call goes no further.
    if (income_->isChecked() != form_.isIncome) income_->setChecked(form_.isIncome);
    if (active_->isChecked() != form_.isActive) active_->setChecked(form_.isActive);
}

// Each problem waits its turn behind the message shown.
void AddRecurringSheet::refuse(const QString& problem) { MessageBar::of(this)->show(problem); }

// Not a coroutine itself: it returns the task of submit(). The lambda reads the form when it is
// called, not when it is passed.
QCoro::Task<> AddRecurringSheet::save() {
    return submit(
        form_.saving, [this] { return form_.submission(); }, onSave_);
}

QCoro::Task<> AddRecurringSheet::pickDate() {
    // Both date rows share this flag, so a click on either one does nothing while a picker is
    // open.
    if (picking_) co_return;
    picking_ = true;
    // The sheet can be deleted while the picker is open. The coroutine still resumes then, and
    // must not touch any member before checking this pointer.
    QPointer<AddRecurringSheet> self(this);
    QCoro::Task<std::optional<QDate>> picking =
        mivelo::pickDate(this, form_.firstRunInitial(), QStringLiteral("Première exécution"),
                         form_.firstRunEarliest(), RecurringForm::latestDate());
    const std::optional<QDate> date = co_await picking;
    if (!self) co_return;
    // Cleared before the answer is looked at, so that a dismissed picker also lets the rows open
    // again.
    picking_ = false;
    if (!date) co_return;
    form_.setPickedFirstRun(*date);
    redraw();
}

// Follows the same steps as pickDate(), including the check of `self` before any member is used.
QCoro::Task<> AddRecurringSheet::pickEndDate() {
    if (picking_) co_return;
    picking_ = true;
    QPointer<AddRecurringSheet> self(this);
    QCoro::Task<std::optional<QDate>> picking =
        mivelo::pickDate(this, form_.endInitial(), QStringLiteral("Date de fin"),
                         form_.endEarliest(), RecurringForm::latestDate());
    const std::optional<QDate> date = co_await picking;
    if (!self) co_return;
    picking_ = false;
    if (!date) co_return;
    // Giving an end date also brings up the clear button and the instalment count in redraw(), as
    // both depend on its presence.
    form_.endDate = *date;
    redraw();
}

QCoro::Task<> showRecurringSheet(QWidget* over, std::optional<RecurringTransaction> recurring,
                                 AddRecurringSheet::SaveOperation onSave,
                                 std::vector<BankAccount> banks, QStringList categories,
                                 QDateTime now) {
    auto* sheet = new AddRecurringSheet(std::move(recurring), std::move(onSave), std::move(banks),
                                        std::move(categories), std::move(now));
    // The sheet's result is dropped: a caller learns of a saved item through `onSave`, not from
    // this task.
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo

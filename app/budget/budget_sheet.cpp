// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/budget_sheet.h"

#include "app/api/formatting.h"
#include "app/budget/budget_figures.h"
#include "app/budget/home_page_state.h"
#include "app/budget/transaction_form.h"
#include "app/common/errors.h"
#include "app/ui/amount_field.h"
#include "app/ui/bottom_sheet.h"
#include "app/ui/busy_button.h"
#include "app/ui/form_layout.h"
#include "app/ui/icons.h"
#include "app/ui/month_selector.h"
#include "app/ui/switch.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace mivelo {

namespace {

// Runs the form in which one category's monthly budget is created, changed or ended from a chosen
// month on. The chosen month drives it: the budget covering that month fills the fields, decides
// whether removal is offered, and goes along with the draft when saving. Saving and removal share
// the saving_ flag, and removal does not start while it is set. Both reach the home page state
// through callbacks built in showBudgetSheet, whose coroutines first check that the state still
// exists.
QDate firstOfMonth(const QDate& anyDay) { return QDate(anyDay.year(), anyDay.month(), 1); }

// A click anywhere on the row flips its switch, as on the switch itself.
class SwitchRow : public QWidget {
public:
    SwitchRow(Switch* toggle, QWidget* parent) : QWidget(parent), toggle_(toggle) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QWidget ignores a press by default and passes it to the parent; accepting it here is what
    // makes Qt send the matching release to this row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The row holds the mouse from press to release, so the release may land outside it:
        // dragging off before letting go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            toggle_->toggle();
        event->accept();
    }

private:
    // Not owned here. buildFields adds the switch to this row's layout, which makes it the row's
    // child.
    Switch* toggle_;
};

// Throws when the state is gone, so that whoever awaits the save sees a failure rather than a
// budget that seems stored. The QPointer and the draft are taken by value because they must live
// in the coroutine's frame.
QCoro::Task<> saveOn(QPointer<HomePageState> state, BudgetDraft draft,
                     std::optional<Budget> current) {
    if (!state) throw AppException(QStringLiteral("L’écran d’accueil a été fermé."));
    QCoro::Task<> saving = state->saveBudget(std::move(draft), std::move(current));
    co_await saving;
}

QCoro::Task<> removeOn(QPointer<HomePageState> state, Budget budget, QDate fromMonth) {
    if (!state) throw AppException(QStringLiteral("L’écran d’accueil a été fermé."));
    QCoro::Task<> removing = state->removeBudget(std::move(budget), fromMonth);
    co_await removing;
}

// A state that is gone counts as a "no": the caller then gives up the removal without an error.
QCoro::Task<bool> confirmOn(QPointer<HomePageState> state, QString title, QString text,
                            QString confirmLabel) {
    if (!state) co_return false;
    QCoro::Task<bool> asking =
        state->ui().confirm(std::move(title), std::move(text), std::move(confirmLabel), true);
    const bool confirmed = co_await asking;
    co_return confirmed;
}

}  // namespace

// month_ copies today_, so today_ has to be declared before it in the class. Only the budgets of
// this category id are kept; without an id the list stays empty, no month shows a budget, and
// submission() answers with a message.
BudgetSheet::BudgetSheet(QString category, std::optional<QString> categoryId,
                         std::vector<Budget> budgets, QDate today, BudgetSheetActions actions,
                         QWidget* parent)
    : SheetForm(QStringLiteral("budgetSheet"), parent),
      category_(std::move(category)),
      categoryId_(std::move(categoryId)),
      today_(firstOfMonth(today)),
      month_(today_),
      actions_(std::move(actions)) {
    for (Budget& budget : budgets)
        if (categoryId_ && budget.categoryId == *categoryId_) budgets_.push_back(std::move(budget));

    addHeading(QStringLiteral("Budget : ") + category_);
    buildFields();
    addSaveButton(QStringLiteral("Enregistrer"), QStringLiteral("check"));
    buildRemove();
    setFirstFocus(amount_);

    setTabOrder(amount_, rollover_);
    setTabOrder(rollover_, selector_);
    setTabOrder(selector_, saveButton());
    setTabOrder(saveButton(), remove_);

    // Enter in the amount, the one field typed in, saves.
    connect(amount_, &QLineEdit::returnPressed, this, &BudgetSheet::startSave);

    // Comes after the widgets are built, since both calls write to them. With no budget this
    // month, fillFrom leaves the fields as they are.
    fillFrom(current());
    showMonth();
}

// The amount, the carrying over and the first month.
void BudgetSheet::buildFields() {
    amount_ = makeAmountField(QString(), this);
    body()->addWidget(form::labelled(QStringLiteral("Montant par mois"), amount_, this));

    rollover_ = new Switch(this);
    rollover_->setObjectName(QStringLiteral("rolloverSwitch"));
    auto* row = new SwitchRow(rollover_, this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = QStringLiteral("Reporter le reste sur le mois suivant");
    auto* heading = new QLabel(title, row);
    heading->setWordWrap(true);
    heading->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(theme::onSurface.name()));
    heading->setBuddy(rollover_);
    auto* subtitle = new QLabel(
        QStringLiteral(
            "Ce qui reste, ou ce qui est dépassé, passe dans le budget du mois suivant."),
        row);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 9pt;").arg(theme::onSurfaceVariant.name()));
    texts->addWidget(heading);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    layout->addWidget(rollover_, 0, Qt::AlignVCenter);
    rollover_->setAccessibleName(title);
    body()->addWidget(row);

    selector_ = new MonthSelector([this] { setMonth(month_.addMonths(-1)); },
                                  [this] { setMonth(month_.addMonths(1)); },
                                  [this] { setMonth(today_); }, this);
    body()->addWidget(form::labelled(QStringLiteral("À partir de"), selector_, this));
}

// « Supprimer le budget », under the save button, while the month has a budget.
void BudgetSheet::buildRemove() {
    remove_ = new BusyButton(QStringLiteral("Supprimer le budget"), this);
    remove_->setObjectName(QStringLiteral("removeBudgetButton"));
    theme::setButtonVariant(remove_, theme::ButtonVariant::Text);
    remove_->setIcon(icons::icon(QStringLiteral("delete_outline"), theme::error));
    remove_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::error.name()));
    remove_->setCursor(Qt::PointingHandCursor);
    body()->addWidget(remove_, 0, Qt::AlignHCenter);
    // The returned task may be dropped at once: a QCoro coroutine starts when called and runs on
    // without its Task object.
    connect(remove_, &QPushButton::clicked, this,
            [this] { QCoro::Task<> removing = removeBudget(); });
}

// Refills the fields only if they still hold what was last filled in, so an amount being typed
// survives a change of month. Moving from a month budgeted at 200 to one without a budget keeps
// 200 as a starting point, still counted as untouched.
void BudgetSheet::setMonth(QDate anyDay) {
    if (!anyDay.isValid()) return;
    month_ = firstOfMonth(anyDay);
    const std::optional<Budget> budget = current();
    const bool untouched =
        amount_->text() == filledAmount_ && rollover_->isChecked() == filledRollover_;
    if (untouched && budget) fillFrom(budget);
    showMonth();
}

void BudgetSheet::showMonth() {
    selector_->showMonth(monthLabel(month_), month_ == today_);
    remove_->setVisible(current().has_value());
}

// Remembers the very text put in the field, because setMonth compares texts, not amounts, to tell
// whether the person has edited it.
void BudgetSheet::fillFrom(const std::optional<Budget>& budget) {
    if (!budget) return;
    filledAmount_ = TransactionForm::amountFieldText(budget->amount);
    filledRollover_ = budget->rollover;
    amount_->setText(filledAmount_);
    rollover_->setChecked(filledRollover_);
}

// Returns a copy, which callers can keep across a co_await whatever becomes of budgets_.
std::optional<Budget> BudgetSheet::current() const {
    if (!categoryId_) return std::nullopt;
    return budgetFor(budgets_, *categoryId_, month_);
}

QString BudgetSheet::invalidAmountMessage() {
    return QStringLiteral("Veuillez saisir un montant valide.");
}

std::variant<BudgetDraft, QString> BudgetSheet::submission() const {
    if (!categoryId_)
        return QStringLiteral("Impossible de trouver la catégorie « ") + category_ +
               QStringLiteral(" ».");
    const std::optional<Money> amount = parseAmount(amount_->text());
    // Less than half a cent rounds to zero, which is no budget either.
    if (!amount || *amount <= Money()) return invalidAmountMessage();
    BudgetDraft draft;
    draft.categoryId = *categoryId_;
    draft.amount = *amount;
    draft.rollover = rollover_->isChecked();
    draft.startMonth = month_;
    // The months after it keep what they had: the end of the budget it replaces, or the month
    // before the next budget of the category.
    if (const std::optional<Budget> covering = current()) {
        // A budget running from January to December, changed in March, gives a draft from March to
        // December.
        draft.endMonth = covering->endMonth;
    } else {
        // Keeps the earliest later start. With March chosen and budgets starting in September and
        // June, the end is first August, then May, whatever order the list is in.
        for (const Budget& later : budgets_)
            if (later.startMonth > month_ &&
                (!draft.endMonth || later.startMonth.addMonths(-1) < *draft.endMonth))
                draft.endMonth = later.startMonth.addMonths(-1);
    }
    return draft;
}

QCoro::Task<> BudgetSheet::save() {
    // The budget being replaced is fixed when saving starts, by the same lookup submission() uses
    // for the end month. The callback is copied too, so onSave itself needs nothing from the
    // sheet.
    const std::optional<Budget> covering = current();
    auto save = actions_.save;
    std::function<QCoro::Task<>(BudgetDraft)> onSave = [save, covering](BudgetDraft draft) {
        return save(std::move(draft), covering);
    };
    return submit(
        saving_, [this] { return submission(); }, std::move(onSave));
}

QCoro::Task<> BudgetSheet::removeBudget() {
    const std::optional<Budget> budget = current();
    BottomSheet* holder = BottomSheet::of(this);
    if (saving_ || !budget || (holder && holder->isClosed())) co_return;
    QPointer<BudgetSheet> self(this);
    // Month and budget are held as local copies, so the removal concerns exactly what the question
    // named.
    const QDate from = month_;
    // The budget covers this month, so it cannot start later: the first text is for removal in its
    // very first month. One begun in January and removed in March gets the second, as January and
    // February keep it.
    const QString text =
        budget->startMonth >= from
            ? QStringLiteral("Le budget « %1 » de %2 par mois sera supprimé.")
                  .arg(category_, formatMoney(budget->amount))
            : QStringLiteral("Le budget « %1 » ne s’appliquera plus à partir de %2.")
                  .arg(category_, monthLabel(from).toLower());
    saving_ = true;  // nothing else starts while the question is open
    QCoro::Task<bool> asking = actions_.confirm(QStringLiteral("Supprimer le budget ?"), text,
                                                QStringLiteral("Supprimer"));
    const bool confirmed = co_await asking;
    // The form may have been destroyed during the wait; no member may be touched before this
    // check.
    if (!self) co_return;
    // Held by QPointer because the sheet, too, may disappear while the removal runs.
    QPointer<BottomSheet> sheet = BottomSheet::of(this);
    if (!confirmed || (sheet && sheet->isClosed())) {
        saving_ = false;
        co_return;
    }
    remove_->setBusy(true);
    saveButton()->setEnabled(false);
    if (sheet) sheet->setSaving(true);
    bool removed = false;
    try {
        QCoro::Task<> removing = actions_.remove(*budget, from);
        co_await removing;
        removed = true;
    } catch (...) {
        // The operation has told the person; the sheet stays as it was.
    }
    // Done before the check on self, as the sheet is tracked apart from the form and must not stay
    // in its saving state.
    if (sheet) sheet->setSaving(false);
    if (!self) co_return;
    if (removed) {
        // saving_ stays set after a success, so no second removal can start on a sheet that is
        // closing.
        if (sheet && !sheet->isClosed()) sheet->close(true);
        co_return;
    }
    saving_ = false;
    remove_->setBusy(false);
    saveButton()->setEnabled(true);
}

QCoro::Task<> showBudgetSheet(QWidget* over, HomePageState& state, QString category) {
    const QPointer<HomePageState> owner(&state);
    BudgetSheetActions actions;
    // These lambdas are no coroutines themselves: they pass their captures by value to one. A
    // coroutine lambda would read its captures from the lambda object, which may be gone when it
    // resumes.
    actions.save = [owner](BudgetDraft draft, std::optional<Budget> current) {
        return saveOn(owner, std::move(draft), std::move(current));
    };
    actions.remove = [owner](Budget budget, QDate fromMonth) {
        return removeOn(owner, std::move(budget), fromMonth);
    };
    actions.confirm = [owner](QString title, QString text, QString confirmLabel) {
        return confirmOn(owner, std::move(title), std::move(text), std::move(confirmLabel));
    };
    // Looked up before the name is moved into the sheet on the next statement.
    const std::optional<QString> categoryId = state.categoryIdForName(category);
    auto* sheet = new BudgetSheet(std::move(category), categoryId, state.budgets(),
                                  state.now().date(), std::move(actions));
    QCoro::Task<QVariant> showing = showBottomSheet(over, sheet);
    co_await showing;
}

}  // namespace mivelo

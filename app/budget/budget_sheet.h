// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/budget/budget_records.h"
#include "app/ui/sheet_form.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QLineEdit;

namespace mivelo {

class BusyButton;
class HomePageState;
class MonthSelector;
class Switch;

// What the budget sheet hands on: the home state's operations, or a test's stand-ins. `save` and
// `remove` fail by throwing once they have told the person why.
struct BudgetSheetActions {
    // Saves the draft; `current` is the category's budget that covers the draft's first month.
    std::function<QCoro::Task<>(BudgetDraft, std::optional<Budget>)> save;
    // Ends the budget from that month on.
    std::function<QCoro::Task<>(Budget, QDate)> remove;
    // A yes/no question about a deletion; false when dismissed.
    std::function<QCoro::Task<bool>(QString title, QString text, QString confirmLabel)> confirm;
};

// The bottom sheet of one category's monthly budget: the amount, whether what is left goes on to
// the next month, and the month it applies from (today's by default). In a month the category
// already has a budget for, that budget's values fill the fields and it can be deleted from that
// month on. The sheet closes once the save or the deletion succeeded, and keeps what was typed
// after a failure.
class BudgetSheet : public SheetForm {
    Q_OBJECT
public:
    // `budgets` are the category's (others are ignored); `categoryId` none when the server does not
    // know the category, which then cannot get a budget.
    BudgetSheet(QString category, std::optional<QString> categoryId, std::vector<Budget> budgets,
                QDate today, BudgetSheetActions actions, QWidget* parent = nullptr);

    QDate month() const { return month_; }
    void setMonth(QDate anyDay);
    // The category's budget that covers the chosen month.
    std::optional<Budget> current() const;
    // What « Enregistrer » sends, or why it cannot.
    std::variant<BudgetDraft, QString> submission() const;

    static QString invalidAmountMessage();

private:
    void buildFields();
    void buildRemove();
    void showMonth();
    void fillFrom(const std::optional<Budget>& budget);
    QCoro::Task<> save() override;
    QCoro::Task<> removeBudget();

    QString category_;
    std::optional<QString> categoryId_;
    std::vector<Budget> budgets_;
    QDate today_;
    QDate month_;
    BudgetSheetActions actions_;
    QLineEdit* amount_;
    Switch* rollover_;
    MonthSelector* selector_;
    BusyButton* remove_;
    // What the fields were last filled with: while they still hold it, another month's budget
    // may fill them again; once the person typed, what they typed stays.
    QString filledAmount_;
    bool filledRollover_ = false;
    bool saving_ = false;
};

// Opens the category's budget sheet over the window of `over`, on the home state's budgets and
// operations, for the budget of today's month; completes once it has closed.
QCoro::Task<> showBudgetSheet(QWidget* over, HomePageState& state, QString category);

}  // namespace mivelo

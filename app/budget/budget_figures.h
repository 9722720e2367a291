// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/api/transaction_list.h"
#include "app/budget/budget_records.h"

#include <QDate>
#include <QString>
#include <optional>
#include <span>
#include <vector>

// The figures of the budgets, computed afresh from the loaded lists. Pure functions: the month is
// a parameter (any day of it stands for the month) and nothing reads the clock. Integer cents.
//
// What a category spent in a month is its expenses of that month minus its incomes of that month
// (a refund gives back to the budget), lines of "Transfert bancaire" left out; a line is in its
// category by the category's name, as the month page's ring counts it.
//
// With rollover, what a month left (its available amount minus what it spent, negative when
// overspent) is carried into the month after it when that month is also budgeted for the category
// (by the same budget or by the one that follows it); a month without a budget breaks the chain.
// The flag of the month that leaves the remainder decides ("Reporter le reste sur le mois
// suivant").
namespace mivelo {

// The category's budget that covers the month (budgets matched by category id); none when none does.
std::optional<Budget> budgetFor(std::span<const Budget> budgets, const QString& categoryId,
                                const QDate& month);

// Expenses minus incomes of the category in the month, transfers between own accounts left out.
Money budgetSpent(const TransactionList& transactions, const QString& category, const QDate& month);

// One budgeted category in one month.
struct BudgetLine {
    QString budgetId;
    QString categoryId;
    QString category;
    bool rollover = false;
    Money amount;  // the month's own amount
    // Carried from the months before it (negative: overspent); 0 when the month before has no
    // budget or its budget keeps its remainder. The month before decides: a month whose own
    // budget does not carry may still receive what the month before carried into it.
    Money carried;
    Money available;  // amount + carried
    Money spent;      // budgetSpent
    Money left;       // available − spent; negative when overspent
    // What the category's active recurring debits will still book in the month: their occurrences
    // from their next run on (those before it are already lines, counted in `spent`).
    Money promised;

    // spent / available in whole percents, rounded down; 0 when nothing is spent, and 100 or more
    // whenever something is spent of an available amount of zero or less. Off the scale, from a
    // hundred times the available amount on, or of nothing available: 10 000.
    int percent() const;
    bool operator==(const BudgetLine&) const = default;
};

// Every budgeted category of the month, by category name (case-insensitively, then as written),
// and their totals.
struct BudgetMonth {
    QDate month;
    std::vector<BudgetLine> lines;
    Money totalAmount;  // sum of the months' own amounts ("Budget du mois")
    Money totalSpent;   // sum of what they spent ("dépensé")

    bool empty() const { return lines.empty(); }
    // The line of that category name (exact), none when it has no budget this month.
    const BudgetLine* lineFor(const QString& category) const;
};

BudgetMonth computeBudgetMonth(const TransactionList& transactions, std::span<const Budget> budgets,
                               std::span<const RecurringTransaction> recurring, const QDate& month);

// The message after an expense saved in `category` in the figures' month, when the category's
// budget of that month is now overspent: "Budget Alimentation dépassé de 12,00 € ce mois-ci" when
// that month is today's, "… dépassé de 12,00 € en mars 2027" otherwise. Empty when not overspent.
QString overspendWarning(const BudgetMonth& figures, const QString& category, const QDate& today);

}  // namespace mivelo

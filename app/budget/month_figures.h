// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/records.h"
#include "app/api/transaction_list.h"

#include <QDate>
#include <QString>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The figures of the month page, computed afresh from the loaded lists. Pure functions: the
// selected month and "today" are parameters, nothing is cached and nothing reads the clock.
//
// A month is held as the QDate of its first day (any day is accepted where a month is expected and
// stands for its month). A transaction's day is the calendar date of its `transactionDate` as
// stored (`date()`): local dates are local days, dates read with a zone keep their UTC day. Month
// membership and the carried balance both use that day, so that a transaction is either in the
// selected month, before it or after it, never two of these. A transaction without a valid date
// belongs to no month and is never carried; it still counts in the total balance.
//
// Lines in the category "Transfert bancaire" move money between own accounts: they are listed, yet
// they count in no income, expense, balance or category figure. Over every account a move's two
// lines would cancel in a balance anyway.
namespace mivelo {

// First day of the month of `anyDay`.
QDate monthStart(const QDate& anyDay);

// Reference forms, from here to categoryTotals, and those marked so further down: each figure
// made on its own, in the plainest way. The screens never call them; they read computeMonthView
// below, which makes every figure in one pass over the lines. Only the tests and the benches call
// them, as the oracle of that pass.

// True when the transaction's calendar year and month are those of `month`.
bool isInMonth(const Transaction& transaction, const QDate& month);

// The transactions of `month`, in list order.
std::vector<Transaction> monthTransactions(std::span<const Transaction> transactions,
                                           const QDate& month);

// Sum of the incomes / expenses of the list, in list order, leaving out "Transfert bancaire".
Money incomeFor(std::span<const Transaction> transactions);
Money expensesFor(std::span<const Transaction> transactions);

// Incomes minus expenses over every transaction of every month.
Money totalBalance(std::span<const Transaction> transactions);

// Incomes minus expenses of every transaction dated before the first day of `month`, folded in list
// order. There is no opening balance: account balances play no part.
Money carriedBalance(std::span<const Transaction> transactions, const QDate& month);

// Running balance at the end of `month`: carried balance plus the month's incomes minus its expenses.
Money monthlyBalance(std::span<const Transaction> transactions, const QDate& month);

// Category name to expense total, in order of first appearance. Incomes and the "Transfert
// bancaire" lines never appear.
using CategoryTotals = std::vector<std::pair<QString, Money>>;
CategoryTotals categoryTotals(std::span<const Transaction> monthTransactions);

// The month page's filters. Values other than the listed ones let nothing through.
struct MonthFilters {
    QString type = QStringLiteral("Tous");        // "Tous", "Revenus" or "Dépenses"
    QString category = QStringLiteral("Toutes");  // "Toutes" or an exact category name
    QString search;                               // already trimmed; matched without case

    // True when any filter narrows the list (the empty list then reads as "no result").
    bool isActive() const;
    bool operator==(const MonthFilters&) const = default;
};

// Reference form of one line's test (nothing calls it now; the tests check filteredTransactions
// and the view): a transaction passes when its type, its category and the search (in its title or
// its category, lower-cased without locale) all let it through.
bool passesFilters(const Transaction& transaction, const MonthFilters& filters);

// Reference form (tests and benches only): the transactions of the month's list that pass the
// filters, in list order.
std::vector<Transaction> filteredTransactions(std::span<const Transaction> monthTransactions,
                                              const MonthFilters& filters);

// Reference form (tests and benches only): six summaries, oldest first, the last for `month`:
// short month label, incomes and expenses of every transaction of that month (transfers between
// own accounts left out).
std::vector<MonthSummary> lastSixMonths(std::span<const Transaction> transactions,
                                        const QDate& month);

// The month `count` months away from `selectedMonth` (negative goes back), across year ends.
QDate changeMonth(const QDate& selectedMonth, int count);
// The month of `today`.
QDate goToCurrentMonth(const QDate& today);

// Label of the account with that id: the first account of that id whose trimmed name, else whose
// trimmed bank name, is not empty. Empty text for no id, an empty id or an unknown one.
QString bankLabelForId(std::span<const BankAccount> banks, const std::optional<QString>& id);

// What the active recurring debits will cost in the month of `anyDayInMonth`: each occurrence of
// each item adds its amount once. Suspended items and incomes never count.
Money recurringForecastForMonth(std::span<const RecurringTransaction> recurring,
                                const QDate& anyDayInMonth);

// Every transaction figure the month page shows, computed in one pass over the whole list (plus
// passes over the month's own lines). Each field equals the function of the same name above.
struct MonthView {
    QDate month;
    std::vector<Transaction> monthTransactions;
    std::vector<Transaction> filteredTransactions;
    // Where each filtered line stands in monthTransactions (lines are matched by position, never
    // by comparing values: two lines may be equal in every field).
    std::vector<size_t> filteredPositions;
    CategoryTotals categoryTotals;
    Money monthlyIncome;
    Money monthlyExpenses;
    Money totalBalance;
    Money carriedBalance;
    Money monthlyBalance;
    std::vector<MonthSummary> lastSixMonths;
};

MonthView computeMonthView(const TransactionList& transactions, const QDate& month,
                           const MonthFilters& filters);
// The same over records of their own (tests and benches; the screens hold a TransactionList).
MonthView computeMonthView(std::span<const Transaction> transactions, const QDate& month,
                           const MonthFilters& filters);

// Fills the view's filtered list (and its positions) again for other filters, from the month's own
// lines: the figures do not depend on the filters, so a search need not compute them again.
void applyFilters(MonthView& view, const MonthFilters& filters);

}  // namespace mivelo

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/month_figures.h"

#include "app/api/formatting.h"
#include "app/api/recurrence_rules.h"

#include <array>

namespace mivelo {

namespace {

// Works out the figures of one month from a list of transactions, and the helpers around them. One
// route is a set of small functions that each scan a span for a single figure; the other is
// computeMonthView, which fills a whole MonthView from a TransactionList in one pass. Both take
// months through monthStart and group expenses with addToCategory, so a change there reaches both.
// The filters act last, on the month's lines alone: computeMonthView ends with applyFilters, which
// can also be called again on a finished view. No state is kept between calls.
bool isBankTransfer(const Transaction& transaction) {
    return transaction.category == bankTransferCategory;
}

// The carried balance's fold: incomes add, expenses subtract, transfers between own accounts leave it.
void carry(Money& balance, const Transaction& transaction) {
    if (isBankTransfer(transaction)) return;
    if (transaction.isIncome)
        balance += transaction.amount;
    else
        balance -= transaction.amount;
}

// A move between own accounts is no expense: it takes no slice of the month's ring.
void addToCategory(CategoryTotals& totals, const Transaction& transaction) {
    if (transaction.isIncome || isBankTransfer(transaction)) return;
    // A linear search over a vector keeps the categories in order of first appearance, which a
    // hash would lose. Names must match exactly, so two spellings make two entries.
    for (auto& [name, total] : totals) {
        if (name == transaction.category) {
            total += transaction.amount;
            return;
        }
    }
    totals.emplace_back(transaction.category, Money());
    totals.back().second += transaction.amount;
}

// A filter set prepared once per list: the query lower-cased, the type decoded.
class PreparedFilters {
public:
    explicit PreparedFilters(const MonthFilters& filters)
        : category_(filters.category),
          anyCategory_(filters.category == u"Toutes"),
          query_(filters.search.toLower()) {
        // The labels are compared exactly, case included: "tous" is not "Tous" and ends as None,
        // which rejects every line.
        if (filters.type == u"Tous")
            type_ = Type::All;
        else if (filters.type == u"Revenus")
            type_ = Type::Income;
        else if (filters.type == u"Dépenses")
            type_ = Type::Expense;
        else
            type_ = Type::None;
    }

    // The cheap tests on type and category come first, so that lines they reject are never
    // lower-cased for the search.
    bool passes(const Transaction& transaction) const {
        switch (type_) {
            case Type::All:
                break;
            case Type::Income:
                if (!transaction.isIncome) return false;
                break;
            case Type::Expense:
                if (transaction.isIncome) return false;
                break;
            case Type::None:
                return false;
        }
        if (!anyCategory_ && transaction.category != category_) return false;
        if (query_.isEmpty()) return true;
        // A substring is enough: the query "cour" finds "Courses" in either the title or the
        // category.
        return transaction.title.toLower().contains(query_) ||
               transaction.category.toLower().contains(query_);
    }

private:
    enum class Type { All, Income, Expense, None };
    Type type_;
    QString category_;
    bool anyCategory_;
    QString query_;
};

}  // namespace

QDate monthStart(const QDate& anyDay) {
    // An invalid date stays invalid instead of becoming some month; carriedBalance and
    // computeMonthView rely on this to stop early.
    if (!anyDay.isValid()) return {};
    return QDate(anyDay.year(), anyDay.month(), 1);
}

bool isInMonth(const Transaction& transaction, const QDate& month) {
    const QDate day = transaction.transactionDate.date();
    // Both validity tests matter: QDate gives year 0 and month 0 for an invalid date, so without
    // them an undated line would match an invalid month.
    return day.isValid() && month.isValid() && day.year() == month.year() &&
           day.month() == month.month();
}

std::vector<Transaction> monthTransactions(std::span<const Transaction> transactions,
                                           const QDate& month) {
    std::vector<Transaction> members;
    for (const auto& transaction : transactions)
        if (isInMonth(transaction, month)) members.push_back(transaction);
    return members;
}

Money incomeFor(std::span<const Transaction> transactions) {
    Money income;
    for (const auto& transaction : transactions)
        if (transaction.isIncome && !isBankTransfer(transaction)) income += transaction.amount;
    return income;
}

Money expensesFor(std::span<const Transaction> transactions) {
    Money expenses;
    for (const auto& transaction : transactions)
        if (!transaction.isIncome && !isBankTransfer(transaction)) expenses += transaction.amount;
    return expenses;
}

Money totalBalance(std::span<const Transaction> transactions) {
    return incomeFor(transactions) - expensesFor(transactions);
}

Money carriedBalance(std::span<const Transaction> transactions, const QDate& month) {
    // The boundary itself is excluded. For 17 March it is 1 March: a line of the last day of
    // February is carried, one of 1 March is not.
    const QDate boundary = monthStart(month);
    Money balance;
    if (!boundary.isValid()) return balance;
    for (const auto& transaction : transactions) {
        const QDate day = transaction.transactionDate.date();
        if (day.isValid() && day < boundary) carry(balance, transaction);
    }
    return balance;
}

Money monthlyBalance(std::span<const Transaction> transactions, const QDate& month) {
    const auto members = monthTransactions(transactions, month);
    // The carried part needs the full list, the other two only the month's members. As
    // carriedBalance stops before the first of the month, no line is added twice.
    return carriedBalance(transactions, month) + incomeFor(members) - expensesFor(members);
}

// The dates are not checked here: the caller passes lines already limited to the month it wants.
CategoryTotals categoryTotals(std::span<const Transaction> monthTransactions) {
    CategoryTotals totals;
    for (const auto& transaction : monthTransactions) addToCategory(totals, transaction);
    return totals;
}

bool MonthFilters::isActive() const {
    return !search.isEmpty() || type != u"Tous" || category != u"Toutes";
}

bool passesFilters(const Transaction& transaction, const MonthFilters& filters) {
    return PreparedFilters(filters).passes(transaction);
}

std::vector<Transaction> filteredTransactions(std::span<const Transaction> monthTransactions,
                                              const MonthFilters& filters) {
    // Prepared once outside the loop, so the query is lower-cased a single time for the whole
    // list.
    const PreparedFilters prepared(filters);
    std::vector<Transaction> kept;
    for (const auto& transaction : monthTransactions)
        if (prepared.passes(transaction)) kept.push_back(transaction);
    return kept;
}

std::vector<MonthSummary> lastSixMonths(std::span<const Transaction> transactions,
                                        const QDate& month) {
    std::vector<MonthSummary> summaries;
    summaries.reserve(6);
    for (int i = 0; i < 6; ++i) {
        // The offset runs from -5 to 0: for March 2024 the buckets are October 2023 to March 2024.
        const QDate bucket = changeMonth(month, i - 5);
        const auto members = monthTransactions(transactions, bucket);
        summaries.emplace_back(shortMonth(bucket), incomeFor(members), expensesFor(members));
    }
    return summaries;
}

QDate changeMonth(const QDate& selectedMonth, int count) {
    if (!selectedMonth.isValid()) return {};
    // Going to the first day before adding months avoids the clamping of addMonths, which turns 31
    // January plus one month into the last day of February.
    return monthStart(selectedMonth).addMonths(count);
}

QDate goToCurrentMonth(const QDate& today) { return monthStart(today); }

QString bankLabelForId(std::span<const BankAccount> banks, const std::optional<QString>& id) {
    // An empty id is refused before the search, so it cannot match an account whose own id is
    // empty.
    if (!id || id->isEmpty()) return {};
    for (const auto& bank : banks) {
        if (bank.id != id) continue;
        const QString name = bank.name.trimmed();
        if (!name.isEmpty()) return name;
        const QString bankName = bank.bankName.trimmed();
        if (!bankName.isEmpty()) return bankName;
    }
    return {};
}

Money recurringForecastForMonth(std::span<const RecurringTransaction> recurring,
                                const QDate& anyDayInMonth) {
    Money total;
    for (const auto& item : recurring) {
        if (!item.isActive || item.isIncome) continue;
        // The amount is multiplied by the number of occurrences: 10.00 falling four times in the
        // month adds 40.00, and no occurrence adds nothing.
        total += item.amount * occurrencesInMonth(item, anyDayInMonth);
    }
    return total;
}

MonthView computeMonthView(std::span<const Transaction> transactions, const QDate& month,
                           const MonthFilters& filters) {
    // The records go through a temporary TransactionList, so both overloads share the same pass.
    return computeMonthView(TransactionList(transactions), month, filters);
}

MonthView computeMonthView(const TransactionList& transactions, const QDate& month,
                           const MonthFilters& filters) {
    MonthView view;
    view.month = monthStart(month);
    // The bounds below need a real month; without one the view goes back with empty lists and
    // default amounts.
    if (!view.month.isValid()) return view;

    // The six trend months as Julian day ranges, the last one the selected month: one integer
    // comparison per line instead of splitting every date into year, month and day.
    std::array<qint64, 7> bounds{};
    // Bucket i covers bounds[i] up to, but not including, bounds[i + 1]. With March 2024 selected,
    // bounds[0] is 1 October 2023, bounds[5] is 1 March and bounds[6] is 1 April.
    for (int i = 0; i < 6; ++i) bounds[i] = changeMonth(view.month, i - 5).toJulianDay();
    bounds[6] = changeMonth(view.month, 1).toJulianDay();
    const qint64 selectedFirst = bounds[5];

    std::array<Money, 6> trendIncome{}, trendExpenses{};
    Money totalIncome, totalExpenses, carried;
    // The month's lines are made once counted, into a list reserved once: a long month's lines
    // are large enough to take fresh pages from the system at every growth.
    std::vector<size_t> monthRows;

    // The same additions, in the same order, as the functions above; the lines are read in place
    // and only the month's own are made.
    for (size_t i = 0; i < transactions.size(); ++i) {
        const bool counted = !transactions.isBankTransfer(i);
        const bool income = transactions.isIncome(i);
        const Money amount = transactions.amount(i);
        // Added before the date test below, so that undated lines still reach the total balance.
        if (counted) (income ? totalIncome : totalExpenses) += amount;
        const qint64 jd = transactions.julianDay(i);
        // The marker for a missing day must leave here, before it is compared with the bounds as
        // if it were a date.
        if (jd == TransactionList::kNoDay) continue;
        // There is no continue after this: with March selected, a February line is carried and
        // also counts in trend bucket 4.
        if (jd < selectedFirst && counted) {
            if (income)
                carried += amount;
            else
                carried -= amount;
        }
        // Besides dropping lines outside the six months, this guarantees that the loop below stops
        // at bucket 0 at the latest.
        if (jd < bounds[0] || jd >= bounds[6]) continue;
        // The search starts from the newest month and walks back. With March 2024 selected, 10
        // January is before bounds[5] and bounds[4], and stops at bucket 3.
        int bucket = 5;
        while (jd < bounds[bucket]) --bucket;
        if (counted) (income ? trendIncome[bucket] : trendExpenses[bucket]) += amount;
        // This does not depend on counted: transfers between own accounts stay in the month's list
        // although they add to no sum.
        if (bucket == 5) monthRows.push_back(i);
    }
    view.monthTransactions.reserve(monthRows.size());
    // The row numbers were collected in ascending order, so the month's lines keep the order of
    // the list.
    for (size_t i : monthRows) view.monthTransactions.push_back(transactions[i]);

    view.totalBalance = totalIncome - totalExpenses;
    view.carriedBalance = carried;
    view.monthlyIncome = trendIncome[5];
    view.monthlyExpenses = trendExpenses[5];
    view.monthlyBalance = carried + view.monthlyIncome - view.monthlyExpenses;
    view.lastSixMonths.reserve(6);
    for (int i = 0; i < 6; ++i)
        view.lastSixMonths.emplace_back(shortMonth(changeMonth(view.month, i - 5)), trendIncome[i],
                                        trendExpenses[i]);

    for (const Transaction& transaction : view.monthTransactions)
        addToCategory(view.categoryTotals, transaction);
    // Must come after monthTransactions is filled, since the filtered lists are drawn from it.
    applyFilters(view, filters);
    return view;
}

void applyFilters(MonthView& view, const MonthFilters& filters) {
    // Both lists are emptied first, so that a second call on the same view replaces the earlier
    // result instead of adding to it.
    view.filteredTransactions.clear();
    view.filteredPositions.clear();
    const PreparedFilters prepared(filters);
    for (size_t i = 0; i < view.monthTransactions.size(); ++i)
        if (prepared.passes(view.monthTransactions[i])) view.filteredPositions.push_back(i);
    view.filteredTransactions.reserve(view.filteredPositions.size());
    for (size_t i : view.filteredPositions)
        view.filteredTransactions.push_back(view.monthTransactions[i]);
}

}  // namespace mivelo

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/budget_figures.h"

#include "app/api/formatting.h"
#include "app/api/recurrence_rules.h"

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace mivelo {

namespace {

// Months counted from year 0, so that a run of months is a run of integers.
int monthIndex(const QDate& day) { return day.year() * 12 + day.month() - 1; }
QDate monthOfIndex(int index) { return QDate(index / 12, index % 12 + 1, 1); }

// What a line takes from its category's budget: an expense takes, an income gives back.
Money budgetShare(const TransactionList& lines, size_t i) {
    return lines.isIncome(i) ? -lines.amount(i) : lines.amount(i);
}

// The first budget of the category that covers the month.
const Budget* coveringBudget(std::span<const Budget* const> ofCategory, const QDate& month) {
    for (const Budget* budget : ofCategory)
        if (budget->covers(month)) return budget;
    return nullptr;
}

// A category's group of lines, by the key the list gives each category text: whether the lines of
// that key are of the group, asked of the text once per key rather than once per line.
template <typename Lookup>
class KeyGroups {
public:
    static constexpr int kUnknown = -2;
    explicit KeyGroups(Lookup lookup) : lookup_(std::move(lookup)) {}

    // The group of line `i` (-1: none).
    int of(const TransactionList& lines, size_t i) {
        const uint32_t key = lines.categoryKey(i);
        if (key >= groups_.size()) groups_.resize(size_t(key) + 1, kUnknown);
        int& group = groups_[key];
        if (group == kUnknown) group = lookup_(lines.category(i));
        return group;
    }

private:
    Lookup lookup_;
    std::vector<int> groups_;
};

// One budgeted category of the month, while its figures are added up.
struct Chain {
    std::vector<const Budget*> budgets;  // the category's, in list order
    const Budget* current = nullptr;     // the one of the month
    int firstMonth = 0;                  // where the run of months carried into this one begins
    int group = 0;                       // its category name's
};

// The lines of one category name, added up month by month from the first month any budget of
// that name needs.
struct NameGroup {
    int firstMonth = 0;
    std::vector<Money> spent;  // from firstMonth to the figures' month
};

constexpr int kOffScale = 10'000;

}  // namespace

std::optional<Budget> budgetFor(std::span<const Budget> budgets, const QString& categoryId,
                                const QDate& month) {
    for (const Budget& budget : budgets)
        if (budget.categoryId == categoryId && budget.covers(month)) return budget;
    return std::nullopt;
}

Money budgetSpent(const TransactionList& transactions, const QString& category,
                  const QDate& month) {
    Money spent;
    if (!month.isValid()) return spent;
    const qint64 first = QDate(month.year(), month.month(), 1).toJulianDay();
    const qint64 after = QDate(month.year(), month.month(), 1).addMonths(1).toJulianDay();
    KeyGroups groups([&category](const QString& name) { return name == category ? 0 : -1; });
    for (size_t i = 0; i < transactions.size(); ++i) {
        if (transactions.isBankTransfer(i)) continue;
        const qint64 day = transactions.julianDay(i);
        if (day == TransactionList::kNoDay || day < first || day >= after) continue;
        if (groups.of(transactions, i) == 0) spent += budgetShare(transactions, i);
    }
    return spent;
}

int BudgetLine::percent() const {
    if (spent <= Money()) return 0;
    if (available <= Money()) return kOffScale;
    // Whole part and remainder apart, so that no product of cents can overflow.
    const qint64 s = spent.cents(), a = available.cents();
    const qint64 whole = s / a;
    if (whole >= kOffScale / 100) return kOffScale;
    return static_cast<int>(whole * 100 + (s % a) * 100 / a);
}

const BudgetLine* BudgetMonth::lineFor(const QString& category) const {
    for (const BudgetLine& line : lines)
        if (line.category == category) return &line;
    return nullptr;
}

BudgetMonth computeBudgetMonth(const TransactionList& transactions, std::span<const Budget> budgets,
                               std::span<const RecurringTransaction> recurring,
                               const QDate& month) {
    BudgetMonth figures;
    // No budget is read for a month before year 1 (month keys have four digits).
    if (!month.isValid() || month.year() < 1) return figures;
    figures.month = QDate(month.year(), month.month(), 1);
    const int target = monthIndex(figures.month);

    // The budgeted categories of the month, each with its budgets.
    std::vector<Chain> chains;
    QHash<QString, size_t> chainOfCategory;
    for (const Budget& budget : budgets) {
        const auto found = chainOfCategory.constFind(budget.categoryId);
        if (found != chainOfCategory.cend()) {
            chains[*found].budgets.push_back(&budget);
        } else {
            chainOfCategory.insert(budget.categoryId, chains.size());
            chains.push_back(Chain{{&budget}, nullptr, target, 0});
        }
    }
    std::erase_if(chains, [&](Chain& chain) {
        chain.current = coveringBudget(chain.budgets, figures.month);
        return chain.current == nullptr;
    });
    if (chains.empty()) return figures;

    // How far back each carries: while the month before is budgeted with rollover. A month
    // without budget, or with a budget that keeps its remainder, ends the run.
    QHash<QString, int> groupOfName;
    std::vector<NameGroup> groups;
    int earliest = target;
    for (Chain& chain : chains) {
        int first = target;
        while (first > 12) {  // January of year 1
            const Budget* before = coveringBudget(chain.budgets, monthOfIndex(first - 1));
            if (!before || !before->rollover) break;
            --first;
        }
        chain.firstMonth = first;
        earliest = std::min(earliest, first);
        const auto named = groupOfName.constFind(chain.current->category);
        if (named != groupOfName.cend()) {
            chain.group = *named;
        } else {
            chain.group = static_cast<int>(groups.size());
            groupOfName.insert(chain.current->category, chain.group);
            groups.push_back(NameGroup{first, {}});
        }
        groups[size_t(chain.group)].firstMonth =
            std::min(groups[size_t(chain.group)].firstMonth, first);
    }
    for (NameGroup& group : groups) group.spent.assign(size_t(target - group.firstMonth + 1), {});

    // Month bounds as Julian days, from the earliest month needed to the end of the figures' one:
    // a line's month is found by comparing integers, never by splitting its date.
    std::vector<qint64> bounds;
    bounds.reserve(size_t(target - earliest + 2));
    for (int m = earliest; m <= target + 1; ++m) bounds.push_back(monthOfIndex(m).toJulianDay());

    // One pass over the lines: only those of a budgeted name within the months needed count.
    KeyGroups lineGroups(
        [&groupOfName](const QString& name) { return groupOfName.value(name, -1); });
    for (size_t i = 0; i < transactions.size(); ++i) {
        const qint64 day = transactions.julianDay(i);
        if (day == TransactionList::kNoDay || day < bounds.front() || day >= bounds.back())
            continue;
        if (transactions.isBankTransfer(i)) continue;
        const int g = lineGroups.of(transactions, i);
        if (g < 0) continue;
        NameGroup& group = groups[size_t(g)];
        const int m = earliest +
                      int(std::upper_bound(bounds.begin(), bounds.end(), day) - bounds.begin()) - 1;
        if (m < group.firstMonth) continue;
        group.spent[size_t(m - group.firstMonth)] += budgetShare(transactions, i);
    }

    for (const Chain& chain : chains) {
        const NameGroup& group = groups[size_t(chain.group)];
        Money carried;
        for (int m = chain.firstMonth; m < target; ++m) {
            const Budget* budget = coveringBudget(chain.budgets, monthOfIndex(m));
            // Every month of the run is budgeted with rollover: it carries what it left.
            carried = budget->amount + carried - group.spent[size_t(m - group.firstMonth)];
        }
        const Budget& budget = *chain.current;
        BudgetLine line;
        line.budgetId = budget.id;
        line.categoryId = budget.categoryId;
        line.category = budget.category;
        line.rollover = budget.rollover;
        line.amount = budget.amount;
        line.carried = carried;
        line.available = budget.amount + carried;
        line.spent = group.spent.back();
        line.left = line.available - line.spent;
        for (const RecurringTransaction& item : recurring)
            if (item.isActive && !item.isIncome && item.category == budget.category)
                line.promised += item.amount * occurrencesInMonth(item, figures.month);
        figures.totalAmount += line.amount;
        figures.totalSpent += line.spent;
        figures.lines.push_back(std::move(line));
    }
    std::sort(figures.lines.begin(), figures.lines.end(),
              [](const BudgetLine& a, const BudgetLine& b) {
                  const int folded = a.category.compare(b.category, Qt::CaseInsensitive);
                  return folded != 0 ? folded < 0 : a.category < b.category;
              });
    return figures;
}

QString overspendWarning(const BudgetMonth& figures, const QString& category, const QDate& today) {
    const BudgetLine* line = figures.lineFor(category);
    if (!line || line->left >= Money()) return {};
    const bool thisMonth = today.isValid() && today.year() == figures.month.year() &&
                           today.month() == figures.month.month();
    return QStringLiteral("Budget ") + line->category + QStringLiteral(" dépassé de ") +
           formatMoney(-line->left) +
           (thisMonth ? QStringLiteral(" ce mois-ci")
                      : QStringLiteral(" en ") + monthLabel(figures.month).toLower());
}

}  // namespace mivelo

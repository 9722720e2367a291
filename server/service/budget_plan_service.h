// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "server/storage/records.h"

namespace mivelo::server {

class Storage;

// What writing a budget over [start, end] (end none: every month from start on) does to the other
// budgets of its category, so that each month keeps one budget at most: the written one takes its
// months from whichever held them.
struct BudgetMonthsPlan {
    std::vector<Id> deleted;              // lay wholly within the written months
    std::vector<CategoryBudget> changed;  // the same rows with their new months
    std::vector<BudgetInput> added;       // the part after `end` of a budget split in two
};

// `others`: the category's budgets but the one written, holding no month twice. A budget that
// started before `start` and covered it ends at start - 1; one that lies within [start, end] goes;
// one that started within and runs past `end` starts at end + 1; one that covers both start - 1
// and end + 1 keeps its row for the months before and gives its amount and rollover to a new row
// for the months after. An end on kLatestAcceptedMonth is no end: nothing is left after it.
BudgetMonthsPlan planBudgetMonths(const std::vector<CategoryBudget>& others, const Month& start,
                                  const std::optional<Month>& end);

// Writes of the user's budgets per category: the category is one of the user's, the quota, and
// the months the written budget takes from the others (planBudgetMonths), all in one write
// transaction in which the user's budgets are held: two writers on one user's budgets take turns.
class BudgetPlanService {
public:
    explicit BudgetPlanService(Storage& storage) : storage_(storage) {}

    // UnknownCategory when the category is not one of the user's; QuotaReached when the user would
    // hold more than `limit` budgets (the part of a budget split in two counts).
    WriteStatus createBudget(Id userId, const BudgetInput& input, std::int64_t limit,
                             Id* createdId);
    // Every field, the category and the months included. NotFound when the budget is not one of
    // the user's; the quota as for a creation, for the rows a split would add.
    WriteStatus updateBudget(Id userId, Id budgetId, const BudgetInput& input, std::int64_t limit);
    // The other budgets of the category stay as they are.
    bool deleteBudget(Id userId, Id budgetId);

private:
    Storage& storage_;
};

}  // namespace mivelo::server

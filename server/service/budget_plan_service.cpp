// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/service/budget_plan_service.h"

#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

bool coversMonth(const BudgetInput& b, const Month& m) {
    return b.startMonth <= m && (!b.endMonth || m <= *b.endMonth);
}

template <class F>
WriteStatus budgetWrite(Storage& storage, F&& f) {
    WriteStatus status = WriteStatus::Ok;
    storage.write([&](WriteRows& rows) {
        status = f(rows);
        return status == WriteStatus::Ok;
    });
    return status;
}

// Writes `input` (as a new row when `budgetId` is none) and what it does to the category's other
// budgets. The others are written first, deletions before moves, so that no two rows of the
// category start on one month at any point of the transaction.
WriteStatus writeBudget(WriteRows& rows, Id userId, std::optional<Id> budgetId,
                        const BudgetInput& input, std::int64_t limit, Id* createdId) {
    const auto count = rows.countBudgets(userId);  // holds the user's budgets
    if (budgetId && !rows.budget(userId, *budgetId)) return WriteStatus::NotFound;
    if (!rows.category(userId, input.categoryId)) return WriteStatus::UnknownCategory;
    auto others = rows.categoryBudgets(userId, input.categoryId);
    std::erase_if(others, [&](const CategoryBudget& b) { return budgetId && b.id == *budgetId; });
    const auto plan = planBudgetMonths(others, input.startMonth, input.endMonth);
    // Rows the user holds more once written. A write that adds none passes even above a limit
    // lowered since.
    const auto more = static_cast<std::int64_t>(plan.added.size()) + (budgetId ? 0 : 1) -
                      static_cast<std::int64_t>(plan.deleted.size());
    if (more > 0 && count + more > limit) return WriteStatus::QuotaReached;
    for (const Id id : plan.deleted) rows.deleteBudget(userId, id);
    for (const auto& b : plan.changed) rows.updateBudget(userId, b.id, b.fields);
    if (budgetId) {
        rows.updateBudget(userId, *budgetId, input);
    } else {
        const Id id = rows.insertBudget(userId, input);
        if (createdId) *createdId = id;
    }
    for (const auto& b : plan.added) rows.insertBudget(userId, b);
    return WriteStatus::Ok;
}

}  // namespace

BudgetMonthsPlan planBudgetMonths(const std::vector<CategoryBudget>& others, const Month& start,
                                  const std::optional<Month>& end) {
    BudgetMonthsPlan plan;
    // Ending on the last month a request may name is running on: a part left after it could be
    // neither shown nor written back, yet would count in the quota.
    const std::optional<Month> after = end && *end < kLatestAcceptedMonth
                                           ? std::optional<Month>(addMonths(*end, 1))
                                           : std::nullopt;
    for (const auto& other : others) {
        const BudgetInput& b = other.fields;
        if (b.startMonth < start) {
            if (!coversMonth(b, start)) continue;  // ended before
            CategoryBudget before = other;
            before.fields.endMonth = addMonths(start, -1);
            plan.changed.push_back(before);
            if (after && coversMonth(b, *after)) {
                BudgetInput rest = b;
                rest.startMonth = *after;
                plan.added.push_back(rest);
            }
        } else if (end && b.startMonth > *end) {
            continue;  // starts after
        } else if (!after || (b.endMonth && *b.endMonth < *after)) {
            plan.deleted.push_back(other.id);
        } else {
            CategoryBudget rest = other;
            rest.fields.startMonth = *after;
            plan.changed.push_back(rest);
        }
    }
    return plan;
}

WriteStatus BudgetPlanService::createBudget(Id userId, const BudgetInput& input, std::int64_t limit,
                                            Id* createdId) {
    return budgetWrite(storage_, [&](WriteRows& rows) {
        return writeBudget(rows, userId, std::nullopt, input, limit, createdId);
    });
}

WriteStatus BudgetPlanService::updateBudget(Id userId, Id budgetId, const BudgetInput& input,
                                            std::int64_t limit) {
    return budgetWrite(storage_, [&](WriteRows& rows) {
        return writeBudget(rows, userId, budgetId, input, limit, nullptr);
    });
}

bool BudgetPlanService::deleteBudget(Id userId, Id budgetId) {
    return budgetWrite(storage_, [&](WriteRows& rows) {
               rows.countBudgets(userId);
               return rows.deleteBudget(userId, budgetId) ? WriteStatus::Ok : WriteStatus::NotFound;
           }) == WriteStatus::Ok;
}

}  // namespace mivelo::server

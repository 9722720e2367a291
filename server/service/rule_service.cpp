// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/service/rule_service.h"

#include <algorithm>

#include "server/storage/storage.h"

namespace mivelo::server {

namespace {

// Writes the positions 0, 1, 2... of `order`, where they differ from what is stored.
void renumber(WriteRows& rows, Id userId, const std::vector<std::pair<Id, int>>& stored,
              const std::vector<Id>& order) {
    // `stored` is searched in full for each id, so the cost grows with the square of the user's
    // rule count, which the quota on creation keeps small.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int position = static_cast<int>(i);
        const auto it = std::find_if(stored.begin(), stored.end(),
                                     [&](const auto& p) { return p.first == order[i]; });
        // Rules already in place cost no update: stored A=0, B=1, C=2 with the order A, C, B
        // writes C=1 and B=2 and leaves A alone. An id absent from `stored` has no known position
        // and is written too.
        if (it == stored.end() || it->second != position)
            rows.setRulePosition(userId, order[i], position);
    }
}

std::vector<Id> idsOf(const std::vector<std::pair<Id, int>>& stored) {
    std::vector<Id> ids;
    ids.reserve(stored.size());
    for (const auto& p : stored) ids.push_back(p.first);
    return ids;
}

// The rules in their order, `ruleId` moved to `position` when one is given.
void place(WriteRows& rows, Id userId, Id ruleId, std::optional<int> position) {
    // Read after the caller's insert, update or delete in the same transaction, so a new rule is
    // already listed here and a deleted one is gone.
    const auto stored = rows.rulePositions(userId);
    auto order = idsOf(stored);
    if (position) {
        order.erase(std::remove(order.begin(), order.end(), ruleId), order.end());
        // The rule was taken out first, so `position` counts places among the others: A, B, C with
        // A moved to 1 gives B, A, C. A negative position becomes 0 before the cast, which would
        // otherwise turn it into a huge number and send the rule to the end.
        const auto at = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(*position, 0)), 0,
                                                order.size());
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), ruleId);
    }
    renumber(rows, userId, stored, order);
}

WriteStatus resolveCategory(WriteRows& rows, Id userId, const std::string& name,
                            CategoryRuleInput& input) {
    const auto category = rows.categoryNamed(userId, name);
    if (!category) return WriteStatus::UnknownCategory;
    input.categoryId = category->id;
    return WriteStatus::Ok;
}

template <class F>
WriteStatus writeStatus(Storage& storage, F&& f) {
    WriteStatus status = WriteStatus::Ok;
    // The returned bool decides the commit: with a status other than Ok the transaction is
    // dropped, along with what `f` wrote before refusing. The storage may run the work again after
    // a conflict, so `status` is assigned afresh on each run.
    storage.write([&](WriteRows& rows) {
        status = f(rows);
        return status == WriteStatus::Ok;
    });
    return status;
}

}  // namespace

WriteStatus RuleService::createRule(Id userId, CategoryRuleInput input,
                                    const std::string& categoryName, std::optional<int> position,
                                    std::int64_t limit, Id* createdId) {
    return writeStatus(storage_, [&](WriteRows& rows) {
        // Comes first because the call also locks the user against other writers: the count stays
        // true until the commit, and so does the order read later in place().
        const auto count = rows.countRules(userId);
        if (count >= limit) return WriteStatus::QuotaReached;
        if (auto st = resolveCategory(rows, userId, categoryName, input); st != WriteStatus::Ok)
            return st;
        const Id id = rows.insertRule(userId, input, static_cast<int>(count));
        place(rows, userId, id, position);
        if (createdId) *createdId = id;
        return WriteStatus::Ok;
    });
}

WriteStatus RuleService::updateRule(Id userId, Id ruleId, CategoryRuleInput input,
                                    const std::string& categoryName, std::optional<int> position) {
    return writeStatus(storage_, [&](WriteRows& rows) {
        rows.countRules(userId);  // holds the user's rules
        if (auto st = resolveCategory(rows, userId, categoryName, input); st != WriteStatus::Ok)
            return st;
        // Stops an id that is not one of the user's rules before place() would insert it into the
        // order.
        if (!rows.updateRule(userId, ruleId, input)) return WriteStatus::NotFound;
        place(rows, userId, ruleId, position);
        return WriteStatus::Ok;
    });
}

bool RuleService::deleteRule(Id userId, Id ruleId) {
    return writeStatus(storage_, [&](WriteRows& rows) {
               rows.countRules(userId);
               if (!rows.deleteRule(userId, ruleId)) return WriteStatus::NotFound;
               // No rule is moved here; the call closes the gap. Positions 0, 2, 3 left after
               // deleting the rule at 1 become 0, 1, 2.
               place(rows, userId, ruleId, std::nullopt);
               return WriteStatus::Ok;
           }) == WriteStatus::Ok;
}

WriteStatus RuleService::reorderRules(Id userId, const std::vector<Id>& ids) {
    return writeStatus(storage_, [&](WriteRows& rows) {
        rows.countRules(userId);
        const auto stored = rows.rulePositions(userId);
        std::vector<Id> order;
        order.reserve(stored.size());
        for (Id id : ids) {
            const bool known = std::any_of(stored.begin(), stored.end(),
                                           [&](const auto& p) { return p.first == id; });
            if (!known) return WriteStatus::NotFound;
            // An id given twice keeps its first place: C, A, C counts as C, A.
            if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
        }
        // A partial list is accepted: with A, B, C stored and only C asked for, the result is C,
        // A, B. An empty list keeps the order and closes the gaps.
        for (const auto& p : stored)
            if (std::find(order.begin(), order.end(), p.first) == order.end())
                order.push_back(p.first);
        renumber(rows, userId, stored, order);
        return WriteStatus::Ok;
    });
}

}  // namespace mivelo::server

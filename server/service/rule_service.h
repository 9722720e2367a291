// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/storage/records.h"

namespace mivelo::server {

class Storage;

// Writes of the user's category rules: the category named by the user's own name for it, the
// quota, and positions kept 0, 1, 2... in the order the rules are tried. Each call is one write
// transaction, in which the user's rules are held: two writers on one user's rules take turns.
class RuleService {
public:
    explicit RuleService(Storage& storage) : storage_(storage) {}

    // `input.categoryId` is set from `categoryName` (compared without regard to case):
    // UnknownCategory when the user has no category of that name. The rule goes at `position`
    // (clamped to the list), last without one. QuotaReached when the user holds `limit` rules.
    WriteStatus createRule(Id userId, CategoryRuleInput input, const std::string& categoryName,
                           std::optional<int> position, std::int64_t limit, Id* createdId);
    // The same fields; the rule keeps its place unless `position` is given.
    WriteStatus updateRule(Id userId, Id ruleId, CategoryRuleInput input,
                           const std::string& categoryName, std::optional<int> position);
    bool deleteRule(Id userId, Id ruleId);
    // The rules of `ids` first, in that order, then the others in the order they had. NotFound,
    // changing nothing, when an id is not one of the user's rules.
    WriteStatus reorderRules(Id userId, const std::vector<Id>& ids);

private:
    Storage& storage_;
};

}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/common/date.h"
#include "server/imports/category_rules.h"
#include "server/storage/records.h"

namespace mivelo::server {
class Storage;
}

namespace mivelo::server::imports {

// The category proposed for a line, made once per preview or import: it reads the user's rules,
// categories and recent lines once, then answers each line from memory.
class CategoryChooser {
public:
    // The name filed when nothing better is known.
    static constexpr const char* kFallbackExpense = "Autre";
    static constexpr const char* kFallbackIncome = "Revenus";

    // `today` sets the twelve months of lines learned from.
    CategoryChooser(Storage& storage, Id userId, Date today);

    // The first rule that matches, else the category the user filed that label under most often
    // in the last twelve months, else `bankCategory` when it names one of the user's categories
    // (compared folded, given back as the user spells it), else "Autre" ("Revenus" for an
    // income). `cents` is signed: above zero is an income.
    std::string choose(std::string_view title, std::int64_t cents,
                       const std::optional<std::string>& bankCategory) const;
    // The first rule that matches, else the learned category; none otherwise.
    std::optional<std::string> suggest(std::string_view title, std::int64_t cents) const;
    // The same while the amount is not known yet: rules bound by an amount are left out.
    std::optional<std::string> suggestForTitle(std::string_view title, bool isIncome) const;

private:
    std::optional<std::string> propose(std::string_view title, std::string_view folded,
                                       std::optional<std::int64_t> absCents, bool isIncome) const;
    static std::string learnedKey(std::string_view folded, bool isIncome);

    CompiledRules rules_;
    std::vector<std::string> ruleCategories_;                  // by rule index
    std::unordered_map<std::string, std::string> categories_;  // folded name -> name
    std::unordered_map<std::string, std::string> learned_;     // learnedKey -> name
};

}  // namespace mivelo::server::imports

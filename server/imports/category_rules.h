// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Category rules compiled for matching many labels: the texts folded once, the regular
// expressions compiled once, each line then tried against every rule in order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/records.h"

namespace mivelo::server::imports {

// What a rule tests, without the category it files lines under.
struct RuleTest {
    RuleMatch match = RuleMatch::Contains;
    std::string text;
    std::optional<std::int64_t> amountMinCents;  // bounds of the amount without its sign
    std::optional<std::int64_t> amountMaxCents;
};

// Why the regular expression engine refuses `pattern` (its own words), or none when it compiles
// within the memory a rule is allowed.
std::optional<std::string> regexError(std::string_view pattern);

// One line to match: the label as written and as foldLabel gives it, folded once per line.
struct RuleSubject {
    std::string_view title;
    std::string_view folded;
    std::optional<std::int64_t> absCents;  // none: the amount is not known yet
};

class CompiledRules {
public:
    // The rules in the order they are tried. A regular expression that does not compile (a rule
    // stored before the engine grew stricter) never matches.
    explicit CompiledRules(const std::vector<RuleTest>& rules);
    ~CompiledRules();
    CompiledRules(CompiledRules&&) noexcept;
    CompiledRules& operator=(CompiledRules&&) noexcept;

    // The index of the first rule that the line matches: its label by the rule's kind (plain
    // texts on the folded label, regular expressions on the label as written, without regard to
    // case) and its amount within the rule's bounds. A line whose amount is not known matches no
    // rule that has bounds.
    std::optional<std::size_t> firstMatch(const RuleSubject& line) const;

    std::size_t size() const;

private:
    struct Rule;
    struct RegexSet;
    std::vector<Rule> rules_;
    std::unique_ptr<RegexSet> set_;  // every regular expression at once, when there are several
};

}  // namespace mivelo::server::imports

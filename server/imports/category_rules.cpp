// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/category_rules.h"

#include <algorithm>

#include <re2/re2.h>
#include <re2/set.h>

#include "server/imports/statement.h"

namespace mivelo::server::imports {

namespace {

// Memory one rule's expression may take, compiled program and matching automaton together. A
// label is a short line: far less is ever needed, and a user's five hundred rules stay bounded.
constexpr std::int64_t kRuleMemory = 256 * 1024;
// The same for all of a user's expressions matched at once.
constexpr std::int64_t kSetMemory = 8 * 1024 * 1024;

RE2::Options regexOptions(std::int64_t memory) {
    RE2::Options options;  // UTF-8 patterns and labels
    options.set_case_sensitive(false);
    options.set_never_capture(true);
    options.set_log_errors(false);
    options.set_max_mem(memory);
    return options;
}

re2::StringPiece piece(std::string_view s) { return re2::StringPiece(s.data(), s.size()); }

}  // namespace

std::optional<std::string> regexError(std::string_view pattern) {
    const RE2 regex(piece(pattern), regexOptions(kRuleMemory));
    if (regex.ok()) return std::nullopt;
    return regex.error();
}

struct CompiledRules::Rule {
    RuleMatch match = RuleMatch::Contains;
    std::string folded;          // the text of a plain rule, folded as labels are
    std::unique_ptr<RE2> regex;  // the expression of a regex rule, when it compiled
    int setIndex = -1;           // its index in the set, when it is part of it
    std::optional<std::int64_t> amountMinCents;
    std::optional<std::int64_t> amountMaxCents;
};

// A label is searched for every expression in one pass rather than once per expression.
struct CompiledRules::RegexSet {
    RegexSet() : set(regexOptions(kSetMemory), RE2::UNANCHORED) {}
    RE2::Set set;
    int size = 0;
};

CompiledRules::CompiledRules(const std::vector<RuleTest>& rules) {
    rules_.reserve(rules.size());
    for (const auto& test : rules) {
        Rule rule;
        rule.match = test.match;
        rule.amountMinCents = test.amountMinCents;
        rule.amountMaxCents = test.amountMaxCents;
        if (test.match == RuleMatch::Regex) {
            auto regex = std::make_unique<RE2>(piece(test.text), regexOptions(kRuleMemory));
            if (regex->ok()) rule.regex = std::move(regex);
        } else {
            rule.folded = foldLabel(test.text);
        }
        rules_.push_back(std::move(rule));
    }
    const auto expressions = std::count_if(rules_.begin(), rules_.end(),
                                           [](const Rule& r) { return r.regex != nullptr; });
    if (expressions < 2) return;
    auto set = std::make_unique<RegexSet>();
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (!rules_[i].regex) continue;
        const int index = set->set.Add(piece(rules.at(i).text), nullptr);
        if (index < 0) continue;  // tried alone then
        rules_[i].setIndex = index;
        set->size = index + 1;
    }
    if (set->size > 0 && set->set.Compile()) {
        set_ = std::move(set);
    } else {
        for (auto& rule : rules_) rule.setIndex = -1;
    }
}

CompiledRules::~CompiledRules() = default;
CompiledRules::CompiledRules(CompiledRules&&) noexcept = default;
CompiledRules& CompiledRules::operator=(CompiledRules&&) noexcept = default;

std::size_t CompiledRules::size() const { return rules_.size(); }

std::optional<std::size_t> CompiledRules::firstMatch(const RuleSubject& line) const {
    // The set is searched once, when the first expression is reached; out of memory, each
    // expression is tried alone (its own search falls back to a slower one, never to
    // backtracking).
    enum class SetState { NotSearched, Searched, Failed };
    SetState state = SetState::NotSearched;
    std::vector<char> setHits;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& rule = rules_[i];
        if (rule.amountMinCents || rule.amountMaxCents) {
            if (!line.absCents) continue;
            if (rule.amountMinCents && *line.absCents < *rule.amountMinCents) continue;
            if (rule.amountMaxCents && *line.absCents > *rule.amountMaxCents) continue;
        }
        bool matched = false;
        switch (rule.match) {
            case RuleMatch::Contains:
                matched = !rule.folded.empty() && line.folded.find(rule.folded) != line.folded.npos;
                break;
            case RuleMatch::StartsWith:
                matched = !rule.folded.empty() && line.folded.starts_with(rule.folded);
                break;
            case RuleMatch::Equals:
                matched = !rule.folded.empty() && line.folded == rule.folded;
                break;
            case RuleMatch::Regex:
                if (!rule.regex) break;
                if (rule.setIndex >= 0 && state == SetState::NotSearched) {
                    std::vector<int> hits;
                    RE2::Set::ErrorInfo info{RE2::Set::kNoError};
                    const bool any = set_->set.Match(piece(line.title), &hits, &info);
                    if (any || info.kind == RE2::Set::kNoError) {
                        setHits.assign(static_cast<std::size_t>(set_->size), 0);
                        for (int hit : hits) setHits[static_cast<std::size_t>(hit)] = 1;
                        state = SetState::Searched;
                    } else {
                        state = SetState::Failed;
                    }
                }
                if (rule.setIndex >= 0 && state == SetState::Searched)
                    matched = setHits[static_cast<std::size_t>(rule.setIndex)] != 0;
                else
                    matched = RE2::PartialMatch(piece(line.title), *rule.regex);
                break;
        }
        if (matched) return i;
    }
    return std::nullopt;
}

}  // namespace mivelo::server::imports

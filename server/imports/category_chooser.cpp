// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/category_chooser.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "server/imports/statement.h"
#include "server/storage/storage.h"

namespace mivelo::server::imports {

namespace {

// Names that file no ordinary line: own-account transfers, and the income name that older
// accounts hold as a starter row.
bool isChoosable(const Category& c) {
    if (c.name == "Transfert bancaire") return false;
    // Only the starter row is left out: a "Revenus" category the user made stays choosable. Either
    // exclusion keeps the name out of `categories_`, so it is neither learned nor matched to a
    // bank's category, though choose() can still return "Revenus" as its fallback.
    if (c.starter && c.name == "Revenus") return false;
    return true;
}

// The order of `rules` is kept, because firstMatch() answers with an index that the constructor's
// `ruleCategories_` must share.
std::vector<RuleTest> testsOf(const std::vector<CategoryRule>& rules) {
    std::vector<RuleTest> tests;
    tests.reserve(rules.size());
    for (const auto& r : rules)
        tests.push_back(RuleTest{r.fields.match, r.fields.text, r.fields.amountMinCents,
                                 r.fields.amountMaxCents});
    return tests;
}

}  // namespace

// The suffix keeps money in and money out apart under one label: "LOYER" gives "LOYER\x01-" when
// paid and "LOYER\x01+" when received, so neither teaches the other.
std::string CategoryChooser::learnedKey(std::string_view folded, bool isIncome) {
    std::string key(folded);
    key += isIncome ? "\x01+" : "\x01-";
    return key;
}

CategoryChooser::CategoryChooser(Storage& storage, Id userId, Date today)
    : rules_(std::vector<RuleTest>{}) {
    const auto rules = storage.listRules(userId);
    rules_ = CompiledRules(testsOf(rules));
    ruleCategories_.reserve(rules.size());
    for (const auto& r : rules) ruleCategories_.push_back(r.categoryName);

    for (const auto& c : storage.listCategories(userId)) {
        std::string folded = foldLabel(c.name);
        // emplace() keeps the first entry, so of two names that fold alike the one listed first
        // gives the spelling.
        if (isChoosable(c) && !folded.empty()) categories_.emplace(std::move(folded), c.name);
    }

    // Lines keep their category's name: a name that is no category any more (deleted since) or
    // never was one ("Autre") teaches nothing.
    struct Tally {
        std::string category;
        std::int64_t count = 0;
        Date lastDate;
        Id lastId = 0;
    };
    std::unordered_map<std::string, std::vector<Tally>> tallies;
    const Date since = addYearsClamped(today, -1, today.day);
    for (const auto& use : storage.listLabelUses(userId, since)) {
        // The lookup goes through the folded name, then the tallies use `category->second`, the
        // present spelling, so lines filed under variants of one name are counted together.
        const auto category = categories_.find(foldLabel(use.categoryName));
        if (category == categories_.end()) continue;
        const std::string folded = foldLabel(use.title);
        if (folded.empty()) continue;
        auto& list = tallies[learnedKey(folded, use.isIncome)];
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Tally& t) { return t.category == category->second; });
        if (it == list.end()) {
            // The count starts at 0 because the shared addition below adds this use for new and
            // existing tallies alike.
            list.push_back(Tally{category->second, 0, use.lastDate, use.lastId});
            it = std::prev(list.end());
        }
        it->count += use.count;
        it->lastDate = std::max(it->lastDate, use.lastDate);
        it->lastId = std::max(it->lastId, use.lastId);
    }
    learned_.reserve(tallies.size());
    for (auto& [key, list] : tallies) {
        // Most used; between equals, the one used last.
        const auto best =
            std::max_element(list.begin(), list.end(), [](const Tally& a, const Tally& b) {
                // Compared in order: 5 uses beat 3 whatever their dates; at 3 against 3 the later
                // date wins, then the higher id.
                return std::tie(a.count, a.lastDate, a.lastId) <
                       std::tie(b.count, b.lastDate, b.lastId);
            });
        // `best` can be dereferenced: a key enters `tallies` only when a tally is pushed under it,
        // so no list is empty.
        learned_.emplace(key, best->category);
    }
}

// `folded` must be foldLabel(title): rules read both forms, while the learned names are found by
// the folded one alone.
std::optional<std::string> CategoryChooser::propose(std::string_view title, std::string_view folded,
                                                    std::optional<std::int64_t> absCents,
                                                    bool isIncome) const {
    if (const auto rule = rules_.firstMatch(RuleSubject{title, folded, absCents}))
        return ruleCategories_[*rule];
    // This comes after the rules because an expression runs on the title as written and may match
    // even when folding leaves nothing.
    if (folded.empty()) return std::nullopt;
    const auto it = learned_.find(learnedKey(folded, isIncome));
    if (it != learned_.end()) return it->second;
    return std::nullopt;
}

std::string CategoryChooser::choose(std::string_view title, std::int64_t cents,
                                    const std::optional<std::string>& bankCategory) const {
    // An amount of zero counts as an expense, both for the learned key and for the fallback.
    const bool isIncome = cents > 0;
    const std::string folded = foldLabel(title);
    if (auto category = propose(title, folded, cents < 0 ? -cents : cents, isIncome))
        return *category;
    if (bankCategory && !bankCategory->empty()) {
        // The bank's own wording is never returned, only the user's spelling of a category that
        // folds to the same text.
        const auto it = categories_.find(foldLabel(*bankCategory));
        if (it != categories_.end()) return it->second;
    }
    return isIncome ? kFallbackIncome : kFallbackExpense;
}

std::optional<std::string> CategoryChooser::suggest(std::string_view title,
                                                    std::int64_t cents) const {
    // The folded temporary lives until propose() returns, and the result is a string of its own,
    // so no view outlives its text.
    return propose(title, foldLabel(title), cents < 0 ? -cents : cents, cents > 0);
}

std::optional<std::string> CategoryChooser::suggestForTitle(std::string_view title,
                                                            bool isIncome) const {
    return propose(title, foldLabel(title), std::nullopt, isIncome);
}

}  // namespace mivelo::server::imports

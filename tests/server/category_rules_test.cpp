// SPDX-License-Identifier: GPL-3.0-or-later
// Category rules on labels: each kind of match, amounts, the order of the rules, and regular
// expressions that a backtracking engine would never finish.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/imports/category_rules.h"
#include "server/imports/statement.h"

namespace mivelo::server::imports {
namespace {

// Hands the rules both the title as written and its folded form, since the cases below expect text
// rules to compare folded text and expressions to search the original. The folded copy is a named
// local so that it outlives the call, whichever way RuleSubject holds it. The result is the
// position of the winning rule in the list given to CompiledRules, or nullopt.
std::optional<std::size_t> firstMatch(const CompiledRules& rules, const std::string& title,
                                      std::optional<std::int64_t> absCents) {
    const std::string folded = foldLabel(title);
    return rules.firstMatch(RuleSubject{title, folded, absCents});
}

// A bound left out stays nullopt, which sets no limit on that side. Bounds are in cents and
// compared with the absolute amount.
RuleTest rule(RuleMatch match, std::string text, std::optional<std::int64_t> min = std::nullopt,
              std::optional<std::int64_t> max = std::nullopt) {
    return RuleTest{match, std::move(text), min, max};
}

// A second expression that no label matches: with it the rules are searched as one set.
const RuleTest kNeverMatches = rule(RuleMatch::Regex, "^\\x{10FFFF}{3}$");

// One rule tried on one label. The name becomes part of the gtest test name, so it must be unique
// in the suite and hold only letters, digits and underscores.
struct MatchCase {
    const char* name;
    RuleTest rule;
    std::string title;
    // nullopt stands for a label whose amount is unknown: a rule with bounds must then fail, even
    // with a minimum of 0, while a rule without bounds can still match.
    std::optional<std::int64_t> absCents;
    bool matches;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of MatchCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class RuleMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Each case is tried alone, then with a second expression before and after it, so that the
// expressions are searched as a set: the three must agree.
TEST_P(RuleMatchTest, MatchesAloneAndAmongOtherExpressions) {
    const auto& c = GetParam();
    const CompiledRules alone({c.rule});
    const CompiledRules after({kNeverMatches, c.rule});
    const CompiledRules before({c.rule, kNeverMatches});
    // The expected index follows the place of c.rule: 0 alone, 1 once kNeverMatches stands before
    // it, 0 again when it stands after. A case that must not match expects nullopt in all three,
    // so a wrong hit on kNeverMatches would show up as well.
    const auto expected = [&](std::size_t index) {
        return c.matches ? std::optional<std::size_t>(index) : std::nullopt;
    };
    EXPECT_EQ(firstMatch(alone, c.title, c.absCents), expected(0));
    EXPECT_EQ(firstMatch(after, c.title, c.absCents), expected(1));
    EXPECT_EQ(firstMatch(before, c.title, c.absCents), expected(0));
}

// Folding drops case, accents, spaces and signs on both sides, so "Cine club" equals "CINECLUB".
// Expressions ignore case only: "élec" finds "ÉLECTRICITÉ", but "CREDIT REGIONAL" does not find
// "Crédit Régional". Bounds are inclusive: with 1000 to 5000, the amounts 1000 and 5000 pass while
// 999 and 5001 fail. A text of signs alone has nothing left to compare once folded, and must not
// count as contained in every label.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RuleMatchTest,
    ::testing::Values(
        MatchCase{"ContainsAnywhere", rule(RuleMatch::Contains, "boulangerie"),
                  "CB BOULANGERIE DU COIN 12/03", 450, true},
        MatchCase{"ContainsFoldsAccentsCaseAndSpaces", rule(RuleMatch::Contains, "Crédit Régional"),
                  "PRLV SEPA CREDIT  REGIONAL", 100, true},
        MatchCase{"ContainsFoldsTheLabelToo", rule(RuleMatch::Contains, "credit regional"),
                  "Prlv Crédit-Régional", 100, true},
        MatchCase{"ContainsMissing", rule(RuleMatch::Contains, "boucherie"),
                  "CB BOULANGERIE DU COIN", 100, false},
        MatchCase{"StartsWithAtTheStart", rule(RuleMatch::StartsWith, "cb"), "CB PRIMEUR", 100,
                  true},
        MatchCase{"StartsWithNotInside", rule(RuleMatch::StartsWith, "cb"), "PAIEMENT CB PRIMEUR",
                  100, false},
        MatchCase{"StartsWithIgnoresLeadingSigns", rule(RuleMatch::StartsWith, "Prélèvement"),
                  "*PRELEVEMENT ENERGIE", 100, true},
        MatchCase{"EqualsWholeLabel", rule(RuleMatch::Equals, "Loyer"), "LOYER", 80000, true},
        MatchCase{"EqualsIgnoresSpacing", rule(RuleMatch::Equals, "Cine club"), "CINECLUB", 1399,
                  true},
        MatchCase{"EqualsNotAPart", rule(RuleMatch::Equals, "Loyer"), "Loyer mars", 80000, false},
        MatchCase{"RegexSearchesTheLabelAsWritten", rule(RuleMatch::Regex, "^CB\\s+\\d{2}/\\d{2}"),
                  "CB 12/03 SUPERMARCHE", 100, true},
        MatchCase{"RegexIgnoresCase", rule(RuleMatch::Regex, "primeur|halles"), "CB Halles", 100,
                  true},
        MatchCase{"RegexIgnoresCaseOfAccentedLetters", rule(RuleMatch::Regex, "élec"),
                  "FACTURE ÉLECTRICITÉ", 100, true},
        MatchCase{"RegexKeepsAccents", rule(RuleMatch::Regex, "CREDIT REGIONAL"), "Crédit Régional",
                  100, false},
        MatchCase{"RegexAnchored", rule(RuleMatch::Regex, "^vir"), "PRLV VIR", 100, false},
        MatchCase{"BelowTheMinimum", rule(RuleMatch::Contains, "librairie", 1000, 5000),
                  "LIBRAIRIE", 999, false},
        MatchCase{"AtTheMinimum", rule(RuleMatch::Contains, "librairie", 1000, 5000), "LIBRAIRIE",
                  1000, true},
        MatchCase{"AtTheMaximum", rule(RuleMatch::Contains, "librairie", 1000, 5000), "LIBRAIRIE",
                  5000, true},
        MatchCase{"AboveTheMaximum", rule(RuleMatch::Contains, "librairie", 1000, 5000),
                  "LIBRAIRIE", 5001, false},
        MatchCase{"MinimumAlone", rule(RuleMatch::Contains, "librairie", 1000), "LIBRAIRIE", 900000,
                  true},
        MatchCase{"MaximumAlone", rule(RuleMatch::Regex, "librairie", std::nullopt, 1000),
                  "LIBRAIRIE", 1001, false},
        MatchCase{"BoundsWithoutAKnownAmount", rule(RuleMatch::Contains, "librairie", 0, 5000),
                  "LIBRAIRIE", std::nullopt, false},
        MatchCase{"NoBoundsWithoutAKnownAmount", rule(RuleMatch::Contains, "librairie"),
                  "LIBRAIRIE", std::nullopt, true},
        MatchCase{"TextOfSignsAloneMatchesNothing", rule(RuleMatch::Contains, "*** "),
                  "CB *** CARTE", 100, false},
        MatchCase{"InvalidExpressionMatchesNothing", rule(RuleMatch::Regex, "(carte"), "(carte",
                  100, false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(RuleOrderTest, TheFirstRuleThatMatchesWinsWhateverItsKind) {
    // Expected results are positions in this list, counted over all kinds together, so inserting
    // or moving a rule changes the numbers in the cases below.
    const CompiledRules rules({
        rule(RuleMatch::Regex, "^CB .*PRIMEUR"),      // 0
        rule(RuleMatch::Contains, "primeur", 10000),  // 1: from 100 € on
        rule(RuleMatch::Regex, "primeur|halles"),     // 2
        rule(RuleMatch::Contains, "halles"),          // 3
        rule(RuleMatch::Regex, "(broken"),            // 4: never matches
        rule(RuleMatch::StartsWith, "halles"),        // 5
    });
    struct Case {
        std::string title;
        std::int64_t cents;
        std::optional<std::size_t> expected;
    };
    // At 20000 cents "PRLV PRIMEUR BANQUE" fails rule 0, which wants CB at the start, and reaches
    // the minimum of rule 1. At 2000 it falls through to rule 2. "HALLES DRIVE" satisfies rules 2,
    // 3 and 5, and the lowest position wins although the three are of different kinds.
    const std::vector<Case> cases = {
        {"CB 12/03 PRIMEUR MARKET", 2000, 0},
        {"PRLV PRIMEUR BANQUE", 20000, 1},
        {"PRLV PRIMEUR BANQUE", 2000, 2},  // below the second rule's minimum
        {"HALLES DRIVE", 2000, 2},
        {"(broken HALLES", 2000, 2},
        {"MARCHE", 2000, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstMatch(rules, c.title, c.cents), c.expected) << c.title;
}

TEST(RuleOrderTest, NoRulesMatchNothing) {
    // The vector type is spelled out so that the argument can only be read as an empty list of
    // rules.
    const CompiledRules rules(std::vector<RuleTest>{});
    EXPECT_EQ(firstMatch(rules, "CB PRIMEUR", 100), std::nullopt);
}

// Expressions whose backtracking takes exponential time: the engine here is linear in the label,
// so each search ends (and finds no match) without any bound on time.
TEST(RuleRegexTest, PathologicalExpressionsEndOnLongLabels) {
    // The final b makes $ fail after every way of splitting the run of a's, and a backtracking
    // engine would try them all. For "^(a|aa)+$" four a's already split in 5 ways, and the count
    // grows exponentially with the length. The x's play the same part for "(x+x+)+y", as no y ever
    // comes.
    const std::string as = std::string(100'000, 'a') + "b";
    const std::string xs = std::string(50'000, 'x');
    struct Case {
        const char* pattern;
        // Refers to one of the long strings above instead of copying it, so those strings must be
        // declared before the cases and outlive them.
        const std::string& title;
    };
    const Case cases[] = {{"(a+)+$", as}, {"^(a|aa)+$", as}, {"(x+x+)+y", xs}, {"(.*a){20}$", xs}};
    for (const auto& c : cases) {
        // An expression that does not compile matches nothing either, so without this check the
        // nullopt results below could come from a refused pattern.
        EXPECT_EQ(regexError(c.pattern), std::nullopt) << c.pattern;
        const CompiledRules alone({rule(RuleMatch::Regex, c.pattern)});
        const CompiledRules inSet({rule(RuleMatch::Regex, c.pattern), kNeverMatches});
        EXPECT_EQ(firstMatch(alone, c.title, 100), std::nullopt) << c.pattern;
        EXPECT_EQ(firstMatch(inSet, c.title, 100), std::nullopt) << c.pattern;
    }
    // The same expression still finds what it should.
    const CompiledRules rules({rule(RuleMatch::Regex, "(a+)+$")});
    // Without the b, $ holds at the end of the run and the rule must match. A search that simply
    // gave up on long labels would pass every check in the loop but fail here.
    EXPECT_EQ(firstMatch(rules, std::string(100'000, 'a'), 100), std::optional<std::size_t>(0));
}

TEST(RuleRegexTest, RefusedPatternsGiveTheEnginesReason) {
    struct Case {
        const char* pattern;
        const char* reason;  // a part of the reason; "" for a pattern that compiles
    };
    // The last two patterns meet separate limits: 1001 is too high as a repetition count, while
    // 100 is accepted as a count but the expression it builds takes too much memory.
    const Case cases[] = {
        {"^CB\\s+\\d{2}/\\d{2}", ""},
        {"primeur|halles", ""},
        {"(?i)forfait\\s*mobile", ""},
        {"(carte", "missing )"},
        {"[a-", "missing ]"},
        {"(a)\\1", "invalid escape sequence"},  // back-references: not offered
        {"(?=x)", "invalid perl operator"},     // look-ahead: not offered
        {"x{1001}", "invalid repetition size"},
        // Compiles in a large memory, not in the little one rule is given.
        {"\\pL{100}", "pattern too large"},
    };
    for (const auto& c : cases) {
        const auto error = regexError(c.pattern);
        // Has to be tested before searching for the reason: an empty string is found in any text,
        // so a wrongly refused pattern would otherwise pass.
        if (*c.reason == '\0') {
            EXPECT_EQ(error, std::nullopt) << c.pattern;
        } else {
            // ASSERT and not EXPECT, because the next line dereferences the optional. A failure
            // here leaves the whole test, and the remaining patterns are not tried.
            ASSERT_TRUE(error.has_value()) << c.pattern;
            EXPECT_NE(error->find(c.reason), std::string::npos) << c.pattern << ": " << *error;
        }
    }
}

}  // namespace
}  // namespace mivelo::server::imports

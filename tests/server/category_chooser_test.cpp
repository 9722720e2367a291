// SPDX-License-Identifier: GPL-3.0-or-later
// Category rules as stored (order, quota, categories deleted, other users), and the category the
// chooser proposes: rules, then what the user chose before, then the bank's, then the fallback.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/imports/category_chooser.h"
#include "server/service/budget_service.h"
#include "server/service/rule_service.h"
#include "tests/server/support/test_storage.h"

namespace mivelo::server {
namespace {

using imports::CategoryChooser;

// Checks how category rules are stored and which category the chooser then proposes for a line,
// working on the services and storage directly. The fixture opens a database, creates two users
// with these starter categories and gives the first three more. Helpers write rules and lines
// through the services, and results are read back through the storage or through a
// CategoryChooser. Tests write their rules and lines before they build the chooser, and it gets a
// fixed day so that the twelve months it learns from do not move with the clock.
const std::vector<std::string> kStarters = {"Alimentation", "Logement", "Transport",
                                            "Abonnement",   "Virement", "Transfert bancaire"};

class RuleFixture : public ::testing::Test {
protected:
    // The three additional categories go to the first user only. Both users share the starter
    // names, so a test can give the other user a valid category name and leave ownership as the
    // only difference.
    void SetUp() override {
        storage_ = db_.open();
        user_ = storage_->createUser("u@example.com", "U", "hash", kStarters)->id;
        other_ = storage_->createUser("o@example.com", "O", "hash", kStarters)->id;
        for (const char* name : {"Loisirs", "Santé", "Vacances"}) category(user_, name);
    }
    // Closes the storage while db_ still exists.
    void TearDown() override { storage_.reset(); }

    // Creates the category, unlike categoryId, which only looks it up.
    Id category(Id user, const std::string& name) {
        Category c;
        bool created = false;
        EXPECT_EQ(BudgetService(*storage_).createCategory(user, name, 1000, &c, &created),
                  WriteStatus::Ok);
        return c.id;
    }
    Id categoryId(Id user, const std::string& name) {
        for (const auto& c : storage_->listCategories(user))
            if (c.name == name) return c.id;
        // Records a failure without leaving the function, which has a value to return; the zero
        // then stands for no category.
        ADD_FAILURE() << "no category " << name;
        return 0;
    }
    // A line filed under the user's category of that name, or only named so when `filed` is false
    // (a category deleted since, or the fallback name).
    void line(const std::string& title, const std::string& categoryName, const std::string& date,
              bool income = false, bool filed = true) {
        // The function returns void because ASSERT_EQ needs that. A failed assertion leaves this
        // helper only, not the test that called it.
        TransactionInput in;
        in.title = title;
        in.categoryName = categoryName;
        // The name is stored in either case. Without the id the line only carries a name, and the
        // chooser must not learn from it.
        if (filed) in.categoryId = categoryId(user_, categoryName);
        // The same amount on each line: the learning tests vary title, category, date and
        // direction only.
        in.amountCents = 1234;
        in.isIncome = income;
        in.date = *parseDate(date);
        ASSERT_EQ(BudgetService(*storage_).createTransaction(user_, in, 1'000'000, nullptr),
                  WriteStatus::Ok);
    }
    // Bounds are in cents, and an absent one leaves that side open.
    static CategoryRuleInput input(RuleMatch match, const std::string& text,
                                   std::optional<std::int64_t> min = std::nullopt,
                                   std::optional<std::int64_t> max = std::nullopt) {
        CategoryRuleInput in;
        in.match = match;
        in.text = text;
        in.amountMinCents = min;
        in.amountMaxCents = max;
        return in;
    }
    // Without a position the rule goes to the end of the list; 0 puts it first. The 500 is the
    // quota, well above what these tests create.
    Id rule(const CategoryRuleInput& in, const std::string& category,
            std::optional<int> position = std::nullopt) {
        Id id = 0;
        EXPECT_EQ(RuleService(*storage_).createRule(user_, in, category, position, 500, &id),
                  WriteStatus::Ok);
        return id;
    }
    // Returns the ids in list order and checks on the way that positions run 0, 1, 2 without a
    // gap, so each test of the order also tests the numbering.
    std::vector<Id> ruleOrder(Id user) {
        std::vector<Id> ids;
        const auto rules = storage_->listRules(user);
        for (std::size_t i = 0; i < rules.size(); ++i) {
            // The position read alone is the rank in the list.
            EXPECT_EQ(rules[i].position, static_cast<int>(i));
            EXPECT_EQ(storage_->getRule(user, rules[i].id)->position, static_cast<int>(i));
            ids.push_back(rules[i].id);
        }
        return ids;
    }
    // Builds a new chooser on each call, so a test can ask again after a deletion and get an
    // answer from the present state.
    CategoryChooser chooser() { return CategoryChooser(*storage_, user_, kToday); }

    // With this day the twelve months start on 2025-03-15, the date the learning test uses as its
    // edge.
    static constexpr Date kToday{2026, 3, 15};
    // Declared before storage_ so that it is destroyed after it.
    test::TestDatabase db_;
    std::unique_ptr<Storage> storage_;
    Id user_ = 0;
    Id other_ = 0;
};

class RuleStorageTest : public RuleFixture {};

TEST_F(RuleStorageTest, RulesKeepTheirFieldsAndTheirOrder) {
    // Given in lower case, the name still finds the user's "Alimentation".
    const Id a = rule(input(RuleMatch::Contains, "primeur"), "alimentation");
    const Id b = rule(input(RuleMatch::Regex, "^TRAIN", 500, 20000), "Transport");
    // Position 0 moves the two rules before it down by one, giving c, a, b.
    const Id c = rule(input(RuleMatch::Equals, "Loyer"), "Logement", 0);  // put first
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{c, a, b}));

    const auto stored = storage_->getRule(user_, b);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->fields.match, RuleMatch::Regex);
    EXPECT_EQ(stored->fields.text, "^TRAIN");
    EXPECT_EQ(stored->fields.amountMinCents, std::optional<std::int64_t>(500));
    EXPECT_EQ(stored->fields.amountMaxCents, std::optional<std::int64_t>(20000));
    EXPECT_EQ(stored->categoryName, "Transport");
    // The category is the user's, named as the user spelt it when creating it.
    EXPECT_EQ(storage_->getRule(user_, a)->categoryName, "Alimentation");

    // An edit keeps the place unless it gives one; a place past the end is the end.
    RuleService rules(*storage_);
    // No position is given, so rule a keeps its middle place while its match, text and category
    // are replaced.
    EXPECT_EQ(
        rules.updateRule(user_, a, input(RuleMatch::StartsWith, "CB"), "Loisirs", std::nullopt),
        WriteStatus::Ok);
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{c, a, b}));
    EXPECT_EQ(storage_->getRule(user_, a)->categoryName, "Loisirs");
    EXPECT_EQ(storage_->getRule(user_, a)->fields.amountMinCents, std::nullopt);
    // There are three rules, so 99 is taken as the last place: c moves from first to third.
    EXPECT_EQ(rules.updateRule(user_, c, input(RuleMatch::Equals, "Loyer"), "Logement", 99),
              WriteStatus::Ok);
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{a, b, c}));

    // Reordered: the ids listed first (a repeated one counts once), the others after them.
    EXPECT_EQ(rules.reorderRules(user_, {c, c}), WriteStatus::Ok);
    // From a, b, c the list {c, c} puts c first once; a and b follow in the order they had.
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{c, a, b}));
    EXPECT_EQ(rules.reorderRules(user_, {b, a, c}), WriteStatus::Ok);
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{b, a, c}));

    // A deletion closes the gap.
    EXPECT_TRUE(rules.deleteRule(user_, a));
    // The rule is already gone, so a second deletion reports false.
    EXPECT_FALSE(rules.deleteRule(user_, a));
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{b, c}));
}

TEST_F(RuleStorageTest, ARuleNamesOneOfTheUsersCategories) {
    Id id = 0;
    RuleService rules(*storage_);
    EXPECT_EQ(rules.createRule(user_, input(RuleMatch::Contains, "x"), "Inconnue", std::nullopt,
                               500, &id),
              WriteStatus::UnknownCategory);
    category(other_, "Jardin");  // another user's category is no category of this one
    EXPECT_EQ(
        rules.createRule(user_, input(RuleMatch::Contains, "x"), "Jardin", std::nullopt, 500, &id),
        WriteStatus::UnknownCategory);
    // Neither refused creation left a rule behind.
    EXPECT_TRUE(storage_->listRules(user_).empty());
    const Id kept = rule(input(RuleMatch::Contains, "x"), "Loisirs");
    // Only the category is wrong here, yet the new text "y" must not be stored either: an edit is
    // applied whole or not at all.
    EXPECT_EQ(
        rules.updateRule(user_, kept, input(RuleMatch::Contains, "y"), "Jardin", std::nullopt),
        WriteStatus::UnknownCategory);
    EXPECT_EQ(storage_->getRule(user_, kept)->fields.text, "x");  // unchanged
}

TEST_F(RuleStorageTest, ACategoryDeletedTakesItsRulesWithIt) {
    // Taken before the deletion, which needs the id.
    const Id vacances = categoryId(user_, "Vacances");
    rule(input(RuleMatch::Contains, "hotel"), "Vacances");
    // Stands between the two rules that will go, so it must move from position 1 to 0 when they
    // do.
    const Id kept = rule(input(RuleMatch::Contains, "train"), "Transport");
    rule(input(RuleMatch::Contains, "camping"), "Vacances");
    // The rule text is in lower case and the title in capitals, so a match shows that case does
    // not count.
    EXPECT_EQ(chooser().suggest("HOTEL DU PORT", -9000), std::optional<std::string>("Vacances"));

    ASSERT_TRUE(BudgetService(*storage_).deleteCategory(user_, vacances));
    EXPECT_EQ(ruleOrder(user_), (std::vector<Id>{kept}));
    // With its rule gone the title has no suggestion, but choose still has to name a category and
    // falls back to "Autre".
    EXPECT_EQ(chooser().suggest("HOTEL DU PORT", -9000), std::nullopt);
    EXPECT_EQ(chooser().choose("HOTEL DU PORT", -9000, std::nullopt), "Autre");
}

TEST_F(RuleStorageTest, AnotherUsersRulesBehaveAsMissing) {
    const Id mine = rule(input(RuleMatch::Contains, "primeur"), "Alimentation");
    RuleService rules(*storage_);
    EXPECT_EQ(storage_->getRule(other_, mine), std::nullopt);
    EXPECT_TRUE(storage_->listRules(other_).empty());
    // "Alimentation" exists for the other user as well, so NotFound comes from the rule's id and
    // not from the category.
    EXPECT_EQ(rules.updateRule(other_, mine, input(RuleMatch::Contains, "x"), "Alimentation",
                               std::nullopt),
              WriteStatus::NotFound);
    EXPECT_FALSE(rules.deleteRule(other_, mine));
    // An id that is not the user's own refuses the whole reordering.
    EXPECT_EQ(rules.reorderRules(other_, {mine}), WriteStatus::NotFound);
    // Guards the line after it, which reads the rule without checking.
    ASSERT_TRUE(storage_->getRule(user_, mine).has_value());
    EXPECT_EQ(storage_->getRule(user_, mine)->fields.text, "primeur");
    // Nor do they file the other user's lines.
    EXPECT_EQ(CategoryChooser(*storage_, other_, kToday).choose("PRIMEUR", -100, std::nullopt),
              "Autre");
}

TEST_F(RuleStorageTest, TheQuotaHoldsAtItsExactLimit) {
    RuleService rules(*storage_);
    Id id = 0;
    // Three rules under a limit of three: the last one must still pass, and the fourth is the
    // first refused.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rules.createRule(user_, input(RuleMatch::Contains, "r" + std::to_string(i)),
                                   "Loisirs", std::nullopt, 3, &id),
                  WriteStatus::Ok);
    EXPECT_EQ(
        rules.createRule(user_, input(RuleMatch::Contains, "r3"), "Loisirs", std::nullopt, 3, &id),
        WriteStatus::QuotaReached);
    EXPECT_EQ(storage_->listRules(user_).size(), 3u);
    // Another user's quota is their own.
    EXPECT_EQ(rules.createRule(other_, input(RuleMatch::Contains, "r"), "Alimentation",
                               std::nullopt, 3, &id),
              WriteStatus::Ok);
    // Removing any one rule frees a place, so the creation refused above now succeeds.
    ASSERT_TRUE(rules.deleteRule(user_, storage_->listRules(user_).front().id));
    EXPECT_EQ(
        rules.createRule(user_, input(RuleMatch::Contains, "r3"), "Loisirs", std::nullopt, 3, &id),
        WriteStatus::Ok);
}

class CategoryChooserTest : public RuleFixture {};

// Twelve months back from 2026-03-15 is 2025-03-15, that day included.
TEST_F(CategoryChooserTest, LearnsTheCategoryUsedMostOftenInTheLastTwelveMonths) {
    // Inside the twelve months this title has two Alimentation lines against one Loisirs. If the
    // three lines of 2025-03-14 counted, Loisirs would win by four to two.
    line("Boulangerie Martin", "Alimentation", "2025-06-01");
    // The capitals and the double space must not make this a different title.
    line("BOULANGERIE  MARTIN", "Alimentation", "2026-01-10");  // folds the same
    line("Boulangerie Martin", "Loisirs", "2026-03-01");
    for (int i = 0; i < 3; ++i) line("Boulangerie Martin", "Loisirs", "2025-03-14");  // too old
    line("TRAIN", "Transport", "2025-03-15");  // the first day counted
    // One line each for two categories is a tie, and the more recent line decides: Alimentation,
    // in September.
    line("Cinéma", "Loisirs", "2025-05-01");
    line("CINEMA", "Alimentation", "2025-09-01");  // as often, and later
    // The only line with this title is too old, so nothing is learned for it.
    line("Cadeau", "Loisirs", "2024-12-24");
    line("Remboursement", "Santé", "2026-02-01", true);  // an income teaches incomes only
    // These would win by three to one over Loisirs, until their category is deleted below.
    for (int i = 0; i < 3; ++i)
        line("Club de sport", "Vacances", "2026-01-0" + std::to_string(i + 1));
    line("Club de sport", "Loisirs", "2025-12-01");
    // Two lines named "Autre" without a category id count for nothing, so the single older Santé
    // line wins.
    line("Divers", "Autre", "2026-01-01", false, false);
    line("Divers", "Autre", "2026-01-02", false, false);
    line("Divers", "Santé", "2025-11-01");
    // The category of three of the club's lines is deleted: its name on them teaches nothing.
    ASSERT_TRUE(BudgetService(*storage_).deleteCategory(user_, categoryId(user_, "Vacances")));

    // Built after the deletion, so it learns from what is left.
    const auto chosen = chooser();
    struct Case {
        const char* title;
        std::int64_t cents;
        std::optional<std::string> expected;
    };
    // An absent expected value means that nothing was learned for that title in that direction;
    // REMBOURSEMENT shows both directions of one title.
    const Case cases[] = {
        {"boulangerie martin", -450, "Alimentation"},
        {"TRAIN", -5000, "Transport"},
        {"Cinéma", -1200, "Alimentation"},
        {"Cadeau", -3000, std::nullopt},
        {"REMBOURSEMENT", 2500, "Santé"},
        {"REMBOURSEMENT", -2500, std::nullopt},
        {"Club de sport", -3000, "Loisirs"},
        {"Divers", -100, "Santé"},
        {"Boulangerie", -450, std::nullopt},  // a part of a label is not the label
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen.suggest(c.title, c.cents), c.expected) << c.title << " " << c.cents;
        // With no bank category, choose gives the suggestion when there is one, and otherwise
        // "Revenus" for a positive amount and "Autre" for a negative one.
        EXPECT_EQ(chosen.choose(c.title, c.cents, std::nullopt),
                  c.expected.value_or(c.cents > 0 ? "Revenus" : "Autre"))
            << c.title << " " << c.cents;
    }
}

TEST_F(CategoryChooserTest, RulesFirstThenLearnedThenTheBanksCategoryThenTheFallback) {
    // Three lines teach Loisirs for this exact title, so the rule added below has something to
    // beat.
    for (int i = 0; i < 3; ++i) line("CB PRIMEUR", "Loisirs", "2026-02-0" + std::to_string(i + 1));
    line("TRAIN", "Transport", "2026-02-01");
    rule(input(RuleMatch::Contains, "primeur"), "Alimentation");
    // Bounds of 10.00 to 50.00, compared with the amount without its sign.
    rule(input(RuleMatch::Contains, "librairie", 1000, 5000), "Loisirs");
    // Anchored at the start and closed by a space, so the prefix must be a whole word at the head
    // of the title.
    rule(input(RuleMatch::Regex, "^(PRLV|PRELEVEMENT) "), "Abonnement");

    const auto chosen = chooser();
    struct Case {
        const char* title;
        std::int64_t cents;
        // The category the bank gives; absent and empty lead to the same result.
        std::optional<std::string> bank;
        std::string expected;
    };
    // Each row adds one level of the order. A bank category counts only when it folds to one of
    // the user's own, and the reply then uses the user's spelling: "SANTE" gives "Santé". The
    // category for transfers is refused although the user has it, and an unusable one falls back
    // by sign, as "Restaurants" does for Salaire.
    const Case cases[] = {
        {"CB PRIMEUR", -2000, "Loisirs", "Alimentation"},  // the rule beats the learned
        {"TRAIN", -5000, "Loisirs", "Transport"},          // the learned beats the bank's
        {"LIBRAIRIE EU", -2000, std::nullopt, "Loisirs"},  // the bound on the amount unsigned
        {"LIBRAIRIE EU", 2000, std::nullopt, "Loisirs"},   // an income too
        {"LIBRAIRIE EU", -9000, std::nullopt, "Autre"},    // beyond the bound
        {"PRLV FORFAIT MOBILE", -1999, std::nullopt, "Abonnement"},
        {"Pharmacie", -1200, "SANTE", "Santé"},  // folded, spelt as the user does
        {"Pharmacie", -1200, "alimentation", "Alimentation"},
        {"Pharmacie", -1200, "Restaurants", "Autre"},         // not one of the user's
        {"Pharmacie", -1200, "Transfert bancaire", "Autre"},  // files no ordinary line
        {"Pharmacie", -1200, "", "Autre"},
        {"Salaire", 250000, std::nullopt, "Revenus"},
        {"Salaire", 250000, "Restaurants", "Revenus"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosen.choose(c.title, c.cents, c.bank), c.expected) << c.title << " " << c.cents;
    // A suggestion knows no bank category.
    EXPECT_EQ(chosen.suggest("Pharmacie", -1200), std::nullopt);
    // The rule goes before the learned category here as well, as it does in choose.
    EXPECT_EQ(chosen.suggest("CB PRIMEUR", -2000), std::optional<std::string>("Alimentation"));
}

TEST_F(CategoryChooserTest, WithoutAnAmountRulesBoundByOneAreLeftOut) {
    // The bounded rule is put first, so it wins whenever its bound can be tested and holds.
    rule(input(RuleMatch::Contains, "librairie", 1000, 5000), "Loisirs");
    rule(input(RuleMatch::Contains, "librairie"), "Alimentation");
    const auto chosen = chooser();
    // With no amount to compare, the first rule is passed over although its text matches, and the
    // second one answers.
    EXPECT_EQ(chosen.suggestForTitle("LIBRAIRIE", false),
              std::optional<std::string>("Alimentation"));
    // 2000 lies between 1000 and 5000, so the first rule applies.
    EXPECT_EQ(chosen.suggest("LIBRAIRIE", -2000), std::optional<std::string>("Loisirs"));
    // 6000 is over the upper bound, so the search goes on to the second rule instead of ending
    // without a category.
    EXPECT_EQ(chosen.suggest("LIBRAIRIE", -6000), std::optional<std::string>("Alimentation"));
}

}  // namespace
}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
// Budgets per category as stored, on the storage the suites run on: their fields, the months a
// written one takes from the others in one write, the quota, categories deleted, other users, and
// a database of before budgets upgraded.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <pqxx/pqxx>

#include "server/service/budget_plan_service.h"
#include "server/service/budget_service.h"
#include "server/storage/sqlite/sqlite_connection.h"
#include "tests/server/support/test_storage.h"

namespace mivelo::server {
namespace {

BudgetInput input(Id category, std::int64_t cents, const char* start, const char* end = nullptr,
                  bool rollover = false) {
    BudgetInput in;
    in.categoryId = category;
    in.amountCents = cents;
    in.rollover = rollover;
    in.startMonth = *parseMonth(start);
    if (end) in.endMonth = *parseMonth(end);
    return in;
}

class BudgetStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage_ = db_.open();
        user_ =
            storage_->createUser("u@example.com", "U", "hash", {"Alimentation", "Logement"})->id;
        other_ = storage_->createUser("o@example.com", "O", "hash", {"Alimentation"})->id;
        food_ = categoryId(user_, "Alimentation");
        rent_ = categoryId(user_, "Logement");
    }
    void TearDown() override { storage_.reset(); }

    Id categoryId(Id user, const std::string& name) {
        for (const auto& c : storage_->listCategories(user))
            if (c.name == name) return c.id;
        Category c;
        bool created = false;
        EXPECT_EQ(BudgetService(*storage_).createCategory(user, name, 1000, &c, &created),
                  WriteStatus::Ok);
        return c.id;
    }
    Id create(const BudgetInput& in, Id user = 0) {
        Id id = 0;
        EXPECT_EQ(BudgetPlanService(*storage_).createBudget(user ? user : user_, in, 500, &id),
                  WriteStatus::Ok);
        return id;
    }
    // "<category> <start>..<end> <cents>" of each of the user's budgets, in the storage's order.
    std::vector<std::string> budgets(Id user = 0) {
        std::vector<std::string> out;
        for (const auto& b : storage_->listBudgets(user ? user : user_)) {
            EXPECT_EQ(b.userId, user ? user : user_);
            out.push_back(b.categoryName + " " + formatMonth(b.fields.startMonth) + ".." +
                          (b.fields.endMonth ? formatMonth(*b.fields.endMonth) : "") + " " +
                          std::to_string(b.fields.amountCents) + (b.fields.rollover ? " R" : ""));
        }
        return out;
    }

    test::TestDatabase db_;
    std::unique_ptr<Storage> storage_;
    Id user_ = 0, other_ = 0, food_ = 0, rent_ = 0;
};

TEST_F(BudgetStorageTest, BudgetsKeepTheirFieldsAndTakeTheirMonthsFromTheOthers) {
    const Id january = create(input(food_, 30000, "2027-01"));
    const auto stored = storage_->getBudget(user_, january);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->fields.categoryId, food_);
    EXPECT_EQ(stored->categoryName, "Alimentation");
    EXPECT_EQ(stored->fields.amountCents, 30000);
    EXPECT_FALSE(stored->fields.rollover);
    EXPECT_EQ(stored->fields.startMonth, (Month{2027, 1}));
    EXPECT_EQ(stored->fields.endMonth, std::nullopt);

    // 300 € from January, then 400 € from March: January and February stay at 300 €.
    const Id march = create(input(food_, 40000, "2027-03", nullptr, true));
    create(input(rent_, 90000, "2026-12", "2027-01"));
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2027-01..2027-02 30000",
                                                   "Alimentation 2027-03.. 40000 R",
                                                   "Logement 2026-12..2027-01 90000"}));

    // Written over April and May, March's budget is split in two; the other category is left be.
    BudgetPlanService service(*storage_);
    ASSERT_EQ(service.updateBudget(user_, january, input(food_, 25000, "2027-04", "2027-05"), 500),
              WriteStatus::Ok);
    EXPECT_EQ(budgets(),
              (std::vector<std::string>{
                  "Alimentation 2027-03..2027-03 40000 R", "Alimentation 2027-04..2027-05 25000",
                  "Alimentation 2027-06.. 40000 R", "Logement 2026-12..2027-01 90000"}));
    EXPECT_EQ(storage_->getBudget(user_, march)->fields.endMonth, (Month{2027, 3}));

    // Moved to another category, it takes its months there: Logement's budget loses December
    // and starts in January; Alimentation's April and May are left without a budget.
    ASSERT_EQ(service.updateBudget(user_, january, input(rent_, 95000, "2026-11", "2026-12"), 500),
              WriteStatus::Ok);
    EXPECT_EQ(budgets(),
              (std::vector<std::string>{
                  "Alimentation 2027-03..2027-03 40000 R", "Alimentation 2027-06.. 40000 R",
                  "Logement 2026-11..2026-12 95000", "Logement 2027-01..2027-01 90000"}));

    EXPECT_TRUE(service.deleteBudget(user_, march));
    EXPECT_FALSE(service.deleteBudget(user_, march));
    EXPECT_EQ(storage_->getBudget(user_, march), std::nullopt);
    EXPECT_EQ(service.updateBudget(user_, march, input(food_, 100, "2027-01"), 500),
              WriteStatus::NotFound);
}

TEST_F(BudgetStorageTest, AnEndInDecemberMovesTheNextBudgetToJanuary) {
    create(input(food_, 30000, "2026-10"));
    create(input(food_, 20000, "2026-06", "2026-12"));
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2026-06..2026-12 20000",
                                                   "Alimentation 2027-01.. 30000"}));
    create(input(food_, 10000, "2027-01"));  // same start: replaces
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2026-06..2026-12 20000",
                                                   "Alimentation 2027-01.. 10000"}));
}

TEST_F(BudgetStorageTest, ABudgetNamesOneOfTheUsersCategories) {
    BudgetPlanService service(*storage_);
    Id id = 0;
    EXPECT_EQ(service.createBudget(user_, input(999999, 100, "2027-01"), 500, &id),
              WriteStatus::UnknownCategory);
    const Id foreign = categoryId(other_, "Alimentation");
    EXPECT_EQ(service.createBudget(user_, input(foreign, 100, "2027-01"), 500, &id),
              WriteStatus::UnknownCategory);
    const Id kept = create(input(food_, 100, "2027-01"));
    EXPECT_EQ(service.updateBudget(user_, kept, input(foreign, 200, "2027-01"), 500),
              WriteStatus::UnknownCategory);
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2027-01.. 100"}));
    EXPECT_TRUE(storage_->listBudgets(other_).empty());
}

TEST_F(BudgetStorageTest, AnotherUsersBudgetsBehaveAsMissing) {
    const Id mine = create(input(food_, 30000, "2027-01"));
    const Id theirs = create(input(categoryId(other_, "Alimentation"), 5000, "2027-01"), other_);
    BudgetPlanService service(*storage_);
    EXPECT_EQ(storage_->getBudget(other_, mine), std::nullopt);
    EXPECT_EQ(service.updateBudget(other_, mine,
                                   input(categoryId(other_, "Alimentation"), 1, "2027-01"), 500),
              WriteStatus::NotFound);
    EXPECT_FALSE(service.deleteBudget(other_, mine));
    // Nor does a write of theirs take months from this user's budgets of the same name.
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2027-01.. 30000"}));
    EXPECT_EQ(budgets(other_), (std::vector<std::string>{"Alimentation 2027-01.. 5000"}));
    EXPECT_NE(mine, theirs);
}

TEST_F(BudgetStorageTest, ACategoryDeletedTakesItsBudgetsWithIt) {
    const Id vacances = categoryId(user_, "Vacances");
    create(input(vacances, 50000, "2027-07", "2027-08"));
    create(input(vacances, 10000, "2027-09"));
    create(input(food_, 30000, "2027-01"));
    ASSERT_TRUE(BudgetService(*storage_).deleteCategory(user_, vacances));
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2027-01.. 30000"}));
    // The quota counts what is left.
    Id id = 0;
    EXPECT_EQ(BudgetPlanService(*storage_).createBudget(user_, input(rent_, 1, "2027-01"), 2, &id),
              WriteStatus::Ok);
}

TEST_F(BudgetStorageTest, TheQuotaHoldsAtItsExactLimitSplitsIncluded) {
    BudgetPlanService service(*storage_);
    Id id = 0;
    ASSERT_EQ(service.createBudget(user_, input(food_, 100, "2027-01"), 3, &id), WriteStatus::Ok);
    ASSERT_EQ(service.createBudget(user_, input(food_, 200, "2027-06"), 3, &id), WriteStatus::Ok);
    const Id last = id;
    ASSERT_EQ(service.createBudget(user_, input(rent_, 300, "2027-01"), 3, &id), WriteStatus::Ok);
    const auto full = budgets();
    EXPECT_EQ(service.createBudget(user_, input(rent_, 400, "2028-01"), 3, &id),
              WriteStatus::QuotaReached);
    // A split would make four: refused, and nothing of it was written.
    EXPECT_EQ(service.createBudget(user_, input(food_, 150, "2027-02", "2027-03"), 3, &id),
              WriteStatus::QuotaReached);
    EXPECT_EQ(service.updateBudget(user_, last, input(rent_, 150, "2027-02", "2027-03"), 3),
              WriteStatus::QuotaReached);
    EXPECT_EQ(budgets(), full);
    // A creation that replaces one, or an edit that adds no row, stays possible at the limit.
    EXPECT_EQ(service.createBudget(user_, input(food_, 250, "2027-06"), 3, &id), WriteStatus::Ok);
    EXPECT_EQ(service.updateBudget(user_, id, input(food_, 260, "2027-05"), 3), WriteStatus::Ok);
    EXPECT_EQ(budgets(),
              (std::vector<std::string>{"Alimentation 2027-01..2027-04 100",
                                        "Alimentation 2027-05.. 260", "Logement 2027-01.. 300"}));
    // Another user's quota is their own.
    EXPECT_EQ(service.createBudget(other_, input(categoryId(other_, "Alimentation"), 1, "2027-01"),
                                   3, &id),
              WriteStatus::Ok);
}

// Writers on one category at once take turns: each reads the budgets as the one before left them.
// Whatever their order, the months from January on stay covered, each by one budget.
TEST_F(BudgetStorageTest, ConcurrentWritesOnOneCategoryLeaveEachMonthOneBudget) {
    create(input(food_, 100, "2027-01"));
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            Id id = 0;
            const std::string start = "2027-0" + std::to_string(i + 2);  // February to September
            const char* end = i % 3 == 0 ? "2027-12" : nullptr;
            EXPECT_EQ(BudgetPlanService(*storage_).createBudget(
                          user_, input(food_, 1000 + i, start.c_str(), end), 500, &id),
                      WriteStatus::Ok);
        });
    for (auto& t : writers) t.join();
    const auto stored = storage_->listBudgets(user_);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().fields.startMonth, (Month{2027, 1}));
    EXPECT_EQ(stored.back().fields.endMonth, std::nullopt);
    for (std::size_t i = 0; i + 1 < stored.size(); ++i) {
        ASSERT_TRUE(stored[i].fields.endMonth.has_value()) << i;
        EXPECT_EQ(addMonths(*stored[i].fields.endMonth, 1), stored[i + 1].fields.startMonth) << i;
    }
}

// Budgets are in no list tagged with the data version: writing one leaves the tags of the lists
// the client holds (its 50 000 lines among them) good.
TEST_F(BudgetStorageTest, BudgetWritesLeaveTheDataVersion) {
    const auto before = storage_->dataVersion(user_);
    const Id id = create(input(food_, 100, "2027-01"));
    create(input(food_, 200, "2027-03", "2027-04"));
    ASSERT_TRUE(BudgetPlanService(*storage_).deleteBudget(user_, id));
    EXPECT_EQ(storage_->dataVersion(user_), before);
}

// A database of the schema before budgets, with its users and categories, gains them at start.
TEST_F(BudgetStorageTest, ADatabaseOfBeforeBudgetsGainsThem) {
    storage_.reset();
    if (db_.isSqlite()) {
        sqlite::Connection c(db_.sqlitePath());
        c.exec("DROP TABLE budgets");
        c.exec("PRAGMA user_version = 6");
    } else {
        pqxx::connection c(db_.uri());
        pqxx::work w(c);
        w.exec("DROP TABLE budgets");
        w.exec("DELETE FROM schema_migrations WHERE version = 6");
        w.commit();
    }
    storage_ = db_.open();
    EXPECT_TRUE(storage_->listBudgets(user_).empty());
    create(input(food_, 30000, "2027-01"));
    create(input(food_, 40000, "2027-03"));
    EXPECT_EQ(budgets(), (std::vector<std::string>{"Alimentation 2027-01..2027-02 30000",
                                                   "Alimentation 2027-03.. 40000"}));
    ASSERT_TRUE(BudgetService(*storage_).deleteCategory(user_, food_));
    EXPECT_TRUE(storage_->listBudgets(user_).empty());
}

}  // namespace
}  // namespace mivelo::server

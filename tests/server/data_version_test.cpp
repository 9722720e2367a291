// SPDX-License-Identifier: GPL-3.0-or-later
// The version of each user's data that list replies are tagged with: every write that changes what
// a list shows moves it on, whoever makes the write, and another user's writes leave it alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "server/jobs/clock.h"
#include "server/jobs/recurring_job.h"
#include "server/service/budget_service.h"
#include "server/storage/sqlite/sqlite_connection.h"
#include "server/storage/sqlite/sqlite_storage.h"

namespace mivelo::server {
namespace {

namespace fs = std::filesystem;

// A test may move the day, but nowSeconds stays fixed and does not follow it.
class DayClock final : public Clock {
public:
    Date day{2025, 6, 10};
    Date today() const override { return day; }
    std::int64_t nowSeconds() const override { return 1'750'000'000; }
};

class DataVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mivelo-version-XXXXXX").string();
        // mkdtemp writes the final name into the string itself. dir_ is set only after it
        // succeeds, because TearDown deletes whatever dir_ names, and gtest runs TearDown even
        // when SetUp fails.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        storage_ = std::make_unique<sqlite::SqliteStorage>(path());
        user_ = storage_->createUser("a@example.com", "A", "hash", {"Logement"})->id;
        other_ = storage_->createUser("b@example.com", "B", "hash", {"Logement"})->id;
        BudgetService budget(*storage_);
        ASSERT_EQ(budget.createBankAccount(user_, {"Courant", "Banque", std::nullopt, 1000}, 10,
                                           &account_),
                  WriteStatus::Ok);
        ASSERT_EQ(
            budget.createBankAccount(user_, {"Livret", "Banque", std::nullopt, 0}, 10, &savings_),
            WriteStatus::Ok);
        ASSERT_EQ(budget.createTransaction(user_, line("Courses"), 100, &line_), WriteStatus::Ok);
        // Has to come after the accounts, since addItem links the item to account_, which is 0
        // until then.
        item_ = addItem(Date{2025, 7, 1});
    }
    void TearDown() override {
        // The storage goes first, so that it no longer has the database in use when its directory
        // is removed.
        storage_.reset();
        fs::remove_all(dir_);
    }
    std::string path() const { return (dir_ / "db.sqlite3").string(); }

public:
    // Everything but the title is fixed, so the "edited line" write differs from the stored line
    // by its title alone. The members from here on are public because the writes below reach them
    // through a DataVersionTest reference, and a derived test class has no protected access
    // through its base type.
    static TransactionInput line(const std::string& title) {
        TransactionInput in;
        in.title = title;
        in.categoryName = "Autre";
        in.amountCents = 1250;
        in.date = Date{2025, 6, 1};
        return in;
    }
    Id addItem(Date nextRun) {
        RecurringInput in;
        in.title = "Loyer";
        in.categoryName = "Autre";
        in.amountCents = 70000;
        in.frequency = "monthly";
        // Taken from the date so that schedule and first run agree: 1 July 2025 gives day 1.
        in.dayOfMonth = nextRun.day;
        in.firstRun = in.nextRun = nextRun;
        in.bankAccountId = account_;
        in.isActive = true;
        Id id = 0;
        // EXPECT is needed here: the ASSERT macros return without a value, which does not compile
        // in a function returning an Id.
        EXPECT_EQ(BudgetService(*storage_).createRecurring(user_, in, 100, &id), WriteStatus::Ok);
        return id;
    }

    fs::path dir_;
    std::unique_ptr<sqlite::SqliteStorage> storage_;
    Id user_ = 0, other_ = 0, account_ = 0, savings_ = 0, line_ = 0, item_ = 0;
};

TEST_F(DataVersionTest, EveryWriteToWhatTheListsShowMovesItOnForItsUserAlone) {
    struct Write {
        const char* name;
        std::function<void(DataVersionTest&, BudgetService&)> run;
    };
    // The writes run in this order on one database, so each sees what the earlier ones left.
    // Deletions of the line, the item and the savings account stand last because the edits and the
    // transfer still need them.
    const std::vector<Write> writes = {
        {"new line",
         [](auto& t, auto& b) {
             EXPECT_EQ(b.createTransaction(t.user_, line("Pain"), 100, nullptr), WriteStatus::Ok);
         }},
        {"edited line",
         [](auto& t, auto& b) {
             EXPECT_EQ(b.updateTransaction(t.user_, t.line_, line("Marché")), WriteStatus::Ok);
         }},
        {"new category",
         [](auto& t, auto& b) {
             Category c;
             bool created = false;
             EXPECT_EQ(b.createCategory(t.user_, "Sport", 100, &c, &created), WriteStatus::Ok);
         }},
        {"deleted category",
         [](auto& t, auto& b) {
             // Deletes whichever category is listed first. The list must not be empty for front(),
             // and the write before this one has just added a category.
             EXPECT_TRUE(b.deleteCategory(t.user_, t.storage_->listCategories(t.user_).front().id));
         }},
        {"edited account",
         [](auto& t, auto& b) {
             EXPECT_EQ(
                 b.updateBankAccount(t.user_, t.account_, {"Joint", "Banque", std::nullopt, 5}),
                 WriteStatus::Ok);
         }},
        {"transfer",
         [](auto& t, auto& b) {
             TransferInput in{t.account_,    t.savings_,      5000, Date{2025, 6, 2}, std::nullopt,
                              "Vers livret", "Depuis courant"};
             Transfer created;
             EXPECT_EQ(b.createTransfer(t.user_, in, 100, &created), WriteStatus::Ok);
         }},
        {"edited recurring item",
         [](auto& t, auto& b) {
             auto item = t.storage_->getRecurring(t.user_, t.item_);
             // Leaves only this lambda, not the test. The loop then goes on and also reports that
             // the version did not move.
             ASSERT_TRUE(item.has_value());
             RecurringInput in = item->fields;
             // A real change, from 70000 to 70100 cents, sent back with the version read along
             // with the fields.
             in.amountCents += 100;
             EXPECT_EQ(b.updateRecurring(t.user_, t.item_, in, item->version), WriteStatus::Ok);
         }},
        {"deleted recurring item",
         [](auto& t, auto& b) { EXPECT_TRUE(b.deleteRecurring(t.user_, t.item_)); }},
        {"deleted line",
         [](auto& t, auto& b) { EXPECT_TRUE(b.deleteTransaction(t.user_, t.line_)); }},
        {"deleted account",
         [](auto& t, auto& b) { EXPECT_TRUE(b.deleteBankAccount(t.user_, t.savings_)); }},
    };
    BudgetService budget(*storage_);
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        // Both versions are read again before each write, so a write that fails to move the
        // version cannot hide behind the one before it.
        const auto before = storage_->dataVersion(user_);
        const auto otherBefore = storage_->dataVersion(other_);
        write.run(*this, budget);
        // Only growth is required, not a step of exactly one, so a write is free to move the
        // version several times.
        EXPECT_GT(storage_->dataVersion(user_), before);
        EXPECT_EQ(storage_->dataVersion(other_), otherBefore);
    }
}

TEST_F(DataVersionTest, ReadsAndFailedWritesLeaveItAsItWas) {
    const auto before = storage_->dataVersion(user_);
    storage_->listTransactions(user_);
    storage_->listBankAccounts(user_, Date{2025, 6, 10});
    BudgetService budget(*storage_);
    // The limit passed is 1 and SetUp has already stored "Courses", so a second line is refused.
    EXPECT_EQ(budget.createTransaction(user_, line("Trop"), 1, nullptr), WriteStatus::QuotaReached);
    EXPECT_FALSE(budget.deleteTransaction(other_, line_));  // not theirs
    EXPECT_EQ(storage_->dataVersion(user_), before);
}

TEST_F(DataVersionTest, TheRecurringJobsBookingMovesItOn) {
    DayClock clock;
    // The item's next run is this very day, so exactly one booking is due. On the clock's default
    // day, 10 June, it would still lie ahead.
    clock.day = Date{2025, 7, 1};
    const auto before = storage_->dataVersion(user_);
    RecurringJob job(*storage_, clock);
    ASSERT_EQ(job.runOnce(), 1u);
    EXPECT_GT(storage_->dataVersion(user_), before);
}

TEST_F(DataVersionTest, AWriteOnAnotherConnectionMovesItOn) {
    const auto before = storage_->dataVersion(user_);
    {
        // Writes to the same file without going through storage_, so a count kept only in the
        // storage object's own methods would miss it. The block closes this connection before the
        // version is read again.
        sqlite::Connection other(path());
        other.prepare("UPDATE transactions SET title = 'Ailleurs' WHERE id = ?")
            .bind(1, line_)
            .run();
    }
    EXPECT_GT(storage_->dataVersion(user_), before);
    // Shows that the update did reach the line, and that storage_ reads the new title and not an
    // older copy.
    EXPECT_EQ(storage_->getTransaction(user_, line_)->fields.title, "Ailleurs");
}

}  // namespace
}  // namespace mivelo::server

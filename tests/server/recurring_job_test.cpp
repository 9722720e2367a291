// The recurring job against a real SQLite file, with the clock set by the test.

#include <gtest/gtest.h>

#include <filesystem>

#include "server/jobs/clock.h"
#include "server/jobs/recurring_job.h"
#include "server/storage/sqlite/sqlite_storage.h"

namespace mivelo::server {
namespace {

namespace fs = std::filesystem;

class FixedClock final : public Clock {
public:
    Date day;
    Date today() const override { return day; }
    std::int64_t nowSeconds() const override { return 1'700'000'000; }
};

class RecurringJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mivelo-job-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        storage_ = std::make_unique<sqlite::SqliteStorage>((dir_ / "db.sqlite3").string());
        user_ = storage_->createUser("a@example.com", "A", "hash", {"Logement"})->id;
        category_ = storage_->listCategories(user_).front().id;
        account_ = storage_->createBankAccount(user_, {"Courant", "Banque", std::nullopt, 100000}).id;
    }
    void TearDown() override {
        storage_.reset();
        fs::remove_all(dir_);
    }

    Id addItem(const char* frequency, int day, const char* nextRun, std::optional<const char*> end, bool active = true) {
        RecurringInput in;
        in.title = "Loyer";
        in.categoryId = category_;
        in.categoryName = "Autre";
        in.amountCents = 70000;
        in.frequency = frequency;
        in.dayOfMonth = day;
        in.firstRun = in.nextRun = *parseDate(nextRun);
        if (end) in.endDate = parseDate(*end);
        in.bankAccountId = account_;
        in.isActive = active;
        Id id = 0;
        EXPECT_EQ(storage_->createRecurring(user_, in, &id), WriteStatus::Ok);
        return id;
    }

    std::vector<std::string> linesOf(Id item) {
        std::vector<std::string> dates;
        for (const auto& t : storage_->listTransactions(user_))
            if (t.recurringId == item) dates.insert(dates.begin(), formatDate(t.fields.date));  // oldest first
        return dates;
    }

    fs::path dir_;
    std::unique_ptr<sqlite::SqliteStorage> storage_;
    FixedClock clock_;
    Id user_ = 0, category_ = 0, account_ = 0;
};

TEST_F(RecurringJobTest, CatchesUpAfterDowntimeThenStopsAtTheEndDate) {
    const Id item = addItem("monthly", 31, "2025-01-31", "2025-03-31");
    clock_.day = *parseDate("2025-05-20");  // the server was down since January
    RecurringJob job(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), 3u);
    EXPECT_EQ(linesOf(item), (std::vector<std::string>{"2025-01-31", "2025-02-28", "2025-03-31"}));
    const auto stored = storage_->getRecurring(user_, item);
    EXPECT_EQ(formatDate(stored->fields.nextRun), "2025-04-30");
    // Generated lines carry the item's category and account, and count in the balance.
    const auto line = storage_->listTransactions(user_).front();
    EXPECT_EQ(line.fields.categoryName, "Logement");
    EXPECT_EQ(line.fields.bankAccountId, account_);
    EXPECT_EQ(storage_->getBankAccount(user_, account_)->balanceCents, 100000 - 3 * 70000);
    clock_.day = *parseDate("2025-09-01");
    EXPECT_EQ(job.runOnce(), 0u);  // past its end: nothing more
}

TEST_F(RecurringJobTest, RunningTwiceWritesNothingTwice) {
    const Id item = addItem("weekly", 1, "2025-03-03", std::nullopt);
    clock_.day = *parseDate("2025-03-17");
    RecurringJob job(*storage_, clock_);
    RecurringJob secondInstance(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), 3u);
    EXPECT_EQ(secondInstance.runOnce(), 0u);
    EXPECT_EQ(linesOf(item).size(), 3u);

    // A second worker that read the item before the first moved it on writes nothing.
    const auto stale = storage_->getRecurring(user_, item);
    clock_.day = *parseDate("2025-03-24");
    EXPECT_EQ(job.runOnce(), 1u);
    EXPECT_FALSE(storage_->applyOccurrences(*stale, {*parseDate("2025-03-24")}, *parseDate("2025-03-31")).has_value());
    EXPECT_EQ(linesOf(item), (std::vector<std::string>{"2025-03-03", "2025-03-10", "2025-03-17", "2025-03-24"}));
}

TEST_F(RecurringJobTest, SuspendedItemsWait) {
    const Id item = addItem("monthly", 1, "2025-01-01", std::nullopt, false);
    clock_.day = *parseDate("2025-04-01");
    RecurringJob job(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), 0u);
    EXPECT_TRUE(linesOf(item).empty());
}

TEST_F(RecurringJobTest, RunNowWritesTodayOnceAndMovesTheScheduleOn) {
    const Id item = addItem("monthly", 10, "2025-06-10", std::nullopt);
    clock_.day = *parseDate("2025-06-10");
    RecurringJob job(*storage_, clock_);
    const auto first = job.runNow(user_, item);
    const auto again = job.runNow(user_, item);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, again);  // today's line already exists
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, item)->fields.nextRun), "2025-07-10");
    EXPECT_EQ(job.runOnce(), 0u);  // the job does not write today's line a second time
    EXPECT_EQ(linesOf(item), (std::vector<std::string>{"2025-06-10"}));

    // Not yet due: today's line is added and the schedule is left alone.
    const Id later = addItem("monthly", 25, "2025-06-25", std::nullopt);
    ASSERT_TRUE(job.runNow(user_, later).has_value());
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, later)->fields.nextRun), "2025-06-25");
    EXPECT_EQ(linesOf(later), (std::vector<std::string>{"2025-06-10"}));

    EXPECT_FALSE(job.runNow(user_ + 1, item).has_value());  // another user's item
}

}  // namespace
}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
// The recurring job against a real database (the storage the suites run on), with the clock set by
// the test.

#include <gtest/gtest.h>

#include <filesystem>

#include "server/jobs/clock.h"
#include "server/jobs/recurring_job.h"
#include "server/service/budget_service.h"
#include "tests/server/support/test_storage.h"

namespace mivelo::server {
namespace {

namespace fs = std::filesystem;

// Drives the recurring job with a date the test chooses and checks the lines it books, the next
// run it leaves behind and the outcome it reports. The fixture opens a storage and creates one
// user with a category and a bank account, and items are then added through BudgetService. A test
// sets the clock's day before it runs a job, then reads the result back through the storage.
// Several tests hold on to an item read earlier while something else changes it, to check that a
// stale copy books nothing.
class FixedClock final : public Clock {
public:
    // Set this before running a job. A job that is already built sees later changes, which lets
    // one test move the date between two runs of the same job.
    Date day;
    Date today() const override { return day; }
    // Does not follow day, so moving the date leaves this instant where it is.
    std::int64_t nowSeconds() const override { return 1'700'000'000; }
};

class RecurringJobTest : public ::testing::Test {
protected:
    // The order matters: the category and the account both need the user's id. A failed assertion
    // here keeps the test body from running with an account id of 0.
    void SetUp() override {
        storage_ = db_.open();
        user_ = storage_->createUser("a@example.com", "A", "hash", {"Logement"})->id;
        category_ = storage_->listCategories(user_).front().id;
        ASSERT_EQ(BudgetService(*storage_).createBankAccount(
                      user_, {"Courant", "Banque", std::nullopt, 100000}, 10, &account_),
                  WriteStatus::Ok);
    }
    void TearDown() override { storage_.reset(); }

    // The nextRun argument also becomes the first run, so the schedule starts on that very date.
    // Dates must be valid literals, because the parsed result is dereferenced unchecked.
    Id addItem(const char* frequency, int day, const char* nextRun, std::optional<const char*> end,
               bool active = true) {
        RecurringInput in;
        in.title = "Loyer";
        in.categoryId = category_;
        // Deliberately not the name of the category behind categoryId. The catch-up test expects
        // "Logement" on the generated line, so the name has to come from the category itself.
        in.categoryName = "Autre";
        in.amountCents = 70000;
        in.frequency = frequency;
        in.dayOfMonth = day;
        in.firstRun = in.nextRun = *parseDate(nextRun);
        if (end) in.endDate = parseDate(*end);
        in.bankAccountId = account_;
        in.isActive = active;
        Id id = 0;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns an Id.
        EXPECT_EQ(BudgetService(*storage_).createRecurring(user_, in, 100, &id), WriteStatus::Ok);
        return id;
    }

    // Inserting at the front reverses the storage's order, so the result is oldest first as long
    // as listTransactions gives the newest first. Filtering on the item keeps lines of other items
    // in the same test out of the count.
    std::vector<std::string> linesOf(Id item) {
        std::vector<std::string> dates;
        for (const auto& t : storage_->listTransactions(user_))
            if (t.recurringId == item)
                dates.insert(dates.begin(), formatDate(t.fields.date));  // oldest first
        return dates;
    }

    // Declared before storage_ so that it is destroyed after it.
    test::TestDatabase db_;
    std::unique_ptr<Storage> storage_;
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
    // Day 31 is cut to the length of the month without being lost: 28 February is followed by 31
    // March, then 30 April. The next run moves on even though that date lies past the end date.
    EXPECT_EQ(formatDate(stored->fields.nextRun), "2025-04-30");
    // Generated lines carry the item's category and account, and count in the balance.
    const auto line = storage_->listTransactions(user_).front();
    EXPECT_EQ(line.fields.categoryName, "Logement");
    EXPECT_EQ(line.fields.bankAccountId, account_);
    // Three lines of 70000 against an opening 100000 leave -110000 cents: generated lines count as
    // spending, and the balance may go below zero.
    EXPECT_EQ(storage_->getBankAccount(user_, account_, clock_.day)->balanceCents,
              100000 - 3 * 70000);
    clock_.day = *parseDate("2025-09-01");
    EXPECT_EQ(job.runOnce(), 0u);  // past its end: nothing more
}

TEST_F(RecurringJobTest, RunningTwiceWritesNothingTwice) {
    const Id item = addItem("weekly", 1, "2025-03-03", std::nullopt);
    clock_.day = *parseDate("2025-03-17");
    RecurringJob job(*storage_, clock_);
    // A separate object shares nothing in memory with the first job, so its zero has to come from
    // what the storage recorded.
    RecurringJob secondInstance(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), 3u);
    EXPECT_EQ(secondInstance.runOnce(), 0u);
    EXPECT_EQ(linesOf(item).size(), 3u);

    // A second worker that read the item before the first moved it on writes nothing.
    const auto stale = storage_->getRecurring(user_, item);
    clock_.day = *parseDate("2025-03-24");
    EXPECT_EQ(job.runOnce(), 1u);
    // This is what the stale read would lead to: book 24 March and move on to 31 March. The job
    // has just done exactly that, so applying it again must report Changed and leave a single line
    // for the 24th.
    const OccurrencePlan late{{*parseDate("2025-03-24")}, *parseDate("2025-03-31"), std::nullopt};
    EXPECT_EQ(BudgetService(*storage_).applyOccurrences(*stale, late, 1000).outcome,
              ApplyOutcome::Changed);
    EXPECT_EQ(linesOf(item),
              (std::vector<std::string>{"2025-03-03", "2025-03-10", "2025-03-17", "2025-03-24"}));
}

TEST_F(RecurringJobTest, SuspendedItemsWait) {
    // Four dates, from 1 January to 1 April, would be due by the clock's day, so the zero comes
    // from the inactive flag and not from the schedule.
    const Id item = addItem("monthly", 1, "2025-01-01", std::nullopt, false);
    clock_.day = *parseDate("2025-04-01");
    RecurringJob job(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), 0u);
    EXPECT_TRUE(linesOf(item).empty());
}

TEST_F(RecurringJobTest, RunNowWritesTodayOnceAndMovesTheScheduleOn) {
    // Due on the clock's own day, so the line written on request also stands for the scheduled one
    // and the next run moves to July.
    const Id item = addItem("monthly", 10, "2025-06-10", std::nullopt);
    clock_.day = *parseDate("2025-06-10");
    RecurringJob job(*storage_, clock_);
    const auto first = job.runNow(user_, item);
    const auto again = job.runNow(user_, item);
    ASSERT_EQ(first.status, RecurringJob::RunNowStatus::Done);
    EXPECT_EQ(first.lineId, again.lineId);  // today's line already exists
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, item)->fields.nextRun), "2025-07-10");
    EXPECT_EQ(job.runOnce(), 0u);  // the job does not write today's line a second time
    EXPECT_EQ(linesOf(item), (std::vector<std::string>{"2025-06-10"}));

    // Not yet due: today's line is added and the schedule is left alone.
    const Id later = addItem("monthly", 25, "2025-06-25", std::nullopt);
    ASSERT_EQ(job.runNow(user_, later).status, RecurringJob::RunNowStatus::Done);
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, later)->fields.nextRun), "2025-06-25");
    EXPECT_EQ(linesOf(later), (std::vector<std::string>{"2025-06-10"}));

    EXPECT_EQ(job.runNow(user_ + 1, item).status,
              RecurringJob::RunNowStatus::NotFound);  // another user's item
}

TEST_F(RecurringJobTest, ASuspensionOrAnEditThatCameFirstWinsOverAStaleRead) {
    // Each case reads the item as the job does, writes to it as a request would, then lets the
    // stale read try to book.
    struct Case {
        const char* name;
        bool active;
        int day;
    };
    // The second case leaves the next run and the active flag as the stale copy has them and
    // changes the day alone. A check that compared just those two fields would let the stale plan
    // through.
    const Case cases[] = {{"suspended", false, 1},
                          {"edited, same next run and still active", true, 15}};
    clock_.day = *parseDate("2025-04-01");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Id item = addItem("monthly", 1, "2025-03-01", std::nullopt);
        const auto stale = storage_->getRecurring(user_, item);
        RecurringInput changed = stale->fields;
        changed.isActive = c.active;
        changed.dayOfMonth = c.day;
        ASSERT_EQ(BudgetService(*storage_).updateRecurring(user_, item, changed, stale->version),
                  WriteStatus::Ok);
        // Computed as if the edit had not happened: on 1 April a monthly item from 1 March has two
        // dates due, then 1 May next.
        const OccurrencePlan plan{{*parseDate("2025-03-01"), *parseDate("2025-04-01")},
                                  *parseDate("2025-05-01"),
                                  std::nullopt};
        EXPECT_EQ(BudgetService(*storage_).applyOccurrences(*stale, plan, 1000).outcome,
                  ApplyOutcome::Changed);
        EXPECT_TRUE(linesOf(item).empty());
        EXPECT_EQ(formatDate(storage_->getRecurring(user_, item)->fields.nextRun), "2025-03-01");
        // A writer that read the old version is told the item changed.
        EXPECT_EQ(BudgetService(*storage_).updateRecurring(user_, item, changed, stale->version),
                  WriteStatus::Changed);
    }
}

TEST_F(RecurringJobTest, ADeletedGeneratedLineStaysDeletedWhenTheNextRunMovesBack) {
    const Id item = addItem("monthly", 5, "2025-01-05", std::nullopt);
    clock_.day = *parseDate("2025-03-10");
    RecurringJob job(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), 3u);
    for (const auto& t : storage_->listTransactions(user_))
        if (formatDate(t.fields.date) == "2025-02-05") {
            ASSERT_TRUE(BudgetService(*storage_).deleteTransaction(user_, t.id));
        }
    // The schedule is set back to January (storage takes it as given).
    auto stored = storage_->getRecurring(user_, item);
    RecurringInput back = stored->fields;
    back.nextRun = *parseDate("2025-01-05");
    ASSERT_EQ(BudgetService(*storage_).updateRecurring(user_, item, back, stored->version),
              WriteStatus::Ok);
    // The job passes over 5 January, 5 February and 5 March again. Two of those lines still exist
    // and the deleted one is not made again, so nothing is counted although the next run advances
    // to April.
    EXPECT_EQ(job.runOnce(), 0u);
    EXPECT_EQ(linesOf(item), (std::vector<std::string>{"2025-01-05", "2025-03-05"}));
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, item)->fields.nextRun), "2025-04-05");
}

TEST_F(RecurringJobTest, CatchUpBooksABoundedNumberPerPassAndGoesOnAtTheNextPass) {
    const Id item = addItem("weekly", 1, "2000-01-03", std::nullopt);
    clock_.day = *parseDate("2025-01-06");
    // Both ends are Mondays 9135 days apart, so 9135 / 7 = 1305 weeks, plus one for the starting
    // date, gives 1306 lines.
    const std::size_t expected =
        static_cast<std::size_t>((toDayNumber(clock_.day) - toDayNumber(Date{2000, 1, 3})) / 7 + 1);
    RecurringJob job(*storage_, clock_);
    EXPECT_EQ(job.runOnce(), RecurringJob::kMaxOccurrencesPerPass);
    std::size_t total = RecurringJob::kMaxOccurrencesPerPass;
    // Stops after ten more passes so that a job making no progress fails instead of looping
    // forever. With the first pass that makes eleven, so the limit per pass must be at least 119
    // to reach 1306.
    for (int pass = 0; pass < 10 && total < expected; ++pass) total += job.runOnce();
    EXPECT_EQ(total, expected);
    EXPECT_EQ(linesOf(item).size(), expected);
    EXPECT_EQ(linesOf(item).back(), "2025-01-06");
    EXPECT_EQ(job.runOnce(), 0u);
}

TEST_F(RecurringJobTest, RunNowOnAnOverdueItemCatchesUpFirst) {
    const Id item = addItem("monthly", 10, "2025-03-10", std::nullopt);
    clock_.day = *parseDate("2025-06-15");
    RecurringJob job(*storage_, clock_);
    const auto run = job.runNow(user_, item);
    ASSERT_EQ(run.status, RecurringJob::RunNowStatus::Done);
    EXPECT_EQ(linesOf(item), (std::vector<std::string>{"2025-03-10", "2025-04-10", "2025-05-10",
                                                       "2025-06-10", "2025-06-15"}));
    // The id returned is that of today's line, not of the last overdue one caught up on the way.
    EXPECT_EQ(formatDate(storage_->getTransaction(user_, run.lineId)->fields.date), "2025-06-15");
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, item)->fields.nextRun), "2025-07-10");
    EXPECT_EQ(job.runOnce(), 0u);

    // Asked again after the user deleted today's line: the user asks for it, so it is made again;
    // the scheduled lines stay as they are.
    ASSERT_TRUE(BudgetService(*storage_).deleteTransaction(user_, run.lineId));
    // Unlike a scheduled date, whose deleted line the job leaves deleted, an explicit request
    // writes today's line again. The count returns to five and the four scheduled lines are not
    // doubled.
    const auto again = job.runNow(user_, item);
    ASSERT_EQ(again.status, RecurringJob::RunNowStatus::Done);
    ASSERT_TRUE(storage_->getTransaction(user_, again.lineId).has_value());
    EXPECT_EQ(linesOf(item).size(), 5u);
    EXPECT_EQ(linesOf(item).back(), "2025-06-15");
}

TEST_F(RecurringJobTest, RunNowIsRefusedForASuspendedOrEndedItem) {
    clock_.day = *parseDate("2025-06-15");
    RecurringJob job(*storage_, clock_);
    EXPECT_EQ(job.runNow(user_, addItem("monthly", 10, "2025-07-10", std::nullopt, false)).status,
              RecurringJob::RunNowStatus::Suspended);
    // The end date is the day before the clock's day. An occurrence overdue since 10 May does not
    // make the request acceptable.
    EXPECT_EQ(job.runNow(user_, addItem("monthly", 10, "2025-05-10", "2025-06-14")).status,
              RecurringJob::RunNowStatus::Ended);
    EXPECT_EQ(job.runNow(user_, addItem("monthly", 15, "2025-06-15", "2025-06-15")).status,
              RecurringJob::RunNowStatus::Done);  // the end date itself still runs
}

TEST_F(RecurringJobTest, TheJobWritesNoLinePastTheUsersLimit) {
    const Id item = addItem("monthly", 1, "2025-01-01", std::nullopt);
    clock_.day = *parseDate("2025-04-01");
    // The third argument caps the user's lines. The item's catch-up is all or nothing: three of
    // the four dates would fit, yet none is written and the next run stays put, so a later run
    // with more room can still book them all.
    RecurringJob limited(*storage_, clock_, 3);
    EXPECT_EQ(limited.runOnce(), 0u);  // four lines would pass three
    EXPECT_TRUE(linesOf(item).empty());
    EXPECT_EQ(formatDate(storage_->getRecurring(user_, item)->fields.nextRun), "2025-01-01");
    // Four lines under a limit of four are accepted, so the limit itself may be reached.
    RecurringJob roomy(*storage_, clock_, 4);
    EXPECT_EQ(roomy.runOnce(), 4u);
}

// "Today" around midnight: 22:30 UTC on 31 March 2025 is already 1 April in Paris (UTC+2), still
// 31 March in UTC and in New York.
TEST_F(RecurringJobTest, TodayIsTheConfiguredZonesDate) {
    const std::int64_t instant = toDayNumber(Date{2025, 3, 31}) * 86400 + 22 * 3600 + 30 * 60;
    struct Case {
        const char* zone;
        const char* today;
        // Also tells whether the zone has already reached 1 April, which decides the outcome
        // expected from the item that ends on 31 March.
        std::size_t booked;
    };
    const Case cases[] = {{"Europe/Paris", "2025-04-01", 1},
                          {"UTC", "2025-03-31", 0},
                          {"America/New_York", "2025-03-31", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // The instant is the same for all zones, so a difference in the date can come from the
        // zone conversion alone.
        const SystemClock clock(TimeZone::named(c.zone), [instant] { return instant; });
        EXPECT_EQ(formatDate(clock.today()), c.today);
        const Id due = addItem("monthly", 1, "2025-04-01", std::nullopt);
        RecurringJob job(*storage_, clock);
        EXPECT_EQ(job.runOnce(), c.booked);
        // "Générer maintenant" dates its line today in that zone, and refuses an item that ended on
        // 31 March only once that day is over there.
        const Id ending = addItem("monthly", 31, "2025-03-31", "2025-03-31");
        // This item is added after runOnce, so its own due date does not disturb the count checked
        // above.
        const auto run = job.runNow(user_, ending);
        if (c.booked == 1) {
            EXPECT_EQ(run.status, RecurringJob::RunNowStatus::Ended);
        } else {
            ASSERT_EQ(run.status, RecurringJob::RunNowStatus::Done);
            EXPECT_EQ(formatDate(storage_->getTransaction(user_, run.lineId)->fields.date),
                      "2025-03-31");
        }
        // The zones share one user and storage. An item left over from Paris could still be due on
        // 31 March and be counted in the UTC pass, which expects zero.
        ASSERT_TRUE(BudgetService(*storage_).deleteRecurring(user_, due));
        ASSERT_TRUE(BudgetService(*storage_).deleteRecurring(user_, ending));
    }
}

}  // namespace
}  // namespace mivelo::server

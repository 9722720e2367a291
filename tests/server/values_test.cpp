// Dates, amounts and the recurrence arithmetic.

#include <gtest/gtest.h>

#include "server/common/date.h"
#include "server/common/money.h"
#include "server/jobs/recurrence.h"

namespace mivelo::server {
namespace {

Date d(const char* text) { return parseDate(text).value(); }

TEST(DateTest, ParsesOnlyRealCalendarDates) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"2025-03-07", true},  {"2024-02-29", true},  {"2000-02-29", true},  {"2025-12-31", true},
        {"2025-02-29", false}, {"1900-02-29", false}, {"2025-04-31", false}, {"2025-13-01", false},
        {"2025-00-10", false}, {"2025-01-00", false}, {"2025-1-07", false},  {"2025-03-07T00:00", false},
        {"", false},           {"abcd-ef-gh", false}, {"1899-12-31", false}, {"+025-03-07", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(formatDate(Date{2005, 1, 1}), "2005-01-01");
}

TEST(DateTest, DayArithmeticCrossesMonthsAndLeapYears) {
    EXPECT_EQ(addDays(d("2024-02-28"), 1), d("2024-02-29"));
    EXPECT_EQ(addDays(d("2025-12-29"), 7), d("2026-01-05"));
    EXPECT_EQ(addMonthsClamped(d("2025-01-31"), 1, 31), d("2025-02-28"));
    EXPECT_EQ(addMonthsClamped(d("2024-01-31"), 1, 31), d("2024-02-29"));
    EXPECT_EQ(addMonthsClamped(d("2025-02-28"), 1, 31), d("2025-03-31"));  // the item's day, not the last date's
    EXPECT_EQ(addMonthsClamped(d("2025-12-15"), 1, 15), d("2026-01-15"));
    EXPECT_EQ(addYearsClamped(d("2024-02-29"), 1), d("2025-02-28"));
    EXPECT_EQ(fromDayNumber(toDayNumber(d("2031-07-19"))), d("2031-07-19"));
}

TEST(MoneyTest, RoundsToTheCentHalvesAwayFromZero) {
    struct Case {
        double amount;
        std::int64_t cents;
    };
    const Case cases[] = {{12.5, 1250}, {0.125, 13},   {1.005, 101},   {2.675, 268},      {-0.125, -13},
                          {0.004, 0},   {0.005, 1},    {19.99, 1999},  {1e9, 100000000000}, {-12.345, -1235},
                          {0.1 + 0.2, 30}};
    for (const auto& c : cases) EXPECT_EQ(amountToCents(c.amount), c.cents) << c.amount;
    EXPECT_FALSE(amountToCents(1e9 + 1.0).has_value());
    EXPECT_FALSE(amountToCents(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(amountToCents(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_DOUBLE_EQ(centsToAmount(1235), 12.35);
}

TEST(RecurrenceTest, PlansEveryDueOccurrenceAndStopsAtTheEndDate) {
    struct Case {
        const char* frequency;
        int day;
        const char* nextRun;
        const char* endDate;  // "" for none
        const char* today;
        std::vector<const char*> occurrences;
        const char* newNextRun;
    };
    const Case cases[] = {
        // day 31 through short months, leap year included
        {"monthly", 31, "2024-01-31", "", "2024-04-30", {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"}, "2024-05-31"},
        // not yet due
        {"monthly", 5, "2025-06-05", "", "2025-06-04", {}, "2025-06-05"},
        // due today counts
        {"weekly", 1, "2025-06-04", "", "2025-06-04", {"2025-06-04"}, "2025-06-11"},
        // the end date stops the catch-up; an occurrence on the end date still counts
        {"weekly", 1, "2025-01-01", "2025-01-15", "2025-03-01", {"2025-01-01", "2025-01-08", "2025-01-15"}, "2025-01-22"},
        {"monthly", 10, "2025-01-10", "2025-03-09", "2025-06-01", {"2025-01-10", "2025-02-10"}, "2025-03-10"},
        {"yearly", 29, "2024-02-29", "", "2026-03-01", {"2024-02-29", "2025-02-28", "2026-02-28"}, "2027-02-28"},
    };
    for (const auto& c : cases) {
        std::optional<Date> end;
        if (*c.endDate) end = d(c.endDate);
        const auto plan = planDueOccurrences(c.frequency, c.day, d(c.nextRun), end, d(c.today), 500);
        std::vector<std::string> got;
        for (const auto& o : plan.occurrences) got.push_back(formatDate(o));
        std::vector<std::string> want(c.occurrences.begin(), c.occurrences.end());
        EXPECT_EQ(got, want) << c.frequency << " " << c.nextRun;
        EXPECT_EQ(formatDate(plan.newNextRun), c.newNextRun) << c.frequency << " " << c.nextRun;
    }
}

TEST(RecurrenceTest, CatchUpIsBoundedPerPass) {
    const auto plan = planDueOccurrences("weekly", 1, d("1990-01-01"), std::nullopt, d("2025-01-01"), 500);
    EXPECT_EQ(plan.occurrences.size(), 500u);
    EXPECT_EQ(plan.newNextRun, addDays(d("1990-01-01"), 500 * 7));
}

}  // namespace
}  // namespace mivelo::server

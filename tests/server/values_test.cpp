// SPDX-License-Identifier: GPL-3.0-or-later
// Dates, amounts and the recurrence arithmetic.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "server/common/private_temp.h"
#include "server/common/date.h"
#include "server/common/money.h"
#include "server/common/text.h"
#include "server/common/time_zone.h"
#include "server/jobs/recurrence.h"

namespace mivelo::server {
namespace {

// Checks the server's value handling against expected results: calendar dates and their steps,
// amounts turned into cents, recurrence planning, characters refused in one-line text, UTC offsets
// of named zones, and the folder that stands in for TMPDIR. The table-driven tests loop over a
// local Case array and stream the row into the failure message, so a broken row can be told from
// its neighbours. This helper turns their literals into dates; value() throws when a text does not
// parse, so a mistyped literal fails the test instead of passing as a date. The last test changes
// the process environment and the disk.
Date d(const char* text) { return parseDate(text).value(); }

TEST(DateTest, ParsesOnlyRealCalendarDates) {
    struct Case {
        const char* text;
        bool valid;
    };
    // 2000 is a leap year because 400 divides it, 1900 is not because only 100 does. 1899-12-31 is
    // a real day, so its refusal pins a lower limit on the year. "+025-03-07" has the right length
    // and catches a number reader that accepts signs.
    const Case cases[] = {
        {"2025-03-07", true},  {"2024-02-29", true},  {"2000-02-29", true},
        {"2025-12-31", true},  {"2025-02-29", false}, {"1900-02-29", false},
        {"2025-04-31", false}, {"2025-13-01", false}, {"2025-00-10", false},
        {"2025-01-00", false}, {"2025-1-07", false},  {"2025-03-07T00:00", false},
        {"", false},           {"abcd-ef-gh", false}, {"1899-12-31", false},
        {"+025-03-07", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(formatDate(Date{2005, 1, 1}), "2005-01-01");
}

// The clamped steps take the wanted day apart from the date: the result has that day, or the last
// of the month when the month is shorter. Day 31 from 31 January gives 28 February, and from there
// 31 March again.
TEST(DateTest, DayArithmeticCrossesMonthsAndLeapYears) {
    EXPECT_EQ(addDays(d("2024-02-28"), 1), d("2024-02-29"));
    EXPECT_EQ(addDays(d("2025-12-29"), 7), d("2026-01-05"));
    EXPECT_EQ(addMonthsClamped(d("2025-01-31"), 1, 31), d("2025-02-28"));
    EXPECT_EQ(addMonthsClamped(d("2024-01-31"), 1, 31), d("2024-02-29"));
    EXPECT_EQ(addMonthsClamped(d("2025-02-28"), 1, 31),
              d("2025-03-31"));  // the item's day, not the last date's
    EXPECT_EQ(addMonthsClamped(d("2025-12-15"), 1, 15), d("2026-01-15"));
    EXPECT_EQ(addYearsClamped(d("2024-02-29"), 1, 29), d("2025-02-28"));
    // The stored date already says 28; only the wanted day 29 passed beside it brings back 29
    // February in the leap year 2028.
    EXPECT_EQ(addYearsClamped(d("2027-02-28"), 1, 29), d("2028-02-29"));
    EXPECT_EQ(fromDayNumber(toDayNumber(d("2031-07-19"))), d("2031-07-19"));
}

TEST(MoneyTest, RoundsToTheCentHalvesAwayFromZero) {
    struct Case {
        double amount;
        std::int64_t cents;
    };
    // 1.005 has no exact double and lies just below its decimal form, so multiplying by 100 and
    // rounding would give 100. The expected 101 holds the conversion to the decimal as written.
    // Likewise 0.1 + 0.2 is slightly above 0.3 and must still give 30.
    const Case cases[] = {{12.5, 1250},        {0.125, 13},      {1.005, 101},   {2.675, 268},
                          {-0.125, -13},       {0.004, 0},       {0.005, 1},     {19.99, 1999},
                          {1e9, 100000000000}, {-12.345, -1235}, {0.1 + 0.2, 30}};
    for (const auto& c : cases) EXPECT_EQ(amountToCents(c.amount), c.cents) << c.amount;
    // One billion is accepted in the table above and one more is not, so the limit includes its
    // own value. NaN needs its own check because every ordering comparison with it is false.
    EXPECT_FALSE(amountToCents(1e9 + 1.0).has_value());
    EXPECT_FALSE(amountToCents(std::numeric_limits<double>::infinity()).has_value());
    EXPECT_FALSE(amountToCents(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_DOUBLE_EQ(centsToAmount(1235), 12.35);
}

TEST(RecurrenceTest, PlansEveryDueOccurrenceAndStopsAtTheEndDate) {
    struct Case {
        const char* frequency;
        // Wanted day of the month, which outlives short months. The weekly rows pass 1 although
        // their dates fall on other days: their steps are plain sevens.
        int day;
        const char* nextRun;
        const char* endDate;  // "" for none
        const char* today;
        std::vector<const char*> occurrences;
        // First date not booked, from which the next pass starts. It moves past the end date too:
        // with an end on 15 January, the weekly row books 1, 8 and 15 and leaves 22.
        const char* newNextRun;
    };
    const Case cases[] = {
        // day 31 through short months, leap year included
        {"monthly",
         31,
         "2024-01-31",
         "",
         "2024-04-30",
         {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30"},
         "2024-05-31"},
        // not yet due
        {"monthly", 5, "2025-06-05", "", "2025-06-04", {}, "2025-06-05"},
        // due today counts
        {"weekly", 1, "2025-06-04", "", "2025-06-04", {"2025-06-04"}, "2025-06-11"},
        // the end date stops the catch-up; an occurrence on the end date still counts
        {"weekly",
         1,
         "2025-01-01",
         "2025-01-15",
         "2025-03-01",
         {"2025-01-01", "2025-01-08", "2025-01-15"},
         "2025-01-22"},
        {"monthly",
         10,
         "2025-01-10",
         "2025-03-09",
         "2025-06-01",
         {"2025-01-10", "2025-02-10"},
         "2025-03-10"},
        // 29 February: the 28th in common years, the 29th again in leap years
        {"yearly",
         29,
         "2024-02-29",
         "",
         "2028-03-01",
         {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"},
         "2029-02-28"},
        // a yearly item whose stored day does not match its date keeps its date's day
        {"yearly", 1, "2025-05-10", "", "2026-06-01", {"2025-05-10", "2026-05-10"}, "2027-05-10"},
    };
    for (const auto& c : cases) {
        std::optional<Date> end;
        // An empty text means no end date and must not reach d(), which would throw on it.
        if (*c.endDate) end = d(c.endDate);
        const auto plan =
            planDueOccurrences(c.frequency, c.day, d(c.nextRun), end, d(c.today), 500);
        // Compared as text, so that a mismatch prints readable dates.
        std::vector<std::string> got;
        for (const auto& o : plan.occurrences) got.push_back(formatDate(o));
        std::vector<std::string> want(c.occurrences.begin(), c.occurrences.end());
        EXPECT_EQ(got, want) << c.frequency << " " << c.nextRun;
        EXPECT_EQ(formatDate(plan.newNextRun), c.newNextRun) << c.frequency << " " << c.nextRun;
    }
}

// Some 1,800 weeks are due, but the cap is 500. The booked dates are weeks 0 to 499 after the
// start, so the next run is week 500, 3,500 days on: the following pass neither skips nor repeats
// a date.
TEST(RecurrenceTest, CatchUpIsBoundedPerPass) {
    const auto plan =
        planDueOccurrences("weekly", 1, d("1990-01-01"), std::nullopt, d("2025-01-01"), 500);
    EXPECT_EQ(plan.occurrences.size(), 500u);
    EXPECT_EQ(plan.newNextRun, addDays(d("1990-01-01"), 500 * 7));
}

// An item active after the update gets the first run day that is not before today: weekly from 3
// March with today the 20th passes 10 and 17 and lands on 24. Today itself counts. A suspended
// item keeps the date sent.
TEST(RecurrenceTest, AnUpdateNeverBooksTheDatesThatPassed) {
    struct Case {
        const char* name;
        const char* frequency;
        int storedDay;
        const char* storedNextRun;
        bool storedActive;
        int sentDay;
        const char* sentNextRun;
        bool sentActive;
        const char* today;
        const char* nextRun;  // stored after the update
        int day;
    };
    const Case cases[] = {
        // suspended on 15 January with next run 1 February, reactivated on 10 April
        {"reactivated", "monthly", 1, "2025-02-01", false, 1, "2025-02-01", true, "2025-04-10",
         "2025-05-01", 1},
        {"reactivated on a run day", "monthly", 1, "2025-02-01", false, 1, "2025-02-01", true,
         "2025-04-01", "2025-04-01", 1},
        {"reactivated weekly", "weekly", 1, "2025-03-03", false, 1, "2025-03-03", true,
         "2025-03-20", "2025-03-24", 1},
        {"edited while active", "monthly", 31, "2025-01-31", true, 31, "2025-01-31", true,
         "2025-03-01", "2025-03-31", 31},
        {"suspension keeps the date sent", "monthly", 1, "2025-02-01", true, 1, "2025-02-01", false,
         "2025-04-10", "2025-02-01", 1},
        {"future next run kept", "monthly", 1, "2025-02-01", false, 20, "2025-06-20", true,
         "2025-04-10", "2025-06-20", 20},
        // the client sends 28 for a 29 February item whose next run falls in a common year
        {"yearly 29 February kept", "yearly", 29, "2027-02-28", true, 28, "2027-02-28", true,
         "2026-06-01", "2027-02-28", 29},
        {"yearly 29 February reactivated", "yearly", 29, "2025-02-28", false, 28, "2025-02-28",
         true, "2027-06-01", "2028-02-29", 29},
        {"yearly moved by the user", "yearly", 29, "2027-02-28", true, 10, "2027-03-10", true,
         "2026-06-01", "2027-03-10", 10},
    };
    for (const auto& c : cases) {
        RecurringItem stored;
        stored.fields.frequency = c.frequency;
        stored.fields.dayOfMonth = c.storedDay;
        stored.fields.nextRun = d(c.storedNextRun);
        stored.fields.isActive = c.storedActive;
        // The update starts as a copy of the stored fields, so a row differs from the stored item
        // only in what it sets below.
        RecurringInput sent = stored.fields;
        sent.dayOfMonth = c.sentDay;
        sent.firstRun = sent.nextRun = d(c.sentNextRun);
        sent.isActive = c.sentActive;
        const auto got = scheduleOnUpdate(stored, sent, d(c.today));
        EXPECT_EQ(formatDate(got.nextRun), c.nextRun) << c.name;
        // The day can differ from the one sent: 28 sent for a stored 29 on 28 February keeps 29,
        // while 10 sent with 10 March is a real move and replaces it.
        EXPECT_EQ(got.dayOfMonth, c.day) << c.name;
        EXPECT_EQ(got.isActive, c.sentActive) << c.name;
    }
}

TEST(TextTest, OneLineTextRefusesControlAndDirectionCharacters) {
    struct Case {
        // A std::string rather than a char pointer, because one row holds a zero byte: a pointer
        // would end there and leave the harmless "a".
        std::string text;
        bool refused;
    };
    // Hebrew letters and the right-to-left mark pass; embeddings, overrides and isolates do not.
    // The check must look at whole characters: the apostrophe of the first row contains the bytes
    // 80 and 99 in UTF-8, which as single values would fall in the control range of U+0085.
    const Case cases[] = {
        {"Loyer d’été – 2025 €", false},
        {"Épargne (vacances)", false},
        {"שכר דירה", false},
        {"a\u200Fb", false},
        {std::string("a\0b", 3), true},
        {"a\nb", true},
        {"a\rb", true},
        {"a\tb", true},
        {"a\x7f", true},
        {"a\u0085b", true},
        {"a\u2028b", true},
        {"a\u2029b", true},
        {"abc\u202Etxt.exe", true},
        {"\u202Aa", true},
        {"\u2066a\u2069", true},
    };
    for (const auto& c : cases) EXPECT_EQ(hasForbiddenCharacter(c.text), c.refused) << c.text;
}

TEST(TimeZoneTest, OffsetsFollowTheZoneFilesAndTheirRuleAfterTheLastTransition) {
    // Gives a UTC instant in seconds: day number times 86400, plus the hours.
    const auto at = [](const char* date, int hour) {
        return toDayNumber(d(date)) * 86400 + static_cast<std::int64_t>(hour) * 3600;
    };
    struct Case {
        const char* zone;
        const char* date;
        int utcHour;
        std::int64_t offset;
    };
    // Paris changes its clock at 01:00 UTC, so hours 0 and 1 of the same day stand on either side
    // of the change. Sydney has its larger offset in January, and Kolkata's 19800 is five hours
    // and a half.
    const Case cases[] = {
        {"Europe/Paris", "2025-01-15", 12, 3600},
        {"Europe/Paris", "2025-07-15", 12, 7200},
        {"Europe/Paris", "2025-03-30", 0, 3600},
        {"Europe/Paris", "2025-03-30", 1, 7200},  // 02:00 → 03:00
        {"Europe/Paris", "2025-10-26", 0, 7200},
        {"Europe/Paris", "2025-10-26", 1, 3600},
        {"Europe/Paris", "2075-07-15", 12, 7200},
        {"Europe/Paris", "2075-12-15", 12, 3600},  // past 2037
        {"America/New_York", "2025-01-15", 12, -18000},
        {"America/New_York", "2080-07-04", 12, -14400},
        {"Australia/Sydney", "2025-01-15", 12, 39600},
        {"Australia/Sydney", "2025-07-15", 12, 36000},
        {"Australia/Sydney", "2090-01-15", 12, 39600},
        {"Asia/Kolkata", "2025-05-01", 12, 19800},
        {"UTC", "2025-05-01", 12, 0},
    };
    for (const auto& c : cases) {
        const auto zone = TimeZone::named(c.zone);
        EXPECT_EQ(zone.utcOffsetAt(at(c.date, c.utcHour)), c.offset)
            << c.zone << " " << c.date << " " << c.utcHour;
    }
    // 23:30 in Sydney on 31 December is 12:30 UTC the same day; 00:30 in Paris on 1 January is still
    // 31 December in UTC.
    EXPECT_EQ(TimeZone::named("Australia/Sydney").dateAt(at("2025-12-31", 12) + 1800),
              d("2025-12-31"));
    // 13:30 UTC plus eleven hours is 00:30 the next day.
    EXPECT_EQ(TimeZone::named("Australia/Sydney").dateAt(at("2025-12-31", 13) + 1800),
              d("2026-01-01"));
    EXPECT_EQ(TimeZone::named("Europe/Paris").dateAt(at("2025-12-31", 23) + 1800), d("2026-01-01"));
    // 04:00 UTC minus five hours is 23:00 the day before.
    EXPECT_EQ(TimeZone::named("America/New_York").dateAt(at("2026-01-01", 4)), d("2025-12-31"));
    // The refusal has to come from the name: /etc/localtime, where it exists, is a readable zone
    // file.
    for (const char* bad :
         {"Europe/Nowhere", "../../etc/passwd", "/etc/localtime", "", "Europe/Paris\n"})
        EXPECT_THROW(TimeZone::named(bad), std::runtime_error) << bad;
}

}  // namespace
}  // namespace mivelo::server

// The OFX parser copies the files it reads into $TMPDIR: the server's own folder while it runs,
// which no one else can enter, gone with what it holds when the server stops.
TEST(PrivateTemporaryFolder, IsTheProcessTemporaryFolderWhileItLives) {
    namespace fs = std::filesystem;
    // Copied into a string before setenv, which may invalidate the pointer. An unset variable is
    // kept apart from an empty one, so that it can be unset again at the end.
    const char* before = std::getenv("TMPDIR");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    // Worked out before TMPDIR changes, since temp_directory_path reads it. The process number
    // keeps parallel runs apart.
    const fs::path base =
        fs::temp_directory_path() / ("mivelo-test-tmp-" + std::to_string(::getpid()));
    fs::create_directories(base);
    ::setenv("TMPDIR", base.c_str(), 1);
    // Declared outside the block, so that the path can still be checked once the folder object is
    // gone.
    std::string inside;
    {
        const mivelo::server::PrivateTemporaryFolder folder;
        inside = folder.path();
        ASSERT_STREQ(std::getenv("TMPDIR"), inside.c_str());
        EXPECT_EQ(fs::path(inside).parent_path(), base);
        EXPECT_EQ(fs::status(inside).permissions() & fs::perms::all, fs::perms::owner_all);
        // The unnamed stream closes at the end of this statement, so the file is on disk for the
        // next check, and the folder is not empty when it has to be removed.
        std::ofstream(fs::path(inside) / "copie.ofx") << "<OFX>";
        EXPECT_TRUE(fs::exists(fs::path(inside) / "copie.ofx"));
    }
    EXPECT_FALSE(fs::exists(inside));
    // The destructor puts back the value found at construction, here the test's base folder.
    EXPECT_STREQ(std::getenv("TMPDIR"), base.c_str());
    fs::remove_all(base);
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

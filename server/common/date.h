// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivelo::server {

// A calendar date without time zone. Every date stored or exchanged by the server is one of these,
// written "YYYY-MM-DD".
struct Date {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const Date&) const = default;
};

// Strict "YYYY-MM-DD" of a real calendar date between 1900-01-01 and 2200-12-31; anything else is
// refused (the range keeps the recurring catch-up bounded).
std::optional<Date> parseDate(std::string_view text);
std::string formatDate(const Date& date);

int daysInMonth(int year, int month);
std::int64_t toDayNumber(const Date& date);  // days since 1970-01-01
Date fromDayNumber(std::int64_t days);
Date addDays(const Date& date, int days);
// The month `months` after `date`'s month, on `day` clamped to that month's last day.
Date addMonthsClamped(const Date& date, int months, int day);
// The same month `years` later, on `day` clamped to that month's last day (29 February falls on the
// 28th in a common year and on the 29th again in a leap year).
Date addYearsClamped(const Date& date, int years, int day);

// A calendar month, written "YYYY-MM". Ordered by year, then month: right across year ends.
struct Month {
    int year = 1970;
    int month = 1;
    auto operator<=>(const Month&) const = default;
};

// Strict "YYYY-MM", years 1900 to 2200 as for dates.
std::optional<Month> parseMonth(std::string_view text);
std::string formatMonth(const Month& month);
// The month `months` later (earlier when negative).
Month addMonths(const Month& month, int months);

// Dates a request may carry: the client's own range. Stored dates outside it still read back.
inline constexpr Date kEarliestAcceptedDate{2000, 1, 1};
inline constexpr Date kLatestAcceptedDate{2100, 1, 1};
inline bool isAcceptedDate(const Date& d) {
    return d >= kEarliestAcceptedDate && d <= kLatestAcceptedDate;
}
// The months of those dates.
inline constexpr Month kEarliestAcceptedMonth{2000, 1};
inline constexpr Month kLatestAcceptedMonth{2100, 1};
inline bool isAcceptedMonth(const Month& m) {
    return m >= kEarliestAcceptedMonth && m <= kLatestAcceptedMonth;
}

}  // namespace mivelo::server

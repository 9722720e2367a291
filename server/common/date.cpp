// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/date.h"

#include <chrono>
#include <cstdio>

namespace mivelo::server {

namespace {
// Reads, writes and shifts calendar dates and months. Parsing checks the shape, then the digits,
// then the ranges, so digits() is handed nothing but digits. Day arithmetic goes through a day
// count from std::chrono, while month arithmetic counts months from year 0 and settles the day
// last.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int digits(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}
}  // namespace

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    // The month must be 1 to 12, since it indexes the table; parseDate checks that before it
    // calls.
    return kDays[month - 1];
}

std::optional<Date> parseDate(std::string_view text) {
    // The length test comes first because the fixed positions after it are read unchecked.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!isDigit(text[i])) return std::nullopt;
    Date d{digits(text.substr(0, 4)), digits(text.substr(5, 2)), digits(text.substr(8, 2))};
    if (d.year < 1900 || d.year > 2200 || d.month < 1 || d.month > 12) return std::nullopt;
    if (d.day < 1 || d.day > daysInMonth(d.year, d.month)) return std::nullopt;
    return d;
}

std::string formatDate(const Date& date) {
    char buf[16];
    // The remainders bound the width of each field so the text fits the buffer; they change
    // nothing in a date that parseDate accepts.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year % 10000, date.month % 100,
                  date.day % 100);
    return buf;
}

std::optional<Month> parseMonth(std::string_view text) {
    if (text.size() != 7 || text[4] != '-') return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
        if (!isDigit(text[i])) return std::nullopt;
    Month m{digits(text.substr(0, 4)), digits(text.substr(5, 2))};
    if (m.year < 1900 || m.year > 2200 || m.month < 1 || m.month > 12) return std::nullopt;
    return m;
}

std::string formatMonth(const Month& month) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", month.year % 10000, month.month % 100);
    return buf;
}

Month addMonths(const Month& month, int months) {
    // Months are counted from zero: January 2024 less one month is 24287, which gives year 2023
    // and remainder 11, so December.
    const int index = month.year * 12 + (month.month - 1) + months;
    // Floor division: the month before January is December of the year before.
    const int year = index >= 0 ? index / 12 : (index - 11) / 12;
    return Month{year, index - year * 12 + 1};
}

std::int64_t toDayNumber(const Date& date) {
    using namespace std::chrono;
    const year_month_day ymd{year{date.year}, month{static_cast<unsigned>(date.month)},
                             day{static_cast<unsigned>(date.day)}};
    return sys_days{ymd}.time_since_epoch().count();
}

Date fromDayNumber(std::int64_t days) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{std::chrono::days{days}}};
    return Date{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// The day count carries across month ends: 2024-02-28 plus 2 is 2024-03-01.
Date addDays(const Date& date, int days) { return fromDayNumber(toDayNumber(date) + days); }

// `date.day` is not read. A caller that keeps passing 31 gets 29 February 2024, then 31 March,
// rather than staying on the shortened day.
Date addMonthsClamped(const Date& date, int months, int day) {
    int index = date.year * 12 + (date.month - 1) + months;
    // The division truncates, so the index must not be negative. November 2023 plus 3 is 24289:
    // year 2024, remainder 1, February.
    Date r{index / 12, index % 12 + 1, 1};
    const int last = daysInMonth(r.year, r.month);
    r.day = day < 1 ? 1 : (day > last ? last : day);
    return r;
}

Date addYearsClamped(const Date& date, int years, int day) {
    Date r{date.year + years, date.month, 1};
    // The length is taken in the target year: from February 2024 with day 29, one year on gives
    // the 28th and four years on the 29th.
    const int last = daysInMonth(r.year, r.month);
    r.day = day < 1 ? 1 : (day > last ? last : day);
    return r;
}

}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The values of a statement line as banks write them: amounts, dates and labels. Shared by the
// CSV, QIF and OFX readers.

#include "server/common/date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivelo::server::imports {

// Cents of an amount written as text, exactly (no floating point): "-1 234,56", "1.234,56 €",
// "12,50-", "+3.5", "(12,00)", "1'234.50". `decimal` is ',' or '.', the other one (and spaces,
// non-breaking ones included, and apostrophes) separating thousands; 0 when the file does not say:
// the last of ',' and '.' is then the decimal mark, or the only one when it appears once. Groups of
// thousands must have three digits, so that a decimal point read where a comma was expected gives
// no value rather than an amount a hundred times too large. Decimals beyond the cent must be zeros.
std::optional<std::int64_t> parseCents(std::string_view text, char decimal);

// True when the text holds nothing but spaces.
bool isBlank(std::string_view text);

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// A date written with one- or two-digit day and month, two- or four-digit year (two digits are
// 20xx), any one-character separators ("01/02/2026", "1.2.26", "2026-02-01", "1/ 2'26"), or the
// eight digits alone; a time after it is left aside. Only real calendar dates.
std::optional<Date> parseDateInOrder(std::string_view text, DateOrder order);

// A mapping's date format: dd, MM and yyyy or yy (or jj, mm, aaaa, aa, in any case), each
// separated by one character: "dd/MM/yyyy", "yyyy-MM-dd", "MM/dd/yy".
std::optional<DateOrder> parseDateFormat(std::string_view format);
std::string dateFormatText(DateOrder order, char separator, bool twoDigitYear);

// A label as a transaction's title: on one line (line breaks and tabs become spaces), control
// and invisible formatting characters dropped, broken UTF-8 dropped, runs of spaces collapsed,
// trimmed, cut to the title's length.
std::string cleanTitle(std::string_view utf8);

// Two labels of one line (a short and a long one, a name and a memo) as one title: the one that
// holds the other when one does, else both, the first first. Both cleaned.
std::string combineLabels(std::string_view first, std::string_view second);

// The title of a line whose label is empty.
inline constexpr std::string_view kUntitled = "Opération sans libellé";

// Lines left out of a statement, counted by reason, for the warnings shown to the person.
class SkippedLines {
public:
    void noDate(int row) { noDate_.push_back(row); }
    void noAmount(int row) { noAmount_.push_back(row); }
    void zeroAmount(int row) { zeroAmount_.push_back(row); }
    void appendWarnings(std::vector<std::string>& warnings) const;

private:
    std::vector<int> noDate_;
    std::vector<int> noAmount_;
    std::vector<int> zeroAmount_;
};

// "200 000": a count as French writes it (narrow no-break space between thousands).
std::string frenchCount(std::size_t n);

}  // namespace mivelo::server::imports

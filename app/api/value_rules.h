// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/api/json_values.h"
#include "app/api/money.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

// The rules by which server values become record fields. Each rule is written once here and used
// by every record that needs it. A missing key and a JSON null are the same to every rule.
namespace mivelo {

// The member of a JSON object, or a JSON null when the value is not an object or lacks the key.
const Json& memberOrNull(const Json& object, std::string_view key);

// The first of two members that is present and not null (a JSON null when neither is).
const Json& firstPresent(const Json& object, std::string_view key, std::string_view fallbackKey);

// Identifier field: the text form of the value, or none for null.
std::optional<QString> identifierValue(const Json& value);

// Text field: the text form of the value, or the fallback for null.
QString textValue(const Json& value, const QString& fallback);

// Decimal text: optional white space, optional sign, digits with an optional point and fraction
// (or a point and digits), optional exponent ("e"/"E", optional sign, digits), optional white
// space. "Infinity" and "NaN" are numbers too, each with an optional sign ("-NaN" is NaN). A
// trailing point is allowed ("12." is 12); "." alone, "1e" and inner spaces are not numbers.
// Written without any locale service: the decimal separator is always ".". A text too large for
// a double reads as an infinity, one too small as zero.
std::optional<double> parseDecimalText(QStringView text);

// Whole number: optional surrounding white space, optional sign, decimal digits; none when the
// text is anything else or does not fit an int.
std::optional<int> parseDecimalInteger(QStringView text);

// Amount, in cents: 0 for null; a JSON number is its value in euros; anything else is its text
// form with every "," turned into "." and read as decimal text, 0 when that is not a number.
// Rounded to the cent as moneyFromDecimalText does. A value not finite or beyond `limit` (kMaxAmount
// for amounts, kMaxBalance for balances) is refused: it reads as 0 and is logged, so that one
// absurd value of the server neither breaks a figure nor the layout.
Money amountValue(const Json& value, Money limit = kMaxAmount);

// ISO-8601 date or date and time: a year of 4 to 6 digits, month and day of 2 digits (hyphens
// optional); optionally "T" or a space and a time of hours with optional minutes and seconds
// (colons optional) and an optional fraction of the seconds after "." or ","; after a time,
// optionally "Z" or an offset (sign, 2 digits of hours, optionally 2 of minutes, colon optional).
// Without zone the result is local time (a date alone is local midnight); with "Z" or an offset
// it is the same instant in UTC and stays a UTC date and time, so that date() gives the calendar
// day in UTC whatever the local zone. Fields out of their calendar range (month 13, 30 February,
// hour 24, year 0) make the text not a date. Fractions keep milliseconds; finer digits are dropped.
// A local time that falls in a daylight-saving gap is moved forward by the gap.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

// Date field: the ISO-8601 reading of the text form; none for null or when it is not a date.
std::optional<QDateTime> dateValue(const Json& value);

// Transaction flag rule: a boolean is itself, null is false, anything else is true when its text
// form lower-cased (not trimmed) is "1", "true" or "yes". The number 1.0 is false ("1.0").
bool toBool(const Json& value);

// Lenient flag rule: a boolean is itself, a number is true unless zero, null is false, anything
// else is true when its text form lower-cased and trimmed is "1", "true" or "yes".
bool asBool(const Json& value);

// Transfer flag: true only for the boolean true or a value whose text form is exactly "1".
bool transferFlag(const Json& value);

}  // namespace mivelo

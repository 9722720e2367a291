// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/value_rules.h"

#include <QDate>
#include <QTime>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mivelo {

namespace {

// Returned by reference for an absent member, so callers see a missing key and a JSON null as the
// same thing; being static, it outlives every reference handed out during normal running.
const Json kNull;

// ASCII digits only. QChar::isDigit also accepts the digits of other scripts, for which the
// subtraction in digitValue would give a wrong number.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
int digitValue(QChar c) { return c.unicode() - u'0'; }

// Matches exactly; lowering the case, and trimming where wanted, is left to the caller.
bool isOneTrueYes(const QString& text) {
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("yes");
}

}  // namespace

// The result refers into `object` or to kNull, so `object` must outlive it. Anything but an object
// gives null, which lets lookups be chained without a type check.
const Json& memberOrNull(const Json& object, std::string_view key) {
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// The fallback key is used when the first is absent and also when it holds null; a present false,
// 0 or empty string still wins.
const Json& firstPresent(const Json& object, std::string_view key, std::string_view fallbackKey) {
    const Json& first = memberOrNull(object, key);
    return first.is_null() ? memberOrNull(object, fallbackKey) : first;
}

// Only null means no identifier: any other value gives a filled optional, even if its text is
// empty.
std::optional<QString> identifierValue(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return jsonTextForm(value);
}

QString textValue(const Json& value, const QString& fallback) {
    return value.is_null() ? fallback : jsonTextForm(value);
}

// The sign is taken off first and put back at the end, because std::from_chars refuses a leading
// plus. The rest must match the grammar up to its last character, or the result is nullopt.
std::optional<double> parseDecimalText(QStringView text) {
    const QStringView s = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = s.size();
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // These two words are case-sensitive and may follow a sign, so callers can get a non-finite
    // result. Other spellings, such as "inf", fail below for want of digits.
    const QStringView word = s.mid(i);
    if (word == u"Infinity")
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (word == u"NaN") return std::numeric_limits<double>::quiet_NaN();

    // Scan the grammar and copy it as ASCII for the conversion.
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(n - i) + 1);
    qsizetype intDigits = 0;
    qsizetype fracDigits = 0;
    qsizetype firstNonZero =
        -1;  // index of the first non-zero mantissa digit, counted from the left
    for (; i < n && isDigit(s[i]); ++i, ++intDigits) {
        if (firstNonZero < 0 && s[i] != u'0') firstNonZero = intDigits;
        ascii += static_cast<char>(s[i].unicode());
    }
    if (i < n && s[i] == u'.') {
        ascii += '.';
        ++i;
        for (; i < n && isDigit(s[i]); ++i, ++fracDigits) {
            if (firstNonZero < 0 && s[i] != u'0') firstNonZero = intDigits + fracDigits;
            ascii += static_cast<char>(s[i].unicode());
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (intDigits + fracDigits == 0) return std::nullopt;
    long long exponent = 0;  // saturated: only its size relative to the double range matters
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ascii += 'e';
        ++i;
        bool exponentNegative = false;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            exponentNegative = s[i] == u'-';
            ascii += static_cast<char>(s[i].unicode());
            ++i;
        }
        const qsizetype start = i;
        for (; i < n && isDigit(s[i]); ++i) {
            ascii += static_cast<char>(s[i].unicode());
            // The cap keeps the sum within long long however many digits follow; `ascii` still
            // receives them all.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + digitValue(s[i]);
        }
        if (i == start) return std::nullopt;
        if (exponentNegative) exponent = -exponent;
    }
    if (i != n) return std::nullopt;

    double value = 0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the double range: decide between overflow and underflow by the decimal magnitude.
        const long long magnitude = (intDigits - 1 - firstNonZero) + exponent;
        // from_chars leaves `value` untouched when out of range, so it is set here. The magnitude
        // is the power of ten of the first non-zero digit: "1e400" gives 0 - 0 + 400 = 400, hence
        // infinity; "0.001e-400" gives 0 - 3 - 400 = -403, hence zero.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<int> parseDecimalInteger(QStringView text) {
    const QStringView s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Blank text and a lone sign end here.
    if (i == s.size()) return std::nullopt;
    long long value = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i])) return std::nullopt;
        value = value * 10 + digitValue(s[i]);
        // The bound is one above the int maximum so that "-2147483648" gets through; without its
        // minus the same digits are refused by the range check below. Stopping here also keeps
        // long text from overflowing `value`.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

// Each JSON type takes its own path to cents, and an empty result means the amount was refused.
// Null, text that is no number and a refused amount all return zero, so the return value alone
// does not tell them apart; only the refused one is logged.
Money amountValue(const Json& value, Money limit) {
    std::optional<Money> cents;
    switch (value.type()) {
        case Json::value_t::null:
            return Money();
        // Whole numbers stay off the double path, since a double cannot hold every integer above
        // 2^53.
        case Json::value_t::number_integer:
            cents = moneyFromWholeNumber(value.get<qint64>(), limit);
            break;
        case Json::value_t::number_unsigned:
            cents = moneyFromWholeNumber(value.get<quint64>(), limit);
            break;
        case Json::value_t::number_float:
            cents = moneyFromNumber(value.get<double>(), limit);
            break;
        default: {
            QString text = jsonTextForm(value);
            // A decimal comma is accepted: "12,50" becomes "12.50". Text with both marks, such as
            // "1,234.50", ends up with two points and reads as zero.
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            // Text that is no number at all reads as zero without a word; a number out of reach is logged.
            if (!parseDecimalText(text)) return Money();
            cents = moneyFromDecimalText(text, limit);
            break;
        }
    }
    // Logs the value as received, before the comma was replaced.
    if (!cents) logRefusedAmount(jsonTextForm(value), limit);
    return cents.value_or(Money());
}

namespace {

// A cursor over the date text; each reader consumes only on success.
struct DateScanner {
    // A view, not a copy: the text must outlive the scanner. Copying a scanner copies only the
    // position, so a trial scan leaves the original where it was.
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i == s.size(); }
    bool peek(char16_t c) const { return i < s.size() && s[i] == c; }
    bool take(char16_t c) {
        if (!peek(c)) return false;
        ++i;
        return true;
    }
    // Exactly `count` digits.
    std::optional<int> digits(int count) {
        if (i + count > s.size()) return std::nullopt;
        int value = 0;
        for (int k = 0; k < count; ++k) {
            if (!isDigit(s[i + k])) return std::nullopt;
            value = value * 10 + digitValue(s[i + k]);
        }
        // Moved only once all the digits are read, so a failed read leaves the position alone.
        i += count;
        return value;
    }
    // An optional separator followed by two digits; consumes nothing when they are not there.
    std::optional<int> optionalPair(char16_t separator) {
        const qsizetype saved = i;
        take(separator);
        if (auto value = digits(2)) return value;
        // Gives the separator back too, so that a dangling ":" is still there to fail the
        // end-of-text check.
        i = saved;
        return std::nullopt;
    }
};

// Fields the text leaves out keep their zeros, so a date alone means midnight. Ranges of the date
// and time are checked later, in parseIsoDateTime.
struct DateFields {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool hasZone = false;
    int offsetSeconds = 0;  // local time minus UTC
};

// Everything after the year: "-"? MM "-"? DD, then the optional time and zone, up to the end.
std::optional<DateFields> scanAfterYear(DateScanner scan, int year) {
    DateFields f;
    f.year = year;
    // The two dashes are independent of each other: "2026-03-07", "20260307" and "2026-0307" all
    // match.
    scan.take(u'-');
    const auto month = scan.digits(2);
    if (!month) return std::nullopt;
    scan.take(u'-');
    const auto day = scan.digits(2);
    if (!day) return std::nullopt;
    f.month = *month;
    f.day = *day;
    if (scan.atEnd()) return f;

    // A zone is reached only through a time, so "2026-03-07Z" is refused here.
    if (!scan.take(u'T') && !scan.take(u' ')) return std::nullopt;
    const auto hour = scan.digits(2);
    if (!hour) return std::nullopt;
    f.hour = *hour;
    // Nested because each part needs the one before it: no seconds without minutes, no fraction
    // without seconds.
    if (const auto minute = scan.optionalPair(u':')) {
        f.minute = *minute;
        if (const auto second = scan.optionalPair(u':')) {
            f.second = *second;
            if (scan.peek(u'.') || scan.peek(u',')) {
                const qsizetype saved = scan.i;
                ++scan.i;
                int fraction = 0;
                int count = 0;
                while (!scan.atEnd() && isDigit(scan.s[scan.i])) {
                    // Digits past the third are consumed but dropped, without rounding: ".1239" is
                    // 123 ms.
                    if (count < 3) fraction = fraction * 10 + digitValue(scan.s[scan.i]);
                    ++count;
                    ++scan.i;
                }
                if (count == 0) {
                    // A point with no digits is put back, which makes the final end-of-text check
                    // refuse the text.
                    scan.i = saved;
                } else {
                    // Scales a short fraction to milliseconds: ".5" goes from 5 to 50 to 500.
                    for (int k = count; k < 3; ++k) fraction *= 10;
                    f.millisecond = fraction;
                }
            }
        }
    }
    if (scan.take(u'Z')) {
        f.hasZone = true;
    } else if (scan.peek(u'+') || scan.peek(u'-')) {
        const int sign = scan.s[scan.i] == u'-' ? -1 : 1;
        ++scan.i;
        const auto offsetHours = scan.digits(2);
        if (!offsetHours || *offsetHours > 23) return std::nullopt;
        int offsetMinutes = 0;
        if (const auto minutes = scan.optionalPair(u':')) offsetMinutes = *minutes;
        if (offsetMinutes > 59) return std::nullopt;
        f.hasZone = true;
        // "+05:30", "+0530" and "-05:30" give 19800, 19800 and -19800 seconds.
        f.offsetSeconds = sign * (*offsetHours * 3600 + offsetMinutes * 60);
    }
    if (!scan.atEnd()) return std::nullopt;
    return f;
}

// A wall-clock time in the local zone. A time skipped by a daylight-saving change takes the offset
// in force before the change, which moves it forward by the gap and keeps its calendar day.
QDateTime localDateTime(QDate date, QTime time) {
    QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid()) return local;
    const QDateTime asUtc(date, time, Qt::UTC);
    // The offset is looked up a day earlier to land before the change. Where clocks go from UTC+1
    // to UTC+2 at 02:00, a skipped 02:30 uses 3600 seconds, becomes 01:30 UTC and shows as 03:30.
    const int offsetBefore = asUtc.addDays(-1).toLocalTime().offsetFromUtc();
    return asUtc.addSecs(-offsetBefore).toLocalTime();
}

}  // namespace

// The text is not trimmed, so surrounding spaces make it fail, unlike in the number parsers above.
std::optional<QDateTime> parseIsoDateTime(QStringView text) {
    // The year takes 4 to 6 digits; like a backtracking pattern, the longest that lets the rest
    // match wins ("20260307" is 2026-03-07, not year 202603).
    std::optional<DateFields> fields;
    for (int yearDigits = 6; yearDigits >= 4 && !fields; --yearDigits) {
        DateScanner scan{text};
        const auto year = scan.digits(yearDigits);
        if (!year) continue;
        // Only the pattern decides when to try a shorter year; a match with an impossible month or
        // day ends the loop and is refused below.
        fields = scanAfterYear(scan, *year);
    }
    if (!fields) return std::nullopt;

    const QDate date(fields->year, fields->month, fields->day);
    if (!date.isValid() || fields->year == 0) return std::nullopt;
    // Hour 24 and second 60 are refused, not carried over.
    if (fields->hour > 23 || fields->minute > 59 || fields->second > 59) return std::nullopt;
    const QTime time(fields->hour, fields->minute, fields->second, fields->millisecond);
    if (!fields->hasZone) return localDateTime(date, time);
    // The offset is local time minus UTC, hence the subtraction: 10:00+02:00 becomes 08:00 UTC.
    // This result is in UTC, while text without a zone gives one in local time.
    return QDateTime(date, time, Qt::UTC).addSecs(-fields->offsetSeconds);
}

std::optional<QDateTime> dateValue(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return parseIsoDateTime(jsonTextForm(value));
}

// Numbers are judged by their text here and spaces are not trimmed, so " true" is false.
bool toBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_null()) return false;
    return isOneTrueYes(jsonTextForm(value).toLower());
}

// Looser than toBool: any non-zero number, such as 2 or -1, is true, and text is trimmed first.
bool asBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_null()) return false;
    return isOneTrueYes(jsonTextForm(value).toLower().trimmed());
}

// The strictest of the three: besides a JSON true, only the exact text "1" counts, so the strings
// "true" and "yes" are false.
bool transferFlag(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_null()) return false;
    return jsonTextForm(value) == QLatin1String("1");
}

}  // namespace mivelo

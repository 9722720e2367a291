// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/statement_values.h"

#include "server/common/money.h"
#include "server/imports/statement.h"

#include <algorithm>

namespace mivelo::server::imports {

namespace {

// Turns the text of amounts, dates and labels into cents, calendar dates and clean titles, and
// words the warnings about skipped lines. parseCents and cleanTitle both walk their text through
// nextCodePoint but treat broken UTF-8 differently: an amount is refused, while a title just loses
// the bad bytes. The parsers return no value for text they cannot read, which leaves the fate of
// the line to the caller. The functions share no state, apart from the row lists that SkippedLines
// gathers before appendWarnings is called.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The code point at `i` (advanced past it), or none for a broken sequence (advanced by one byte).
std::optional<char32_t> nextCodePoint(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The leading one bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte (0x80 to 0xBF) matches no case and gives 0.
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    // A sequence cut short by the end of the text is broken too. Moving on by one byte guarantees
    // that the callers' loops end.
    if (length == 0 || i + static_cast<std::size_t>(length) > s.size()) {
        ++i;
        return std::nullopt;
    }
    // Masks off the length bits: 0x7F >> 3 is 0x0F, so the euro sign E2 82 AC starts from 2,
    // becomes 0x82, then 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        // Only the lead byte is given up: the byte that broke the sequence may start a valid
        // character and is read again.
        if ((next & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return c;
}

// The reverse of nextCodePoint: the first byte carries the length, each later one six bits. U+00E9
// gives C3 A9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Spaces of every width, the no-break ones included (thousands are separated by them).
bool isSpaceLike(char32_t c) {
    return c == ' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// cleanTitle must test this before isInvisible: tabs and line feeds are below 0x20 and would
// otherwise be dropped, gluing two words together.
bool isLineBreakLike(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// Characters that show nothing or change how the text around them displays: control characters,
// zero-width characters, bidirectional embeddings, overrides and isolates, the byte-order mark.
bool isInvisible(char32_t c) {
    // U+FFFD is in the list although it does display: it only tells that a character was lost
    // earlier.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
           c == 0xFFFD || (c >= 0xFFF9 && c <= 0xFFFB);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Looks for the plain space only, which is enough in parseCents because every other kind of space
// has been turned into it.
void trimSpaces(std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Takes one code off each end, in any case. The size is tested again for the end, since the first
// erase may have emptied the string.
void stripCurrency(std::string& s) {
    if (s.size() >= 3 && equalsIgnoringCase(std::string_view(s).substr(0, 3), "EUR")) s.erase(0, 3);
    if (s.size() >= 3 && equalsIgnoringCase(std::string_view(s).substr(s.size() - 3), "EUR"))
        s.erase(s.size() - 3);
}

// Digits with optional thousands separators in `separators`: groups of three after the first.
std::optional<std::int64_t> wholePart(std::string_view s, std::string_view separators) {
    std::int64_t value = 0;
    int digits = 0;
    int groupLength = 0;
    bool grouped = false;
    for (char c : s) {
        if (isDigit(c)) {
            // Thirteen digits, leading zeros included, keep the value below 10^13, so neither this
            // product nor the later conversion to cents can overflow.
            if (++digits > 13) return std::nullopt;
            value = value * 10 + (c - '0');
            ++groupLength;
        } else if (separators.find(c) != std::string_view::npos) {
            // A separator needs digits before it, and the group it closes must be whole.
            if (groupLength == 0 || (grouped && groupLength != 3) || (!grouped && groupLength > 3))
                return std::nullopt;
            grouped = true;
            groupLength = 0;
        } else {
            return std::nullopt;
        }
    }
    // No separator closes the last group, so it is checked here: "1 234" passes, while "12.50"
    // with '.' as a thousands mark ends on two digits and gives no value.
    if (grouped && groupLength != 3) return std::nullopt;
    return value;
}

void appendRows(std::string& out, const std::vector<int>& rows) {
    constexpr std::size_t kShown = 5;
    out += rows.size() == 1 ? "ligne " : "lignes ";
    const std::size_t shown = std::min(rows.size(), kShown);
    for (std::size_t i = 0; i < shown; ++i) {
        // " et " comes before the last row only when the list is complete: "lignes 3, 4 et 7".
        // With more than five rows, the count of the others follows instead.
        if (i > 0) out += (i + 1 == shown && rows.size() <= kShown) ? " et " : ", ";
        out += std::to_string(rows[i]);
    }
    if (rows.size() > kShown) out += " et " + frenchCount(rows.size() - kShown) + " autres";
}

void appendSkipped(std::vector<std::string>& warnings, const std::vector<int>& rows,
                   std::string_view reason) {
    // A reason with no rows adds no warning.
    if (rows.empty()) return;
    std::string text = frenchCount(rows.size());
    text += rows.size() == 1 ? " ligne " : " lignes ";
    text += reason;
    text += rows.size() == 1 ? " a été ignorée (" : " ont été ignorées (";
    appendRows(text, rows);
    text += ").";
    warnings.push_back(std::move(text));
}

}  // namespace

bool isBlank(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = nextCodePoint(text, i);
        // Tabs count as blank, line breaks and broken UTF-8 do not. Empty text is blank.
        if (!c || !(isSpaceLike(*c) || *c == '\t')) return false;
    }
    return true;
}

// Works in stages: reduce the text to ASCII, take off currency and sign, settle the decimal mark,
// then read whole part and fraction apart. "-1 234,56 €" loses its sign and its euro, splits at
// the comma into "1 234" and "56", and gives -123456. Zero is a valid result, distinct from no
// value.
std::optional<std::int64_t> parseCents(std::string_view text, char decimal) {
    std::string s;
    s.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = nextCodePoint(text, i);
        if (!c) return std::nullopt;
        if (*c == 0x20AC) continue;  // the euro sign
        if (isSpaceLike(*c) || *c == '\t') {
            s.push_back(' ');  // between thousands, or around the number
            continue;
        }
        if (*c == 0x2212) {  // minus sign
            s.push_back('-');
            continue;
        }
        // Any other character outside ASCII refuses the amount, so from here on one byte of s is
        // one character.
        if (*c >= 0x80) return std::nullopt;
        s.push_back(static_cast<char>(*c));
    }
    trimSpaces(s);
    stripCurrency(s);
    // Taking the currency off can bare a space, as in "12,50 EUR", which would hide a trailing
    // sign from the test below.
    trimSpaces(s);
    bool negative = false;
    int signs = 0;
    // Parentheses count as a sign of their own, so "(-12,00)" has two signs and is refused below,
    // as is "-12-".
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        ++signs;
        s = s.substr(1, s.size() - 2);
    }
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = negative || s.front() == '-';
        ++signs;
        s.erase(0, 1);
        trimSpaces(s);
    }
    if (!s.empty() && (s.back() == '-' || s.back() == '+')) {
        negative = negative || s.back() == '-';
        ++signs;
        s.pop_back();
    }
    if (signs > 1) return std::nullopt;
    trimSpaces(s);
    // The second pass catches a code that the sign or the parentheses hid from the first, as in
    // "-EUR 12,50" or "(12 EUR)".
    stripCurrency(s);
    trimSpaces(s);
    // Text with only a currency or a sign is no amount, rather than zero.
    if (s.empty()) return std::nullopt;

    // "1.234,56" has both marks and the comma comes last, so it is the decimal one. "1,234,567"
    // repeats its only mark, so decimal stays 0 and the commas separate thousands. "1,234" has a
    // single mark, taken as decimal, and is then refused for its third decimal.
    if (decimal == 0) {
        const auto dot = s.rfind('.');
        const auto comma = s.rfind(',');
        if (dot != std::string::npos && comma != std::string::npos)
            decimal = dot > comma ? '.' : ',';
        else if (dot != std::string::npos)
            decimal = s.find('.') == dot ? '.' : 0;
        else if (comma != std::string::npos)
            decimal = s.find(',') == comma ? ',' : 0;
    }
    // Spaces and apostrophes can always separate thousands; a '.' or ',' joins them unless it is
    // the decimal mark. With no decimal mark settled, both do.
    std::string separators = "' ";
    if (decimal != '.') separators += '.';
    if (decimal != ',') separators += ',';

    std::string_view whole = s;
    std::string_view fraction;
    if (decimal != 0) {
        const auto mark = s.find(decimal);
        if (mark != std::string::npos) {
            // A second decimal mark refuses the amount: "1,234,56" read with ','.
            if (s.find(decimal, mark + 1) != std::string::npos) return std::nullopt;
            whole = std::string_view(s).substr(0, mark);
            fraction = std::string_view(s).substr(mark + 1);
            // One side may be missing, not both: ",50" is 50 cents and "12," is 1200, but a mark
            // alone is nothing.
            if (whole.empty() && fraction.empty()) return std::nullopt;
        }
    }
    std::int64_t units = 0;
    if (!whole.empty()) {
        const auto value = wholePart(whole, separators);
        if (!value) return std::nullopt;
        units = *value;
    }
    std::int64_t cents = 0;
    for (std::size_t k = 0; k < fraction.size(); ++k) {
        if (!isDigit(fraction[k])) return std::nullopt;
        if (k < 2)
            cents = cents * 10 + (fraction[k] - '0');
        else if (fraction[k] != '0')
            return std::nullopt;  // a fraction of a cent: not an amount a bank books
    }
    // A single decimal stands for tenths: "3.5" has 5 here, makes it 50 and totals 350.
    if (fraction.size() == 1) cents *= 10;
    // Bounds the units before they are multiplied. The total is tested again because the cents can
    // still carry it over the limit.
    if (units > kMaxAmountCents / 100) return std::nullopt;
    const std::int64_t total = units * 100 + cents;
    if (total > kMaxAmountCents) return std::nullopt;
    return negative ? -total : total;
}

// Splits the digits into groups at the separators; the order only says which group is which, and
// the calendar has the last word. "1/ 2'26" read day first gives the groups 1, 2 and 26, hence 1
// February 2026.
std::optional<Date> parseDateInOrder(std::string_view text, DateOrder order) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // A time is recognised by its colon and cut at the last space or 'T' before it:
    // "2026-02-01T10:30" keeps "2026-02-01". With neither before the colon, the text is not a
    // date.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        const auto cut = text.substr(0, colon).find_last_of(" T");
        if (cut == std::string_view::npos) return std::nullopt;
        text = text.substr(0, cut);
    }
    int values[3] = {0, 0, 0};
    int lengths[3] = {0, 0, 0};
    int groups = 0;
    bool afterSeparator = true;  // no separator may open the date
    for (char c : text) {
        if (c == ' ') continue;  // "1/ 2'26": padded day and month
        if (isDigit(c)) {
            if (afterSeparator) {
                if (groups == 3) return std::nullopt;
                ++groups;
                afterSeparator = false;
            }
            auto& length = lengths[groups - 1];
            // Eight digits are enough for the compact form and keep the value well within an int.
            if (++length > 8) return std::nullopt;
            values[groups - 1] = values[groups - 1] * 10 + (c - '0');
        } else {
            if (afterSeparator) return std::nullopt;  // two separators in a row, or one first
            // Any other byte is a separator, and the two need not match. A character of several
            // bytes counts as several separators in a row and is refused.
            afterSeparator = true;
        }
    }
    // Refuses a trailing separator, and also empty text, since the flag starts out true.
    if (afterSeparator) return std::nullopt;
    int day = 0;
    int month = 0;
    int year = 0;
    int yearLength = 0;
    // The length, not the value, identifies the compact form: "01022026" is stored as 1022026, its
    // leading zero lost.
    if (groups == 1 && lengths[0] == 8) {
        const int v = values[0];
        // 20260201 splits into 2026, 2 and 1.
        if (order == DateOrder::YearMonthDay) {
            year = v / 10000;
            month = v / 100 % 100;
            day = v % 100;
        } else {
            // For 1022026, dividing by 1000000 gives 1, 102 % 100 gives 2 and the last four digits
            // give 2026. The order then says which of 1 and 2 is the day.
            const int first = v / 1000000;
            const int second = v / 10000 % 100;
            year = v % 10000;
            day = order == DateOrder::DayMonthYear ? first : second;
            month = order == DateOrder::DayMonthYear ? second : first;
        }
        yearLength = 4;
    } else if (groups == 3) {
        int dayIndex = 0;
        int monthIndex = 1;
        int yearIndex = 2;
        if (order == DateOrder::MonthDayYear) {
            dayIndex = 1;
            monthIndex = 0;
        } else if (order == DateOrder::YearMonthDay) {
            yearIndex = 0;
            monthIndex = 1;
            dayIndex = 2;
        }
        // Keeps a date from being read in the wrong order: "2026-02-01" taken day first would have
        // a four-digit day.
        if (lengths[dayIndex] > 2 || lengths[monthIndex] > 2) return std::nullopt;
        day = values[dayIndex];
        month = values[monthIndex];
        year = values[yearIndex];
        yearLength = lengths[yearIndex];
        // A year written first needs all four digits, so "26-02-01" is refused in this order.
        if (order == DateOrder::YearMonthDay && yearLength != 4) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (yearLength == 2)
        year += 2000;
    else if (yearLength != 4)
        return std::nullopt;
    if (year < 1900 || year > 2200 || month < 1 || month > 12) return std::nullopt;
    // Comes after the month check, so daysInMonth is only asked about months 1 to 12.
    if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return Date{year, month, day};
}

// Reduces the format to one letter per token, "dd/MM/yyyy" to "dmy", and accepts three sequences
// only; a missing or repeated part, as in "dd/MM", gives none. The length of the year is not kept,
// as parseDateInOrder takes both.
std::optional<DateOrder> parseDateFormat(std::string_view format) {
    std::string tokens;  // 'd', 'm', 'y' in their order
    std::size_t i = 0;
    while (i < format.size()) {
        std::size_t j = i;
        auto lower = [&](std::size_t k) {
            char c = format[k];
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        while (j < format.size() && lower(j) >= 'a' && lower(j) <= 'z') ++j;
        // Stays empty when two separators follow each other; it then matches no token and the
        // format is refused.
        std::string token;
        for (std::size_t k = i; k < j; ++k) token.push_back(lower(k));
        if (token == "dd" || token == "jj" || token == "d" || token == "j")
            tokens.push_back('d');
        else if (token == "mm" || token == "m")
            tokens.push_back('m');
        else if (token == "yyyy" || token == "yy" || token == "aaaa" || token == "aa")
            tokens.push_back('y');
        else
            return std::nullopt;
        // A format may end only after a token: "dd/MM/" fails the next test.
        if (j == format.size()) break;
        // One separator, then the next token.
        if (j + 1 >= format.size()) return std::nullopt;
        i = j + 1;
    }
    if (tokens == "dmy") return DateOrder::DayMonthYear;
    if (tokens == "mdy") return DateOrder::MonthDayYear;
    if (tokens == "ymd") return DateOrder::YearMonthDay;
    return std::nullopt;
}

// parseDateFormat can read the result back as long as the separator is not a letter, which would
// merge with the tokens around it.
std::string dateFormatText(DateOrder order, char separator, bool twoDigitYear) {
    const std::string year = twoDigitYear ? "yy" : "yyyy";
    const std::string sep(1, separator);
    switch (order) {
        case DateOrder::DayMonthYear:
            return "dd" + sep + "MM" + sep + year;
        case DateOrder::MonthDayYear:
            return "MM" + sep + "dd" + sep + year;
        case DateOrder::YearMonthDay:
            return year + sep + "MM" + sep + "dd";
    }
    return "dd/MM/yyyy";
}

std::string cleanTitle(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t length = 0;
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = nextCodePoint(utf8, i);
        if (!c) continue;
        if (isSpaceLike(*c) || isLineBreakLike(*c)) {
            // The space is only remembered here and written once a visible character follows,
            // which collapses runs and drops spaces at both ends.
            pendingSpace = !out.empty();
            continue;
        }
        // Leaves pendingSpace as it is, so a space, a zero-width character and another space still
        // make one space.
        if (isInvisible(*c)) continue;
        if (pendingSpace) {
            // A space goes in only if a character fits after it, so a cut title never ends in a
            // space. The length counts code points, not bytes.
            if (length + 1 >= kMaxTitleLength) break;
            out.push_back(' ');
            ++length;
            pendingSpace = false;
        }
        if (length >= kMaxTitleLength) break;
        appendUtf8(out, *c);
        ++length;
    }
    return out;
}

std::string combineLabels(std::string_view first, std::string_view second) {
    std::string a = cleanTitle(first);
    std::string b = cleanTitle(second);
    if (a.empty()) return b;
    if (b.empty()) return a;
    const std::string foldedA = foldLabel(a);
    const std::string foldedB = foldLabel(b);
    // The folded forms are only compared; the title returned is the cleaned label. When both fold
    // alike, the second one wins.
    if (foldedB.find(foldedA) != std::string::npos) return b;
    if (foldedA.find(foldedB) != std::string::npos) return a;
    // Each label fits the limit alone, but the two together may not, so the result is cut again.
    return cleanTitle(a + " " + b);
}

// Adds at most one warning per reason, in this fixed order, after those already in the list.
void SkippedLines::appendWarnings(std::vector<std::string>& warnings) const {
    appendSkipped(warnings, noDate_, "sans date lisible");
    appendSkipped(warnings, noAmount_, "sans montant lisible");
    appendSkipped(warnings, zeroAmount_, "au montant nul");
}

std::string frenchCount(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Puts the space where a multiple of three digits remains: in "12345" that is before the
        // 3. The test on i keeps "200" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202F";
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace mivelo::server::imports

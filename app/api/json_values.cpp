// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/api/json_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace mivelo {

// Turns numbers and whole JSON values into text. shortestDoubleText takes the shortest digits from
// std::to_chars and places the decimal point itself according to the exponent. jsonTextForm picks
// the form by JSON type, sends floating numbers through shortestDoubleText, and measures the
// nesting of arrays and objects before it lets the library write them.
QString shortestDoubleText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // The shortest round-trip digits, then laid out by hand: "d.ddde±x" → digits and exponent.
    char buffer[64];
    // Without a precision argument, to_chars gives the fewest digits that read back to the same
    // double. The sign is left out here and added by hand below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (scientific[i] != '.') digits += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    const int k = static_cast<int>(digits.size());
    // For 1234.5 the text is "1.2345e+03", so the digits are 12345, k is 5 and n is 4.
    const int n = exponent + 1;  // the value is 0.<digits> × 10^n

    std::string text = value < 0 ? "-" : "";
    // A whole number: 1200 has digits 12 and n 4, so two zeros and ".0" follow, giving "1200.0".
    if (k <= n && n <= 21) {
        text += digits;
        text.append(static_cast<std::size_t>(n - k), '0');
        text += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12345 with n 4 splits into "1234" and "5".
        text += digits.substr(0, static_cast<std::size_t>(n));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // For 0.00012 the digits are 12 and n is -3, so three zeros go between "0." and the
        // digits.
        text += "0.";
        text.append(static_cast<std::size_t>(-n), '0');
        text += digits;
    } else {
        text += digits[0];
        // A single digit gets no point: "1e+21", but "1.5e-7".
        if (k > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += n - 1 >= 0 ? "e+" : "e-";
        text += std::to_string(std::abs(n - 1));
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Writing JSON text recurses once per level; a reply nested deeper than this is refused rather than
// risking the stack. No server value of this system comes anywhere near it.
constexpr std::size_t kMaxTextFormDepth = 512;

// Walks the tree with a list of its own instead of recursing, so the check cannot exhaust the
// stack it protects. The root counts as level 1, and plain values add no level.
bool nestedDeeperThan(const Json& value, std::size_t limit) {
    std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        if (node->is_structured())
            for (const Json& child : *node)
                if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

QString jsonTextForm(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
            return QString::number(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            // Kept apart from the signed case, since values above the int64 maximum would not fit
            // there.
            return QString::number(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return shortestDoubleText(value.get<double>());
        case Json::value_t::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::null:
            return QStringLiteral("null");
        default:
            if (nestedDeeperThan(value, kMaxTextFormDepth)) return QString();
            // Invalid UTF-8 is replaced instead of making dump throw, and other non-ASCII
            // characters stay unescaped.
            return QString::fromStdString(
                value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

}  // namespace mivelo

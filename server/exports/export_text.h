// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the writers share: amounts and dates as each file writes them, and text made safe.

#include <cstdint>
#include <string>
#include <string_view>

#include "server/common/date.h"

namespace mivelo::server::exports {

// "-1234,56" with `decimal` as the decimal mark, no thousands separator: exact, from the cents.
void appendAmount(std::string& out, std::int64_t cents, char decimal);
// dd/mm/yyyy
void appendFrenchDate(std::string& out, const Date& date);
// yyyymmdd
void appendCompactDate(std::string& out, const Date& date);

// Calls `each(codePoint, bytes)` for every code point of `text`; a byte that starts no valid
// UTF-8 sequence is given as U+FFFD (its bytes then the replacement's).
template <class F>
void forEachCodePoint(std::string_view text, F&& each) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters either.
        if (valid &&
            ((length == 2 && c < 0x80) || (length == 3 && c < 0x800) ||
             (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            each(char32_t{0xFFFD}, std::string_view("\xEF\xBF\xBD"));
            ++i;
            continue;
        }
        each(c, text.substr(i, length));
        i += length;
    }
}

// The text on one line: CR, LF and tabs become spaces, other control characters are dropped,
// broken UTF-8 becomes U+FFFD.
std::string oneLine(std::string_view text);

}  // namespace mivelo::server::exports

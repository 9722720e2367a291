// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/text.h"

namespace mivelo::server {

// Small checks and measures on text that work byte by byte, without decoding UTF-8 into code
// points.
std::string trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(ws);
    // Empty or all-blank text ends here, so `last` below is sure to be found.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(ws);
    return std::string(s.substr(first, last - first + 1));
}

std::size_t utf8Length(std::string_view s) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9 and counts
    // once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool hasForbiddenCharacter(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size()) {  // U+0080..U+009F
            const auto d = static_cast<unsigned char>(s[i + 1]);
            if (d >= 0x80 && d <= 0x9F) return true;
        }
        // Both ranges are three-byte sequences starting with E2: U+202E, for instance, is E2 80
        // AE.
        if (c == 0xE2 && i + 2 < s.size()) {
            const auto d = static_cast<unsigned char>(s[i + 1]);
            const auto e = static_cast<unsigned char>(s[i + 2]);
            if (d == 0x80 && e >= 0xA8 && e <= 0xAE) return true;  // U+2028..U+202E
            if (d == 0x81 && e >= 0xA6 && e <= 0xA9) return true;  // U+2066..U+2069
        }
    }
    return false;
}

}  // namespace mivelo::server

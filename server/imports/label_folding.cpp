// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/imports/statement.h"

#include <string_view>

namespace mivelo::server::imports {

namespace {

using namespace std::string_view_literals;

// Base letters of U+00C0..U+017F (Latin-1 letters and Latin Extended-A), upper case; 0 for what is
// not a letter there (×, ÷). Ligatures and ß are spelt out in appendFolded.
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIII"     // C0-CF (Æ handled apart)
    "DNOOOOO\0OUUUUYTS"    // D0-DF (× and ß apart)
    "AAAAAAACEEEEIIII"     // E0-EF
    "DNOOOOO\0OUUUUYTY"    // F0-FF
    "AAAAAACCCCCCCCDD"     // 100-10F
    "DDEEEEEEEEEEGGGG"     // 110-11F
    "GGGGHHHHIIIIIIII"     // 120-12F
    "IIJJJJKKKLLLLLLL"     // 130-13F (IJ apart)
    "LLLNNNNNNNNNOOOO"     // 140-14F
    "OOOORRRRRRSSSSSS"     // 150-15F (Œ apart)
    "SSTTTTTTUUUUUUUU"     // 160-16F
    "UUUUWWYYYZZZZZZS"sv;  // 170-17F

void appendFolded(std::string& out, char32_t c) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z')
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out.push_back(static_cast<char>(c));
        return;  // spaces, punctuation and control characters fold to nothing
    }
    switch (c) {
        case 0xC6:
        case 0xE6:
            out += "AE";
            return;
        case 0xDF:
            out += "SS";
            return;
        case 0x132:
        case 0x133:
            out += "IJ";
            return;
        case 0x152:
        case 0x153:
            out += "OE";
            return;
        default:
            break;
    }
    if (c >= 0xC0 && c <= 0x17F) {
        const char base = kLatinBase[c - 0xC0];
        if (base != '\0') out.push_back(base);
        return;
    }
    if (c < 0xC0) return;  // Latin-1 signs and spaces (non-breaking space, °, €...)
    if (c == 0x20AC || (c >= 0x2000 && c <= 0x206F))
        return;  // euro sign, typographic spaces and punctuation
    // Other scripts are kept as written: their letters still tell labels apart.
    if (c < 0x800) {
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

}  // namespace

std::string foldLabel(std::string_view utf8) {
    static_assert(kLatinBase.size() == 0x180 - 0xC0);
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
            ++i;  // a stray byte: not part of any letter
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(length);
        appendFolded(out, c);
    }
    return out;
}

std::string_view formatName(StatementFormat format) {
    switch (format) {
        case StatementFormat::Csv:
            return "csv";
        case StatementFormat::Ofx:
            return "ofx";
        case StatementFormat::Qif:
            return "qif";
        case StatementFormat::Camt:
            return "camt";
    }
    return "csv";
}

}  // namespace mivelo::server::imports

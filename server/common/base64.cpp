// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/common/base64.h"

#include <array>
#include <cstdint>

namespace mivelo::server {

namespace {

// Decodes base64 through a table built at compile time, which maps each byte to its six-bit value
// or to this marker, outside the range 0 to 63. '=' has no value either, so padding left inside
// the body is refused by the same lookup.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    // Checked apart from the last character: "AB=C" counts one '=' here, which leaves "AB=" as the
    // body, and the lookup refuses it.
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::string out;
    out.reserve(decodedSizeAtMost(text.size()));
    const std::size_t body = text.size() - padding;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < body; ++i) {
        const std::uint8_t v = kTable[static_cast<unsigned char>(text[i])];
        if (v == kInvalid) return std::nullopt;
        // Old bits simply shift out of the top. For "QQ==", 16 and 16 give 1040: the top eight
        // bits are 65, 'A', and the four left are zero. "QR==" leaves a 1 and is refused.
        bits = (bits << 6) | v;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    // What is left is the padding's share: it must hold no data.
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace mivelo::server

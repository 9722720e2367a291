// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mivelo::server {

// Standard base64 (RFC 4648, "+/" and "=" padding) read strictly: the length a multiple of four,
// padding only at the end, no white space, no other character, and no bits set beyond the data.
// None for anything else.
std::optional<std::string> decodeBase64(std::string_view text);

// The bytes a base64 text of `length` characters decodes to at most.
constexpr std::size_t decodedSizeAtMost(std::size_t length) { return length / 4 * 3; }
// The length of the base64 text of `bytes` bytes.
constexpr std::size_t encodedSize(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

}  // namespace mivelo::server

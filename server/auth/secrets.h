// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace mivelo::server {

// 32 random bytes, URL-safe Base64 without padding.
std::string newSessionToken();
// Six random decimal digits.
std::string newResetCode();
// Hex of the BLAKE2b-256 digest: what is stored in place of a token or a code.
std::string hashSecret(std::string_view secret);
// Hex of the BLAKE2b-256 digest keyed with `key` (a server secret): what is stored in place of a
// reset code, so that the database alone does not give the six digits back.
std::string keyedHash(const std::string& key, std::string_view secret);
// The server's 32-byte secret, kept in `path`: read when the file exists, else created with random
// bytes, readable by the owner alone. Throws when the file is unreadable or not 32 bytes long.
std::string loadOrCreateServerKey(const std::string& path);
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace mivelo::server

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
bool constantTimeEquals(const std::string& a, const std::string& b);

}  // namespace mivelo::server

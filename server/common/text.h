#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivelo::server {

// ASCII white space removed at both ends.
std::string trim(std::string_view s);
// Number of code points of valid UTF-8 text.
std::size_t utf8Length(std::string_view s);
bool isValidUtf8(std::string_view s);

}  // namespace mivelo::server

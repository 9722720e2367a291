// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivelo::server {

// The value of `name` in a query string ("a=1&b=x%20y"), percent-decoded, '+' read as a space;
// the first when the name comes more than once; none when it is missing.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);

}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivelo::server {

// Whether a Host header value names one of `publicHosts` (or, when that is empty and
// loopbackOnly is set, this computer; when both are unset, anything). The port and a final dot are
// ignored; letters compare in any case.
bool hostAllowed(std::string_view hostHeader, const std::vector<std::string>& publicHosts,
                 bool loopbackOnly);

}  // namespace mivelo::server

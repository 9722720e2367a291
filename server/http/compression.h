// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mivelo::server {

// Replies shorter than this go out as they are: below a packet or two, compressing saves nothing
// the client would notice and costs the server its time.
inline constexpr std::size_t kGzipMinimum = 1024;

// `data` in the gzip format (a complete member, readable by any gzip reader).
std::string gzipCompress(std::string_view data);

// True when an Accept-Encoding value accepts gzip: named (or "*") without a zero quality.
bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mivelo::server {

// Replies shorter than this go out as they are: below a packet or two, compressing saves nothing
// the client would notice and costs the server its time.
inline constexpr std::size_t kGzipMinimum = 1024;

// `data` in the gzip format (a complete member, readable by any gzip reader).
std::string gzipCompress(std::string_view data);

// The gzip form of a body given a piece at a time: what comes out of every call, put end to end,
// is one gzip member of all the pieces.
class GzipStream {
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Compresses `data` and appends to `out` what is ready (maybe nothing yet); with `finish`, the
    // rest and the gzip trailer, after which nothing more may be added.
    void add(std::string_view data, bool finish, std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when an Accept-Encoding value accepts gzip: named (or "*") without a zero quality.
bool acceptsGzip(std::string_view acceptEncoding);

}  // namespace mivelo::server

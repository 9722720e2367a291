// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/http/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "server/common/text.h"

namespace mivelo::server {

namespace {

// Produces gzip data with zlib and decides from an Accept-Encoding value whether a client takes
// it. gzipCompress handles a whole body in one call, while GzipStream takes it piece by piece,
// keeping the zlib state between calls to add until one of them finishes the stream.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string gzipCompress(std::string_view data) {
    z_stream stream{};
    // 15 bits of window, +16: a gzip header and trailer instead of the zlib ones.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    std::string out;
    // deflateBound gives the largest size the output can reach, so one deflate call with Z_FINISH
    // is enough; the excess is cut off below.
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    // Freed before the result is checked, so the throw below does not leak the zlib state;
    // total_out is read beforehand.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("gzip: deflate did not finish");
    out.resize(written);
    return out;
}

// zlib's inner state points back to its z_stream, which must therefore keep one address for its
// whole life.
struct GzipStream::State {
    z_stream stream{};
    bool finished = false;
};

GzipStream::GzipStream() : state_(std::make_unique<State>()) {
    if (deflateInit2(&state_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
}

GzipStream::~GzipStream() { deflateEnd(&state_->stream); }

// Appends to out without clearing it. The last call must pass finish, even with empty data, or the
// gzip trailer is never written. Earlier calls may append nothing, as deflate holds input back.
void GzipStream::add(std::string_view data, bool finish, std::string& out) {
    if (state_->finished) throw std::logic_error("gzip: stream already finished");
    z_stream& z = state_->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    char buffer[16384];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int result = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR is let through: it only means there was nothing left to do, as when the
        // previous pass filled the buffer exactly.
        if (result == Z_STREAM_ERROR) throw std::runtime_error("gzip: deflate failed");
        out.append(buffer, sizeof buffer - z.avail_out);
        // A full buffer may mean more output is waiting. With 40000 bytes pending, the passes give
        // 16384, 16384 and 7232, and the room left in the third ends the loop.
        if (finish ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
    }
    state_->finished = finish;
}

// A coding named outright outweighs the wildcard, wherever it stands: "gzip;q=0, *" gives false,
// "*" alone gives true, and an empty value gives false.
bool acceptsGzip(std::string_view acceptEncoding) {
    bool gzip = false, gzipNamed = false, any = false;
    std::size_t start = 0;
    while (start <= acceptEncoding.size()) {
        const auto comma = acceptEncoding.find(',', start);
        const auto end = comma == std::string_view::npos ? acceptEncoding.size() : comma;
        std::string_view item = acceptEncoding.substr(start, end - start);
        start = end + 1;
        const auto semicolon = item.find(';');
        std::string coding = lower(trim(std::string(item.substr(0, semicolon))));
        bool refused = false;
        if (semicolon != std::string_view::npos) {
            std::string params = lower(trim(std::string(item.substr(semicolon + 1))));
            // With spaces gone, "q = 0" reads as "q=0". The search below starts after "q=", so
            // "q=0.5" stops at the 5 and is not a refusal.
            params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
            // q=0, q=0.0, q=0.00, q=0.000: not acceptable.
            if (params.rfind("q=0", 0) == 0 &&
                params.find_first_not_of("0.", 2) == std::string::npos)
                refused = true;
        }
        if (coding == "gzip" || coding == "x-gzip") {
            gzipNamed = true;
            gzip = !refused;
        } else if (coding == "*") {
            any = !refused;
        }
        if (comma == std::string_view::npos) break;
    }
    return gzipNamed ? gzip : any;
}

}  // namespace mivelo::server

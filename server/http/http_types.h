// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace mivelo::server {

// A request as the routes see it: no HTTP library types beyond this point.
struct HttpRequest {
    std::string method;
    std::string path;   // without the query string
    std::string query;  // what follows the '?', as sent (still percent-encoded)
    std::string body;
    std::string authorization;
    std::string clientAddress;
    bool heldBack = false;    // already held once for its holdFor: now it is answered
    std::string ifNoneMatch;  // the tags of the copy the client holds, as sent
    bool acceptsGzip = false;
};

// A reply body made piece after piece while it is sent, for documents too large to hold whole.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Appends the next piece of the body to `out`, and says whether more is to come: false with the
    // last piece, and on every call after it (appending nothing). Called on a worker thread, each
    // call once the piece before is written to the client. What it throws ends the reply: before
    // the first piece went out, an error reply is sent instead; after, the connection is closed
    // and the client sees the body cut short.
    virtual bool next(std::string& out) = 0;
};

struct HttpResponse {
    int status = 200;
    std::string body;           // JSON text; empty for 204
    std::string allow;          // the Allow header of a 405
    int retryAfterSeconds = 0;  // the Retry-After header of a 429 or 503, when set
    // Not a reply: hold the request this long (without a thread), then handle it again with heldBack.
    std::chrono::milliseconds holdFor{0};
    std::string etag;  // the reply's tag, when it has one (lists)
    // A body kept elsewhere (a cached list), sent in place of `body`.
    std::shared_ptr<const std::string> sharedBody;
    bool gzipped = false;            // the body is in gzip form
    std::string contentType;         // of the body; empty: JSON
    std::string contentDisposition;  // a file to save, when set
    // The body, in place of `body`: made while it is sent, in chunks.
    std::shared_ptr<BodyStream> stream;

    const std::string& payload() const { return sharedBody ? *sharedBody : body; }
};

}  // namespace mivelo::server

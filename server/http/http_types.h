#pragma once

#include <string>

namespace mivelo::server {

// A request as the routes see it: no HTTP library types beyond this point.
struct HttpRequest {
    std::string method;
    std::string path;  // without the query string
    std::string body;
    std::string authorization;
    std::string clientAddress;
};

struct HttpResponse {
    int status = 200;
    std::string body;   // JSON text; empty for 204
    std::string allow;  // the Allow header of a 405
};

}  // namespace mivelo::server

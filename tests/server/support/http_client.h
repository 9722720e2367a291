// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivelo::server::test {

struct HttpResult {
    int status = 0;                              // 0: no reply (connection closed or timed out)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    nlohmann::json json() const;
};

// A blocking loopback HTTP/1.1 client: one connection per request, bounded by a timeout.
class HttpClient {
public:
    explicit HttpClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
        : port_(port), timeout_(timeout) {}

    // The same client sending one more header on every request ("Host" replaces the default one).
    HttpClient withHeader(std::string name, std::string value) const {
        HttpClient copy = *this;
        copy.headers_.emplace_back(std::move(name), std::move(value));
        return copy;
    }
    // Requests that a trusted proxy forwards for `address`.
    HttpClient from(const std::string& address) const {
        return withHeader("X-Forwarded-For", address);
    }

    HttpResult request(const std::string& method, const std::string& path,
                       const std::string& body = {}, const std::string& token = {}) const;
    HttpResult get(const std::string& path, const std::string& token = {}) const {
        return request("GET", path, {}, token);
    }
    HttpResult post(const std::string& path, const nlohmann::json& body,
                    const std::string& token = {}) const {
        return request("POST", path, body.dump(), token);
    }
    HttpResult put(const std::string& path, const nlohmann::json& body,
                   const std::string& token = {}) const {
        return request("PUT", path, body.dump(), token);
    }
    HttpResult del(const std::string& path, const std::string& token = {}) const {
        return request("DELETE", path, {}, token);
    }
    // Sends raw bytes and reads the reply until the server closes or the timeout passes.
    HttpResult raw(const std::string& bytes) const;

    int port() const { return port_; }

private:
    int port_;
    std::chrono::milliseconds timeout_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

// A connected loopback socket (blocking, with the given receive timeout); -1 on failure.
int connectLoopback(int port, std::chrono::milliseconds timeout);
// Parses one HTTP reply out of `text`.
HttpResult parseReply(const std::string& text);
// Reads from `fd` until the peer closes or the timeout passes; true when the peer closed.
bool readUntilClosed(int fd, std::string& out);

}  // namespace mivelo::server::test

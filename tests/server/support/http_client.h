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
// Parses one HTTP reply out of `text`; a body in chunks comes out put together.
HttpResult parseReply(const std::string& text);
// Reads from `fd` until the peer closes or the timeout passes; true when the peer closed.
bool readUntilClosed(int fd, std::string& out);
// Reads one reply from `fd`, its chunks put together when it comes in chunks; `buffer` holds what
// was read past the reply before, and keeps what is read past this one. `complete`: whether every
// byte the reply announced arrived (its last chunk, its length, or the end of the connection). At
// most `chunk` bytes per read, with `pause` after each: a slow reader.
HttpResult readReply(int fd, std::string& buffer, bool* complete = nullptr,
                     std::size_t chunk = 1 << 16, std::chrono::microseconds pause = {});

}  // namespace mivelo::server::test

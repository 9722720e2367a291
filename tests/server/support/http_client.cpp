// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/server/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace mivelo::server::test {

nlohmann::json HttpResult::json() const {
    // With exceptions off, a body that is not JSON gives a discarded value, for which is_object()
    // and is_array() are both false.
    auto j = nlohmann::json::parse(body, nullptr, false);
    return j;
}

// Gives a connected socket that the caller must close, or -1. The timeout bounds each single send
// or receive, not a whole exchange.
int connectLoopback(int port, std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval tv{};
    // Split into whole seconds and the rest in microseconds: 1500 ms gives 1 and 500000. A timeout
    // of 0 would mean waiting without limit.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Appends to out until the peer ends the connection. A reset counts as an end too, and out keeps
// what arrived whatever the result.
bool readUntilClosed(int fd, std::string& out) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        return errno == ECONNRESET;  // EAGAIN: timed out with the connection still open
    }
}

// Works on text already read to its end. Status keeps its default when the header block is not
// whole or the text is not HTTP/1.x.
HttpResult parseReply(const std::string& text) {
    HttpResult r;
    const auto headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos || text.rfind("HTTP/1.", 0) != 0) return r;
    // "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
    r.status = std::stoi(text.substr(9, 3));
    std::size_t pos = text.find("\r\n") + 2;
    while (pos < headerEnd) {
        // Always found: headerEnd is itself the line end of the last header, so the search cannot
        // run past it.
        const auto eol = text.find("\r\n", pos);
        const std::string line = text.substr(pos, eol - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            // For a value that is empty or all spaces the search gives npos, and erase then
            // empties it.
            value.erase(0, value.find_first_not_of(' '));
            r.headers[name] = value;
        }
        pos = eol + 2;
    }
    r.body = text.substr(headerEnd + 4);
    if (auto it = r.headers.find("transfer-encoding");
        it != r.headers.end() && it->second.find("chunked") != std::string::npos) {
        // The chunks put together (as many as arrived whole).
        std::string body;
        std::size_t at = 0;
        for (;;) {
            const auto eol = r.body.find("\r\n", at);
            if (eol == std::string::npos) break;
            // Sizes are hexadecimal: "1f4" is 500. Parsing stops at the first other character, so
            // a chunk extension after ';' does no harm.
            const std::size_t size = std::stoul(r.body.substr(at, eol - at), nullptr, 16);
            if (size == 0 || eol + 2 + size > r.body.size()) break;
            body.append(r.body, eol + 2, size);
            // Skips the data and the line end after it. For "5\r\nhello\r\n" at 0, eol is 1, the
            // data starts at 3 and the next chunk at 10.
            at = eol + 2 + size + 2;
        }
        r.body = std::move(body);
        return r;
    }
    if (auto it = r.headers.find("content-length"); it != r.headers.end()) {
        const auto length = static_cast<std::size_t>(std::stoul(it->second));
        if (r.body.size() > length) r.body.resize(length);
    }
    return r;
}

// Reads exactly one reply and leaves the bytes beyond it in buffer, so pass the same buffer for
// every reply on a connection. A null complete is allowed.
HttpResult readReply(int fd, std::string& buffer, bool* complete, std::size_t chunk,
                     std::chrono::microseconds pause) {
    bool whole = false;
    HttpResult reply;
    std::string piece(chunk, '\0');
    // False on a close, a timeout and an error alike. A small chunk with a pause makes a slow
    // reader.
    const auto more = [&] {
        const ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
        if (n <= 0) return false;
        buffer.append(piece.data(), static_cast<std::size_t>(n));
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        return true;
    };
    const auto done = [&] {
        if (complete) *complete = whole;
        return reply;
    };
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!more()) return done();
    // Only the header block goes to parseReply, so the body starts out empty and is filled below
    // according to its framing.
    reply = parseReply(buffer.substr(0, end + 4));
    buffer.erase(0, end + 4);
    if (auto it = reply.headers.find("transfer-encoding");
        it != reply.headers.end() && it->second.find("chunked") != std::string::npos) {
        for (;;) {
            std::size_t eol;
            while ((eol = buffer.find("\r\n")) == std::string::npos)
                if (!more()) return done();
            const std::size_t size = std::stoul(buffer.substr(0, eol), nullptr, 16);
            // Waits for size line, data and closing line end together. The last chunk "0\r\n\r\n"
            // has eol 1 and needs 5 bytes; erasing them all leaves buffer at the start of the next
            // reply.
            while (buffer.size() < eol + 2 + size + 2)
                if (!more()) return done();
            reply.body.append(buffer, eol + 2, size);
            buffer.erase(0, eol + 2 + size + 2);
            if (size == 0) {
                whole = true;
                return done();
            }
        }
    }
    if (auto it = reply.headers.find("content-length"); it != reply.headers.end()) {
        const auto length = static_cast<std::size_t>(std::stoul(it->second));
        // If the connection ends early, the body stays empty and the part received remains in
        // buffer.
        while (buffer.size() < length)
            if (!more()) return done();
        reply.body = buffer.substr(0, length);
        buffer.erase(0, length);
        whole = true;
        return done();
    }
    while (more()) {}  // the body runs to the end of the connection
    reply.body = std::move(buffer);
    // A moved-from string has unspecified contents, so it is emptied explicitly before the caller
    // uses it again.
    buffer.clear();
    whole = true;
    return done();
}

HttpResult HttpClient::raw(const std::string& bytes) const {
    const int fd = connectLoopback(port_, timeout_);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send does not end the exchange: the server may have answered before taking the
        // whole request, and that answer is still read.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    // Returns only once the server closes or the timeout passes, which is why request() sends
    // "Connection: close".
    readUntilClosed(fd, reply);
    ::close(fd);
    return parseReply(reply);
}

HttpResult HttpClient::request(const std::string& method, const std::string& path,
                               const std::string& body, const std::string& token) const {
    bool ownHost = false;
    std::string extra;
    for (const auto& [name, value] : headers_) {
        // A Host among the client's own headers replaces the default one, so the request does not
        // carry two.
        ownHost = ownHost || name == "Host";
        extra += name + ": " + value + "\r\n";
    }
    std::string req =
        method + " " + path + " HTTP/1.1\r\n" + (ownHost ? "" : "Host: 127.0.0.1\r\n") + extra +
        "Connection: close\r\nAccept: application/json\r\nContent-Type: application/json\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    // POST and PUT announce a length of 0 even without a body; other methods send the header only
    // when they have one.
    if (!body.empty() || method == "POST" || method == "PUT")
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    return raw(req);
}

}  // namespace mivelo::server::test

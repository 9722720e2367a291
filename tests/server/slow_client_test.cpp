// SPDX-License-Identifier: GPL-3.0-or-later
// Slow or hostile connections are dropped at their timeout or limit while others are served.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

using namespace std::chrono_literals;

// Holds the server to its connection limits through loopback sockets. The suite's tests share one
// ServerProcess with short timeouts, started before the first and released after the last, so a
// test must leave it able to answer. Raw sockets play the difficult client, and closedWithin turns
// a hang-up into a bool and the bytes received before it. The cap on connections needs other
// options, so that test starts a process of its own.
class SlowClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--read-timeout", "0.5", "--write-timeout", "1"});
    }
    static void TearDownTestSuite() { server_.reset(); }
    static inline std::unique_ptr<ServerProcess> server_;
};

// Waits (at most `limit`) for the server to close `fd`; gives what it sent before closing.
bool closedWithin(int fd, std::chrono::milliseconds limit, std::string& received) {
    // Whole seconds and the remainder are split because tv_usec must stay under one million: 2500
    // ms becomes 2 s and 500000 µs. SO_RCVTIMEO bounds each blocking receive, not their total.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return readUntilClosed(fd, received);
}

TEST_F(SlowClientTest, SilentAndTricklingConnectionsAreDroppedWhileOthersAreServed) {
    const int silent = connectLoopback(server_->port(), 5s);
    const int trickle = connectLoopback(server_->port(), 5s);
    // Both are checked before the thread starts: a fatal assertion returns from the test, and
    // destroying a joinable std::thread on the way out would terminate the process.
    ASSERT_GE(silent, 0);
    ASSERT_GE(trickle, 0);
    const auto start = std::chrono::steady_clock::now();

    // Headers one byte every 100 ms: the whole request never arrives within the read timeout.
    std::thread trickler([trickle] {
        // More than 70 bytes at 100 ms each take over 7 s to send, far beyond the 0.5 s read
        // timeout.
        const std::string request =
            "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: "
            "aaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n";
        for (char c : request) {
            // After the server closes, send fails and the thread ends early. Without MSG_NOSIGNAL
            // the failure would raise SIGPIPE and end the whole test process.
            if (::send(trickle, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(100ms);
        }
    });
    // Meanwhile other clients are served at once.
    for (int i = 0; i < 5; ++i) {
        auto r = server_->client().get("/api/health");
        EXPECT_EQ(r.status, 200);
        std::this_thread::sleep_for(50ms);
    }
    std::string silentGot, trickleGot;
    EXPECT_TRUE(closedWithin(silent, 3s, silentGot));
    EXPECT_TRUE(closedWithin(trickle, 3s, trickleGot));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Joined before trickle is closed below, as the thread still sends on that descriptor and its
    // number could be reused.
    trickler.join();
    EXPECT_TRUE(silentGot.empty());
    EXPECT_EQ(trickleGot.find("200 OK"), std::string::npos) << trickleGot;  // never answered
    // Tighter than the two 3 s waits added together, so the connections must time out side by
    // side, not one after the other.
    EXPECT_LT(elapsed, 4s);
    ::close(silent);
    ::close(trickle);
    EXPECT_EQ(server_->client().get("/api/health").status, 200);
}

TEST_F(SlowClientTest, IdleKeepAliveConnectionsAreClosed) {
    const int fd = connectLoopback(server_->port(), 5s);
    ASSERT_GE(fd, 0);
    // HTTP/1.1 keeps a connection open by default and no Connection header asks otherwise, so the
    // close comes from the idle timeout.
    const std::string request = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string got;
    EXPECT_TRUE(closedWithin(fd, 3s, got));  // answered, then closed after the idle time
    EXPECT_EQ(parseReply(got).status, 200);
    ::close(fd);
}

TEST_F(SlowClientTest, OversizedHeadersAndBodiesAreRefused) {
    const auto http = server_->client();
    auto bigHeader = http.raw(
        "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(bigHeader.status, 431);
    EXPECT_TRUE(bigHeader.json().contains("error"));

    // The title alone exceeds 1 MiB by 10 bytes; with the 12 bytes of JSON around it the body is
    // 1048598 bytes.
    const std::string body = "{\"title\":\"" + std::string(1024 * 1024 + 10, 'x') + "\"}";
    auto bigBody = http.raw(
        "POST /api/transactions HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(bigBody.status, 413);
    EXPECT_EQ(bigBody.json().value("error", ""), "Le corps de la requête dépasse 1 Mio.");

    auto garbage = http.raw("NOT HTTP AT ALL\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(http.get("/api/health").status, 200);
}

TEST(ConnectionLimitTest, ConnectionsBeyondTheLimitAreClosedAndServiceResumes) {
    // The 5 s read timeout outlasts the checks below, so the three silent connections keep their
    // places while the fourth is tried.
    ServerProcess server({"--max-connections", "3", "--read-timeout", "5"});
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connectLoopback(server.port(), 5s));
    // Gives the server time to take the three connections before the extra one arrives.
    std::this_thread::sleep_for(200ms);
    const int extra = connectLoopback(server.port(), 5s);
    ASSERT_GE(extra, 0);
    std::string got;
    EXPECT_TRUE(closedWithin(extra, 2s, got));
    EXPECT_TRUE(got.empty());
    ::close(extra);
    for (int fd : held) ::close(fd);
    // Lets the server notice the closed sockets and free their places before the last request.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.client().get("/api/health").status, 200);
}

}  // namespace
}  // namespace mivelo::server::test

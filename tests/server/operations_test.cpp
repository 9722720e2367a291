// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping, overload and file limits: what a service manager and a load balancer rely on.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

using namespace std::chrono_literals;

// Every write the server stored was answered: SIGTERM in the middle of a stream of writes loses
// no reply (the process must also exit 0, which ServerProcess::stop checks).
TEST(ShutdownTest, SigtermAnswersEveryWriteItStored) {
    ServerProcess server;
    const std::string token = server.registerUser("arret@example.com");
    ASSERT_FALSE(token.empty());
    const int port = server.port();
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::atomic<int> acks{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            const HttpClient http(port, 5s);
            for (int i = 0; !stop; ++i) {
                const std::string title = "w" + std::to_string(w) + "-" + std::to_string(i);
                auto r = http.post("/api/transactions",
                                   {{"title", title},
                                    {"category_id", nullptr},
                                    {"amount", 2.5},
                                    {"is_income", false},
                                    {"transaction_date", "2025-06-01"},
                                    {"bank_account_id", nullptr}},
                                   token);
                if (r.status == 201) {
                    std::lock_guard lock(mutex);
                    acknowledged.insert(title);
                    ++acks;
                } else if (r.status == 0) {
                    return;  // no longer accepting
                }
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (acks < 300 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    server.stop();  // SIGTERM while the writers are sending; fails the test unless it exits 0
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_GE(acks.load(), 300);

    server.start();
    auto r = server.client().get("/api/transactions", token);
    ASSERT_EQ(r.status, 200);
    std::size_t stored = 0;
    for (const auto& t : r.json()) {
        ++stored;
        EXPECT_TRUE(acknowledged.count(t["title"].get<std::string>()))
            << t["title"] << " was stored but never answered";
    }
    EXPECT_EQ(stored, acknowledged.size());
}

TEST(ShutdownTest, ARequestHeldAtSigtermStillGetsItsReplyAndIdleConnectionsClose) {
    // One failure is enough for the next sign-in to be held one second before it is checked.
    ServerProcess server({"--backoff-after", "0", "--backoff-max", "1"});
    server.registerUser("patiente@example.com", "le-bon-mdp-9");
    ASSERT_EQ(
        server.client()
            .post("/api/auth/login", {{"email", "patiente@example.com"}, {"password", "faux"}})
            .status,
        401);
    const int idle =
        connectLoopback(server.port(), 5s);  // a keep-alive connection with nothing in flight
    ASSERT_GE(idle, 0);
    auto held = std::async(std::launch::async, [&] {
        return server.client().post(
            "/api/auth/login", {{"email", "patiente@example.com"}, {"password", "le-bon-mdp-9"}});
    });
    std::this_thread::sleep_for(300ms);
    server.stop();  // waits for the exit, which must come after the held reply
    const auto reply = held.get();
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.json().contains("token"));
    std::string got;
    EXPECT_TRUE(readUntilClosed(idle, got));
    EXPECT_TRUE(got.empty());
    ::close(idle);
}

TEST(OverloadTest, AFullHashingQueueAnswers503WhileOtherRequestsAreServed) {
    ServerProcess server(
        {"--password-hash-cost", "interactive", "--hash-workers", "1", "--hash-queue", "1"});
    const std::string token = server.registerUser("charge@example.com");
    ASSERT_FALSE(token.empty());
    constexpr int kLogins = 12;
    std::vector<HttpResult> replies(kLogins);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLogins; ++i)
        threads.emplace_back([&, i] {
            replies[i] = server.client().post(
                "/api/auth/login", {{"email", "charge@example.com"}, {"password", "motdepasse1"}});
        });
    // Budget reads do not queue behind the hashing.
    const auto read = server.client().get("/api/transactions", token);
    for (auto& t : threads) t.join();
    EXPECT_EQ(read.status, 200);
    int busy = 0, served = 0;
    for (const auto& r : replies) {
        if (r.status == 503) {
            ++busy;
            EXPECT_EQ(r.json().value("error", ""),
                      "Le serveur est très sollicité. Veuillez réessayer dans quelques instants.");
            EXPECT_EQ(r.headers.count("retry-after"), 1u);
        } else {
            EXPECT_EQ(r.status, 200) << r.body;
            ++served;
        }
    }
    EXPECT_GE(served, 1);
    EXPECT_GE(busy, 1);
}

TEST(FileLimitTest, ConnectionsAreFittedUnderTheOpenFileLimit) {
    // A hard limit of 128 files cannot hold the default 10,000 connections: the server says so and
    // keeps to what fits, closing extra connections instead of running out of descriptors.
    ServerProcess server({"--read-timeout", "5"}, 128);
    EXPECT_NE(server.log().find("Limite de fichiers ouverts trop basse pour 10000 connexions"),
              std::string::npos)
        << server.log();
    std::vector<int> held;
    for (int i = 0; i < 150; ++i) {
        const int fd = connectLoopback(server.port(), 2s);
        if (fd >= 0) held.push_back(fd);
    }
    std::this_thread::sleep_for(300ms);
    int closedByServer = 0;
    for (int fd : held) {
        char c;
        if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closedByServer;
    }
    EXPECT_GT(closedByServer, 0);
    for (int fd : held) ::close(fd);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.client().get("/api/ready").status, 200);
}

}  // namespace
}  // namespace mivelo::server::test

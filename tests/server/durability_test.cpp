// SPDX-License-Identifier: GPL-3.0-or-later
// Every acknowledged write survives a SIGKILL of the server.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/support/pg_cluster.h"
#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

// Writers posting lines until stopped, writer `w` to the server on port portOf(w), each keeping
// the titles acknowledged with a 201. Any other reply: with `ServerMayGo`, no reply at all means the
// writer's server is gone and it stops; with `DatabaseMayGo`, only a 503 that says when to come
// back is expected (the database away), anything else fails the test.
class Writers {
public:
    enum class Expect { ServerMayGo, DatabaseMayGo };

    Writers(int count, const std::function<int(int)>& portOf, const std::string& token,
            Expect expect) {
        for (int w = 0; w < count; ++w)
            threads_.emplace_back([this, w, port = portOf(w), token, expect] {
                const HttpClient http(port, std::chrono::seconds(5));
                for (int i = 0; !stop_; ++i) {
                    const std::string title = "w" + std::to_string(w) + "-" + std::to_string(i);
                    auto r = http.post("/api/transactions",
                                       {{"title", title},
                                        {"category_id", nullptr},
                                        {"amount", 1.5},
                                        {"is_income", false},
                                        {"transaction_date", "2025-06-01"},
                                        {"bank_account_id", nullptr}},
                                       token);
                    if (r.status == 201) {
                        std::lock_guard lock(mutex_);
                        acknowledged_.insert(title);
                        ++acks_;
                    } else if (expect == Expect::ServerMayGo) {
                        if (r.status == 0) return;  // its server is gone
                    } else if (r.status != 503 || r.headers.count("retry-after") == 0) {
                        // While the database is away the server says so and when to come back; it
                        // neither fails with an internal error nor drops the request.
                        ADD_FAILURE() << "unexpected reply " << r.status << " " << r.body;
                        return;
                    }
                }
            });
    }
    ~Writers() { stop(); }

    int acks() const { return acks_; }
    // Until `count` writes are acknowledged or the deadline has passed.
    void waitFor(int count, std::chrono::steady_clock::time_point deadline) const {
        while (acks_ < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    std::set<std::string> acknowledged() const {
        std::lock_guard lock(mutex_);
        return acknowledged_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> acknowledged_;
    std::atomic<bool> stop_{false};
    std::atomic<int> acks_{0};
    std::vector<std::thread> threads_;
};

TEST(DurabilityTest, AcknowledgedTransactionsSurviveAKillDuringWrites) {
    ServerProcess server;
    const std::string token = server.registerUser("durable@example.com");
    ASSERT_FALSE(token.empty());
    const int port = server.port();

    // Enough writers at once that their writes share commits.
    Writers writers(
        16, [port](int) { return port; }, token, Writers::Expect::ServerMayGo);
    writers.waitFor(1000, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    server.kill9();  // while the writers are still sending
    writers.stop();
    ASSERT_GE(writers.acks(), 1000);
    const auto acknowledged = writers.acknowledged();

    server.start();
    auto r = server.client().get("/api/transactions", token);
    ASSERT_EQ(r.status, 200);
    std::set<std::string> stored;
    for (const auto& t : r.json()) stored.insert(t["title"].get<std::string>());
    for (const auto& title : acknowledged)
        EXPECT_TRUE(stored.count(title)) << title << " was acknowledged but is lost";
    EXPECT_GE(stored.size(), acknowledged.size());
    server.stop();
    if (!server.databaseUri().empty()) return;  // the file check below is the embedded storage's

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(server.databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The database itself stopped without a clean shutdown (as at a power cut) during writes, then
// started again: what was acknowledged before is kept, and the server serves again after.
TEST(DatabaseCrashTest, AnImmediateStopDuringWritesLosesNothingAcknowledged) {
    if (!onPostgres()) GTEST_SKIP() << "stops the PostgreSQL cluster under the server";
    PgCluster* cluster = PgCluster::shared();
    ASSERT_NE(cluster, nullptr);
    ServerProcess server;
    const std::string token = server.registerUser("crash@example.com");
    ASSERT_FALSE(token.empty());

    Writers writers(
        8, [&](int) { return server.port(); }, token, Writers::Expect::DatabaseMayGo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    writers.waitFor(300, deadline);
    cluster->crashAndRestart();
    const int before = writers.acks();
    writers.waitFor(before + 300, deadline);
    writers.stop();
    EXPECT_GE(writers.acks(), before + 300)
        << "the server did not serve again after the database came back";
    const auto acknowledged = writers.acknowledged();

    auto r = server.client().get("/api/transactions", token);
    ASSERT_EQ(r.status, 200);
    std::set<std::string> stored;
    for (const auto& t : r.json()) stored.insert(t["title"].get<std::string>());
    for (const auto& title : acknowledged)
        EXPECT_TRUE(stored.count(title)) << title << " was acknowledged but is lost";
}

// The pooled connections all broke with the restart; the server finds out on the first request and
// serves it on a new connection instead of failing it.
TEST(DatabaseCrashTest, AfterARestartTheFirstRequestsAreServed) {
    if (!onPostgres()) GTEST_SKIP() << "stops the PostgreSQL cluster under the server";
    PgCluster* cluster = PgCluster::shared();
    ASSERT_NE(cluster, nullptr);
    ServerProcess server;
    const std::string token = server.registerUser("restart@example.com");
    ASSERT_FALSE(token.empty());
    // Several requests at once, so that the pool holds several idle connections afterwards.
    std::vector<std::thread> warm;
    for (int i = 0; i < 6; ++i)
        warm.emplace_back(
            [&] { EXPECT_EQ(server.client().get("/api/transactions", token).status, 200); });
    for (auto& t : warm) t.join();

    cluster->crashAndRestart();
    for (const char* path :
         {"/api/transactions", "/api/banks", "/api/categories", "/api/recurring", "/api/me"}) {
        const auto r = server.client().get(path, token);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    }
}

// Three servers on one database, writes spread over them, every server's job booking the same
// recurring item; one server is killed mid-load. What any server acknowledged is kept, and each
// occurrence is booked once.
TEST(SeveralServersTest, OneKilledMidLoadLosesNothingAndBooksNothingTwice) {
    if (!onPostgres()) GTEST_SKIP() << "several servers share a PostgreSQL database";
    PgCluster* cluster = PgCluster::shared();
    ASSERT_NE(cluster, nullptr);
    const std::string uri = cluster->newDatabase();
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 3; ++i)
        servers.push_back(std::make_unique<ServerProcess>(
            std::vector<std::string>{"--database", uri, "--job-interval", "0.1"}));
    const std::string token = servers[0]->registerUser("shared@example.com");
    ASSERT_FALSE(token.empty());
    // Due every month since January 2025: each server's job races to book the same dates.
    auto item = servers[1]->client().post("/api/recurring",
                                          {{"title", "Loyer"},
                                           {"category_id", nullptr},
                                           {"amount", 700.0},
                                           {"is_income", false},
                                           {"frequency", "monthly"},
                                           {"day_of_month", 5},
                                           {"first_run", "2025-01-05"},
                                           {"next_run", "2025-01-05"},
                                           {"end_date", "2025-12-05"},
                                           {"bank_account_id", nullptr},
                                           {"is_active", true}},
                                          token);
    ASSERT_EQ(item.status, 201) << item.body;

    Writers writers(
        9, [&](int w) { return servers[static_cast<std::size_t>(w % 3)]->port(); }, token,
        Writers::Expect::ServerMayGo);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    writers.waitFor(300, deadline);
    servers[2]->kill9();
    writers.waitFor(600, deadline);
    writers.stop();
    ASSERT_GE(writers.acks(), 600);
    const auto acknowledged = writers.acknowledged();

    auto r = servers[0]->client().get("/api/transactions", token);
    ASSERT_EQ(r.status, 200);
    std::set<std::string> stored;
    std::map<std::string, int> rentDates;
    for (const auto& t : r.json()) {
        const auto title = t["title"].get<std::string>();
        if (title == "Loyer")
            ++rentDates[t["transaction_date"].get<std::string>()];
        else
            stored.insert(title);
    }
    for (const auto& title : acknowledged)
        EXPECT_TRUE(stored.count(title)) << title << " was acknowledged but is lost";
    EXPECT_EQ(rentDates.size(), 12u);
    for (const auto& [day, n] : rentDates) EXPECT_EQ(n, 1) << day << " booked " << n << " times";
}

}  // namespace
}  // namespace mivelo::server::test

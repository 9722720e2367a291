// SPDX-License-Identifier: GPL-3.0-or-later
// Several servers on one PostgreSQL database: what one server does holds on the others (sessions,
// throttles, recurring bookings), and the database address never reaches the log whole.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "tests/server/support/pg_cluster.h"
#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

namespace fs = std::filesystem;

using Servers = std::vector<std::unique_ptr<ServerProcess>>;

// `count` servers on one new database of the test cluster.
Servers startServers(int count, const std::vector<std::string>& extra = {}) {
    PgCluster* cluster = PgCluster::shared();
    if (!cluster) throw std::runtime_error("no PostgreSQL cluster");
    const std::string uri = cluster->newDatabase();
    Servers servers;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> args{"--database", uri};
        args.insert(args.end(), extra.begin(), extra.end());
        servers.push_back(std::make_unique<ServerProcess>(args));
    }
    return servers;
}

#define REQUIRE_POSTGRES() \
    if (!onPostgres()) GTEST_SKIP() << "several servers share a PostgreSQL database"

// The lines of the log at error level or above.
std::string errorsIn(const std::string& log) {
    std::string out, line;
    for (std::size_t at = 0; at < log.size();) {
        const auto end = log.find('\n', at);
        line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.find(" error ") != std::string::npos ||
            line.find(" critical ") != std::string::npos)
            out += line + "\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

struct LimitCase {
    const char* name;
    int servers;
    bool registration;  // else failed sign-ins on one account
};

class SharedLimitTest : public ::testing::TestWithParam<LimitCase> {};

// Attempts spread over the servers meet the limit at the same total as on one server.
TEST_P(SharedLimitTest, HoldsOverEveryServerTogether) {
    REQUIRE_POSTGRES();
    const LimitCase& p = GetParam();
    constexpr int kLimit = 4;
    auto servers = startServers(
        p.servers, {"--throttle-per-email", std::to_string(kLimit), "--throttle-per-address",
                    std::to_string(p.registration ? kLimit : 1000), "--backoff-after", "1000"});
    if (!p.registration) {
        ASSERT_FALSE(servers[0]->registerUser("cible@example.com").empty());
    }
    int accepted = 0;
    int first429 = -1;
    for (int i = 0; i < 3 * kLimit && first429 < 0; ++i) {
        const auto http = servers[static_cast<std::size_t>(i % p.servers)]->client();
        const auto r = p.registration
                           ? http.post("/api/auth/register",
                                       {{"email", "n" + std::to_string(i) + "@example.com"},
                                        {"password", "motdepasse1"},
                                        {"first_name", "Nina"}})
                           : http.post("/api/auth/login", {{"email", "cible@example.com"},
                                                           {"password", "mauvais-mdp"}});
        if (r.status == 429)
            first429 = i;
        else if (r.status == (p.registration ? 201 : 401))
            ++accepted;
        else
            ADD_FAILURE() << "attempt " << i << ": " << r.status << " " << r.body;
    }
    // Registration counts every attempt from the address; sign-in the failures of the one pair.
    EXPECT_EQ(accepted, kLimit);
    EXPECT_EQ(first429, kLimit);
}

INSTANTIATE_TEST_SUITE_P(Limits, SharedLimitTest,
                         ::testing::Values(LimitCase{"SignInOneServer", 1, false},
                                           LimitCase{"SignInThreeServers", 3, false},
                                           LimitCase{"RegistrationOneServer", 1, true},
                                           LimitCase{"RegistrationThreeServers", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedSessionTest, ASessionOpenedOnOneServerServesAndEndsOnEveryServer) {
    REQUIRE_POSTGRES();
    auto servers = startServers(3);
    const std::string first = servers[0]->registerUser("partage@example.com");
    ASSERT_FALSE(first.empty());
    for (const auto& s : servers)
        EXPECT_EQ(s->client().get("/api/me", first).status, 200) << "port " << s->port();

    const auto login = servers[2]->client().post(
        "/api/auth/login", {{"email", "partage@example.com"}, {"password", "motdepasse1"}});
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string second = login.json()["token"].get<std::string>();
    // A password change ends every other session, on whichever server it was opened or is used.
    const auto change = servers[1]->client().post(
        "/api/auth/change-password",
        {{"current_password", "motdepasse1"}, {"new_password", "nouveau-mdp-2"}}, first);
    ASSERT_EQ(change.status, 200) << change.body;
    for (const auto& s : servers) {
        EXPECT_EQ(s->client().get("/api/me", second).status, 401) << "port " << s->port();
        EXPECT_EQ(s->client().get("/api/me", first).status, 200) << "port " << s->port();
    }
}

// Reset codes are stored keyed with the server's secret: servers that share a database share that
// file, and then a code mailed by one is taken by another.
TEST(SharedSessionTest, AResetCodeMailedByOneServerIsTakenByAnotherHoldingTheSameKey) {
    REQUIRE_POSTGRES();
    auto servers = startServers(2);
    servers[1]->stop();
    fs::copy_file(servers[0]->dataDir() / "server-secret.key",
                  servers[1]->dataDir() / "server-secret.key",
                  fs::copy_options::overwrite_existing);
    servers[1]->start();
    ASSERT_FALSE(servers[0]->registerUser("oubli@example.com").empty());
    ASSERT_EQ(servers[0]
                  ->client()
                  .post("/api/auth/forgot-password", {{"email", "oubli@example.com"}})
                  .status,
              200);
    const std::string code = waitForResetCode(servers[0]->outbox(), 1);
    ASSERT_EQ(code.size(), 6u);
    const auto reset = servers[1]->client().post(
        "/api/auth/reset-password",
        {{"email", "oubli@example.com"}, {"code", code}, {"new_password", "nouveau-mdp-3"}});
    EXPECT_EQ(reset.status, 200) << reset.body;
    EXPECT_EQ(servers[0]
                  ->client()
                  .post("/api/auth/login",
                        {{"email", "oubli@example.com"}, {"password", "nouveau-mdp-3"}})
                  .status,
              200);
}

// Every server's job passes over the same due items every 100 ms: each occurrence is booked once,
// and the servers leave each other's items alone rather than failing on them.
TEST(SharedJobTest, ThreeServersBookEachOccurrenceOnceWithoutErrors) {
    REQUIRE_POSTGRES();
    auto servers = startServers(3, {"--job-interval", "0.1"});
    const std::string token = servers[0]->registerUser("loyers@example.com");
    ASSERT_FALSE(token.empty());
    constexpr int kItems = 20;
    constexpr int kMonths = 24;  // January 2024 to December 2025, all past
    for (int i = 0; i < kItems; ++i) {
        const auto r = servers[static_cast<std::size_t>(i % 3)]->client().post(
            "/api/recurring",
            {{"title", "Échéance " + std::to_string(i)},
             {"category_id", nullptr},
             {"amount", 10.0 + i},
             {"is_income", false},
             {"frequency", "monthly"},
             {"day_of_month", 1 + i},
             {"first_run", "2024-01-01"},
             {"next_run", "2024-01-" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1)},
             {"end_date", "2025-12-28"},
             {"bank_account_id", nullptr},
             {"is_active", true}},
            token);
        ASSERT_EQ(r.status, 201) << r.body;
    }
    std::map<std::pair<std::string, std::string>, int> booked;  // (title, date) -> lines
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t lines = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto r = servers[1]->client().get("/api/transactions", token);
        ASSERT_EQ(r.status, 200);
        lines = r.json().size();
        if (lines >= static_cast<std::size_t>(kItems * kMonths)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A few more passes of every job, which must find nothing left to book.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto r = servers[2]->client().get("/api/transactions", token);
    ASSERT_EQ(r.status, 200);
    for (const auto& t : r.json())
        ++booked[{t["title"].get<std::string>(), t["transaction_date"].get<std::string>()}];
    EXPECT_EQ(booked.size(), static_cast<std::size_t>(kItems * kMonths));
    for (const auto& [key, n] : booked)
        EXPECT_EQ(n, 1) << key.first << " on " << key.second << " booked " << n << " times";
    for (const auto& s : servers) EXPECT_EQ(errorsIn(s->log()), "") << "port " << s->port();
}

// The address may carry the database password; neither a failed start nor a running server logs it.
TEST(DatabaseAddressTest, ThePasswordInTheAddressIsNeverLogged) {
    REQUIRE_POSTGRES();
    PgCluster* cluster = PgCluster::shared();
    ASSERT_NE(cluster, nullptr);
    const std::string secret = "Pw-9f3kQ7-secret";
    const std::string good = cluster->newDatabase();
    // "postgresql://mivelo@/tN?host=..." with a password put in after the user name.
    const auto withPassword = [&](std::string uri) {
        return uri.insert(uri.find('@'), ":" + secret);
    };
    std::string missing = good;
    missing.replace(missing.find("@/") + 2, missing.find('?') - missing.find("@/") - 2, "absente");
    std::string unreachable = good;
    unreachable.replace(unreachable.find("host=") + 5,
                        unreachable.find('&') - unreachable.find("host=") - 5,
                        "/nonexistent-socket-folder");
    for (const auto& [uri, starts] :
         std::vector<std::pair<std::string, bool>>{{withPassword(good), true},
                                                   {withPassword(missing), false},
                                                   {withPassword(unreachable), false}}) {
        SCOPED_TRACE(uri);
        std::string log;
        try {
            ServerProcess server({"--database", uri, "--log-level", "info"});
            EXPECT_TRUE(starts);
            EXPECT_EQ(server.client().get("/api/ready").status, 200);
            server.stop();
            log = server.log();
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(starts) << e.what();
            log = e.what();  // the log of the failed start
        }
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace mivelo::server::test

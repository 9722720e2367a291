// SPDX-License-Identifier: GPL-3.0-or-later
// Nobody can lock a user out: limits fall on the sender of wrong attempts, a user's own address
// keeps working, and parallel requests never slip past a limit.

#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::size_t outboxCount(const fs::path& outbox) {
    if (!fs::exists(outbox)) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(outbox), fs::directory_iterator()));
}

// Requests reach the server through a trusted proxy on loopback, which names the client in
// X-Forwarded-For: each test plays several client addresses.
class LockoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--trusted-proxy", "127.0.0.1/32", "--throttle-per-email", "3",
                                     "--throttle-per-address", "5", "--mails-per-address", "3",
                                     "--backoff-after", "4", "--backoff-max", "0.2"});
        registerUser("rafale@example.com", "le-bon-mdp-3");
    }
    static void TearDownTestSuite() { server_.reset(); }
    static HttpClient from(const std::string& address) { return server_->client().from(address); }
    // Each account is made from an address of its own, clear of the registration limit.
    static void registerUser(const std::string& email, const std::string& password) {
        static int n = 0;
        auto r = from("10.99.0." + std::to_string(++n))
                     .post("/api/auth/register",
                           {{"email", email}, {"password", password}, {"first_name", "Camille"}});
        ASSERT_EQ(r.status, 201) << r.body;
    }
    static inline std::unique_ptr<ServerProcess> server_;
};

// One way in, seen from an attacker and from the user.
struct WayIn {
    const char* name;
    const char* path;
    int wrongStatus;
    // The request body with the right secret (right = true) or a wrong one; `email` is the account's.
    std::function<json(const std::string& email, bool right, ServerProcess& server,
                       const HttpClient& user)>
        body;
};

class LockoutWayInTest : public LockoutTest, public ::testing::WithParamInterface<WayIn> {};

TEST_P(LockoutWayInTest, WrongAttemptsFromOneAddressLeaveTheUsersAddressOpen) {
    static int round = 0;
    const std::string tag = std::to_string(++round);
    const std::string email = std::string("cible-") + GetParam().name + "@example.com";
    registerUser(email, "le-bon-mdp-1");
    const auto attacker = from("203.0.113." + tag);
    const auto user = from("2001:db8:" + tag + "::7");
    const json right = GetParam().body(email, true, *server_, user);
    ASSERT_FALSE(right.is_null());

    for (int i = 0; i < 3; ++i) {
        auto r = attacker.post(GetParam().path, GetParam().body(email, false, *server_, attacker));
        EXPECT_EQ(r.status, GetParam().wrongStatus) << r.body;
    }
    // The attacker's address is cut off for this account, even with the right secret...
    auto cut = attacker.post(GetParam().path, right);
    EXPECT_EQ(cut.status, 429);
    EXPECT_EQ(cut.json().value("error", ""),
              "Trop de tentatives. Veuillez réessayer dans quelques minutes.");
    // ...while the user, from their own address, gets in.
    auto ok = user.post(GetParam().path, right);
    EXPECT_EQ(ok.status, 200) << ok.body;
}

INSTANTIATE_TEST_SUITE_P(
    WaysIn, LockoutWayInTest,
    ::testing::Values(
        WayIn{
            "login", "/api/auth/login", 401,
            [](const std::string& email, bool right, ServerProcess&, const HttpClient&) {
                return json{{"email", email}, {"password", right ? "le-bon-mdp-1" : "mauvais-mdp"}};
            }},
        WayIn{"reset", "/api/auth/reset-password", 400,
              [](const std::string& email, bool right, ServerProcess& server,
                 const HttpClient& user) -> json {
                  static std::string code;
                  if (right) {
                      const auto before = outboxCount(server.outbox());
                      user.post("/api/auth/forgot-password", {{"email", email}});
                      code = waitForResetCode(server.outbox(), before + 1);
                      if (code.empty()) return nullptr;
                  }
                  const std::string sent = right ? code : (code == "000000" ? "111111" : "000000");
                  return json{{"email", email}, {"code", sent}, {"new_password", "nouveau-mdp-1"}};
              }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockoutTest, FailuresFromEverywhereOnlyDelayTheRightPassword) {
    const std::string email = "assiegee@example.com";
    registerUser(email, "le-bon-mdp-2");
    // Eight addresses, two wrong passwords each: far past the e-mail's allowance.
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(from("198.51.100." + std::to_string(a))
                          .post("/api/auth/login", {{"email", email}, {"password", "faux"}})
                          .status,
                      401);
    const auto start = std::chrono::steady_clock::now();
    auto ok = from("198.51.100.200")
                  .post("/api/auth/login", {{"email", email}, {"password", "le-bon-mdp-2"}});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_GE(waited, std::chrono::milliseconds(200));  // held for the backoff's ceiling first
}

TEST_F(LockoutTest, AskingAgainKeepsEarlierCodesLiveAndMailsAreCapped) {
    const std::string email = "oublieuse@example.com";
    registerUser(email, "premier-mdp-1");
    const auto user = from("192.0.2.10");
    const auto stranger = from("192.0.2.66");
    auto before = outboxCount(server_->outbox());
    ASSERT_EQ(user.post("/api/auth/forgot-password", {{"email", email}}).status, 200);
    const std::string first = waitForResetCode(server_->outbox(), before + 1);
    ASSERT_EQ(first.size(), 6u);
    // A stranger asks again and again: the user's code stays valid, and the mailbox gets at most
    // three live codes.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stranger.post("/api/auth/forgot-password", {{"email", email}}).status, 200);
    waitForResetCode(server_->outbox(), before + 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(outboxCount(server_->outbox()), before + 3);
    // The stranger's address is now out of reset mails for the hour, whatever the e-mail.
    auto capped = stranger.post("/api/auth/forgot-password", {{"email", "quelquun@example.com"}});
    EXPECT_EQ(capped.status, 429);
    auto ok = user.post("/api/auth/reset-password",
                        {{"email", email}, {"code", first}, {"new_password", "second-mdp-1"}});
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(user.post("/api/auth/login", {{"email", email}, {"password", "second-mdp-1"}}).status,
              200);
}

// Guesses spread over many addresses, one each, cannot sweep the codes: past twenty on one account
// in the window no code is checked, not even the right one, while the password still opens it.
TEST_F(LockoutTest, CodeGuessesFromEverywhereStopAtTheAccountsCap) {
    const std::string email = "balayee@example.com";
    registerUser(email, "le-bon-mdp-4");
    const auto user = from("192.0.2.20");
    const auto before = outboxCount(server_->outbox());
    ASSERT_EQ(user.post("/api/auth/forgot-password", {{"email", email}}).status, 200);
    const std::string code = waitForResetCode(server_->outbox(), before + 1);
    ASSERT_EQ(code.size(), 6u);
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int a = 0; a < 20; ++a)
        EXPECT_EQ(from("203.0.113." + std::to_string(a))
                      .post("/api/auth/reset-password",
                            {{"email", email}, {"code", wrong}, {"new_password", "vole-mdp-1"}})
                      .status,
                  400);
    auto refused = from("203.0.113.99")
                       .post("/api/auth/reset-password",
                             {{"email", email}, {"code", code}, {"new_password", "vole-mdp-1"}});
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_EQ(user.post("/api/auth/login", {{"email", email}, {"password", "le-bon-mdp-4"}}).status,
              200);
}

// Parallel requests from one address: never more than the limit get through.
struct Burst {
    const char* name;
    const char* path;
    int allowed;  // requests answered before the limit
    std::function<json(int i)> body;
};

class ParallelLimitTest : public LockoutTest, public ::testing::WithParamInterface<Burst> {};

TEST_P(ParallelLimitTest, ParallelRequestsNeverOvershootTheLimit) {
    static int round = 0;
    const auto client = from("100.64.0." + std::to_string(++round));
    constexpr int kRequests = 16;
    std::vector<int> statuses(kRequests);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRequests; ++i)
        threads.emplace_back(
            [&, i] { statuses[i] = client.post(GetParam().path, GetParam().body(i)).status; });
    for (auto& t : threads) t.join();
    int limited = 0;
    for (int s : statuses) {
        EXPECT_NE(s, 0);
        if (s == 429) ++limited;
    }
    EXPECT_EQ(kRequests - limited, GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, ParallelLimitTest,
    ::testing::Values(
        Burst{"login", "/api/auth/login", 3,
              [](int) {
                  return json{{"email", "rafale@example.com"}, {"password", "faux"}};
              }},
        Burst{"reset", "/api/auth/reset-password", 3,
              [](int) {
                  return json{{"email", "rafale@example.com"},
                              {"code", "123456"},
                              {"new_password", "nouveau-mdp-3"}};
              }},
        Burst{"forgot", "/api/auth/forgot-password", 3,
              [](int i) {
                  return json{{"email", "inconnu" + std::to_string(i) + "@example.com"}};
              }},
        Burst{"register", "/api/auth/register", 5,
              [](int i) {
                  return json{{"email", "robot" + std::to_string(i) + "@example.com"},
                              {"password", "password-1"},
                              {"first_name", "Robot"}};
              }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mivelo::server::test

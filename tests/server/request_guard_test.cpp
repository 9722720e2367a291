// SPDX-License-Identifier: GPL-3.0-or-later
// What every request must show before it is handled (its body type, the name it is sent to), who
// it is counted against, and what a copy of the database gives away.

#include <sqlite3.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/server/support/server_process.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string rawRequest(const std::string& method, const std::string& path, const std::string& host,
                       const std::string& contentType, const std::string& body) {
    std::string req = method + " " + path + " HTTP/1.1\r\n";
    if (!host.empty()) req += "Host: " + host + "\r\n";
    if (!contentType.empty()) req += "Content-Type: " + contentType + "\r\n";
    req +=
        "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return req;
}

struct BodyCase {
    const char* name;
    const char* method;
    const char* path;
    const char* contentType;  // "" for none
    const char* body;
    int status;
};

// One server process serves the whole suite, started before its first case and stopped after its
// last, so no case may leave behind state that another depends on.
class BodyTypeTest : public ::testing::TestWithParam<BodyCase> {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ServerProcess>(); }
    static void TearDownTestSuite() { server_.reset(); }
    static inline std::unique_ptr<ServerProcess> server_;
};

TEST_P(BodyTypeTest, ABodyMustBeDeclaredJson) {
    const auto& c = GetParam();
    auto r =
        server_->client().raw(rawRequest(c.method, c.path, "127.0.0.1", c.contentType, c.body));
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 415) {
        EXPECT_EQ(r.json().value("error", ""),
                  "Le corps de la requête doit être du JSON (Content-Type: application/json).");
    }
}

// No test registers this address on the servers it is sent to, so a login that gets through the
// checks ends in 401. That makes 401 the sign of having passed, here and in the host tests.
const char* kLogin = R"({"email":"x@example.com","password":"mauvais-mdp"})";

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTypeTest,
    ::testing::Values(BodyCase{"Json", "POST", "/api/auth/login", "application/json", kLogin, 401},
                      BodyCase{"JsonWithCharset", "POST", "/api/auth/login",
                               "Application/JSON; charset=utf-8", kLogin, 401},
                      BodyCase{"FormPost", "POST", "/api/auth/login",
                               "application/x-www-form-urlencoded", "email=x&password=y", 415},
                      BodyCase{"PlainText", "POST", "/api/auth/login", "text/plain", kLogin, 415},
                      BodyCase{"Multipart", "POST", "/api/auth/forgot-password",
                               "multipart/form-data; boundary=x", kLogin, 415},
                      BodyCase{"NoType", "POST", "/api/auth/login", "", kLogin, 415},
                      BodyCase{"JsonLookalike", "POST", "/api/auth/login", "application/jsonp",
                               kLogin, 415},
                      BodyCase{"PutWithoutSession", "PUT", "/api/banks/1", "text/plain", "{}", 415},
                      BodyCase{"EmptyBodyNeedsNoType", "POST", "/api/recurring/1/run", "", "", 401},
                      BodyCase{"GetNeedsNoType", "GET", "/api/health", "", "", 200}),
    [](const auto& info) { return std::string(info.param.name); });

struct HostCase {
    const char* name;
    bool publicHost;  // server started with --public-host budget.example.org
    const char* path;
    const char* host;
    int status;
};

class HostHeaderTest : public ::testing::TestWithParam<HostCase> {
protected:
    static void SetUpTestSuite() {
        named_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{"--public-host", "budget.example.org"});
        loopback_ = std::make_unique<ServerProcess>();
    }
    static void TearDownTestSuite() {
        named_.reset();
        loopback_.reset();
    }
    static inline std::unique_ptr<ServerProcess> named_, loopback_;
};

TEST_P(HostHeaderTest, RequestsMustNameThisServer) {
    const auto& c = GetParam();
    const auto& server = c.publicHost ? *named_ : *loopback_;
    auto r = server.client().raw(rawRequest("POST", c.path, c.host, "application/json", kLogin));
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 421) {
        EXPECT_EQ(r.json().value("error", ""), "Nom d’hôte inconnu de ce serveur.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostHeaderTest,
    ::testing::Values(
        HostCase{"PublicName", true, "/api/auth/login", "budget.example.org", 401},
        HostCase{"PublicNameWithPort", true, "/api/auth/login", "Budget.Example.org:443", 401},
        HostCase{"RebindingName", true, "/api/auth/login", "attaquant.example", 421},
        HostCase{"AddressInsteadOfName", true, "/api/auth/login", "127.0.0.1", 421},
        HostCase{"NoHost", true, "/api/auth/login", "", 421},
        HostCase{"LoopbackAddress", false, "/api/auth/login", "127.0.0.1:8750", 401},
        HostCase{"Localhost", false, "/api/auth/login", "localhost:8750", 401},
        HostCase{"IPv6Loopback", false, "/api/auth/login", "[::1]:8750", 401},
        HostCase{"AnyNameWithoutList", false, "/api/auth/login", "budget.example.org", 401}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostHeaderProbeTest, HealthAndReadinessAnswerAnyName) {
    ServerProcess server({"--public-host", "budget.example.org"});
    for (const char* path : {"/api/health", "/api/ready"}) {
        auto r = server.client().raw("GET " + std::string(path) +
                                     " HTTP/1.1\r\nHost: 10.0.0.5\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
    }
    EXPECT_EQ(server.client().get("/api/ready").json().value("status", ""), "ready");
}

// Who registrations are counted against, with a limit of two per client.
struct AddressCase {
    const char* name;
    bool trusted;                   // loopback listed in --trusted-proxy
    std::vector<const char*> used;  // the two clients that use up a client's allowance
    const char* next;               // the third client
    int status;                     // what the third gets
};

class ClientKeyTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ClientKeyTest, RegistrationsAreCountedPerClient) {
    const auto& c = GetParam();
    std::vector<std::string> args = {"--throttle-per-address", "2"};
    if (c.trusted) args.insert(args.end(), {"--trusted-proxy", "127.0.0.1, ::1"});
    ServerProcess server(args);
    int n = 0;
    auto registerFrom = [&](const char* address) {
        return server.client()
            .from(address)
            .post("/api/auth/register", {{"email", "c" + std::to_string(++n) + "@example.com"},
                                         {"password", "password-1"},
                                         {"first_name", "C"}})
            .status;
    };
    for (const char* address : c.used) EXPECT_EQ(registerFrom(address), 201) << address;
    EXPECT_EQ(registerFrom(c.next), c.status) << c.next;
}

INSTANTIATE_TEST_SUITE_P(
    Clients, ClientKeyTest,
    ::testing::Values(
        AddressCase{"SameSlash64",
                    true,
                    {"2001:db8:1:2::1", "2001:db8:1:2::2"},
                    "2001:db8:1:2:ffff:1:2:3",
                    429},
        AddressCase{
            "OtherSlash64", true, {"2001:db8:1:2::1", "2001:db8:1:2::2"}, "2001:db8:1:3::1", 201},
        AddressCase{"IPv4Neighbours", true, {"198.51.100.1", "198.51.100.1"}, "198.51.100.2", 201},
        // Without a trusted proxy, a header the client writes itself changes nothing.
        AddressCase{"UntrustedHeaderIgnored",
                    false,
                    {"198.51.100.1", "198.51.100.2"},
                    "198.51.100.3",
                    429}),
    [](const auto& info) { return std::string(info.param.name); });

std::string blake2bHex(const std::string& text, const std::string& key) {
    unsigned char digest[32];
    crypto_generichash(
        digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
        key.empty() ? nullptr : reinterpret_cast<const unsigned char*>(key.data()), key.size());
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Tries every six-digit code against a stored hash; gives the code found, or "".
std::string crack(const std::string& stored, const std::string& userId, const std::string& key) {
    char code[12];  // room for any int, as the compiler counts it
    for (int i = 0; i < 1000000; ++i) {
        std::snprintf(code, sizeof code, "%06d", i);
        if (blake2bHex(userId + ":" + code, key) == stored) return code;
    }
    return {};
}

TEST(ResetCodeKeyTest, ACopyOfTheDatabaseDoesNotGiveTheLiveCode) {
    ASSERT_GE(sodium_init(), 0);
    ServerProcess server;
    server.registerUser("volee@example.com");
    ASSERT_EQ(
        server.client().post("/api/auth/forgot-password", {{"email", "volee@example.com"}}).status,
        200);
    const std::string code = waitForResetCode(server.outbox(), 1);
    ASSERT_EQ(code.size(), 6u);

    const fs::path keyFile = server.dataDir() / "server-secret.key";
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    std::ifstream in(keyFile, std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(server.databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT user_id, code_hash FROM reset_codes", -1, &stmt, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const std::string userId = std::to_string(sqlite3_column_int64(stmt, 0));
    const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    EXPECT_EQ(crack(stored, userId, ""), "") << "the database alone gave the code away";
    EXPECT_EQ(crack(stored, userId, key), code);  // the same search with the server's key finds it

    // The key survives a restart: the code mailed before still works.
    server.stop();
    server.start();
    auto ok = server.client().post(
        "/api/auth/reset-password",
        {{"email", "volee@example.com"}, {"code", code}, {"new_password", "apres-redemarrage"}});
    EXPECT_EQ(ok.status, 200) << ok.body;
}

}  // namespace
}  // namespace mivelo::server::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions, password change and reset, throttling.

#include <filesystem>

#include "tests/server/support/api_fixture.h"

namespace mivelo::server::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Checks how sessions and passwords behave across password changes, emailed reset codes and
// throttling, against a running server. Mails land as files in an outbox directory, so tests note
// outboxCount before requesting a code and then have waitForResetCode wait for the next file. The
// login helper turns a sign-in into a token, or an empty string on refusal, which lets tests check
// which password is in force. AuthTest uses the server supplied by ApiTest, while the throttling
// tests start servers with low limits, where a few requests are enough to be refused.
std::size_t outboxCount(const fs::path& outbox) {
    // Opening an iterator on a missing directory throws, so an outbox that does not exist yet is
    // counted as empty.
    if (!fs::exists(outbox)) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(outbox), fs::directory_iterator()));
}

// Returns the session token, or an empty string for any status other than 200. The optional status
// pointer lets a caller tell a refusal such as 401 from other failures.
std::string login(const HttpClient& http, const std::string& email, const std::string& password,
                  int* status = nullptr) {
    auto r = http.post("/api/auth/login", {{"email", email}, {"password", password}});
    if (status) *status = r.status;
    return r.status == 200 ? r.json()["token"].get<std::string>() : std::string();
}

class AuthTest : public ApiTest {};

TEST_F(AuthTest, PasswordChangeKeepsTheCallerAndEndsOtherSessions) {
    const auto email = newEmail();
    const auto caller = server().registerUser(email, "ancien-mdp");
    // A second sign-in to the same account gives a separate session, standing for another device
    // that the password change must end.
    const auto otherDevice = login(http(), email, "ancien-mdp");
    ASSERT_FALSE(otherDevice.empty());

    auto wrong =
        http().post("/api/auth/change-password",
                    {{"current_password", "pas-le-bon"}, {"new_password", "nouveau-mdp"}}, caller);
    // A wrong current password answers 403, not 401: the session itself is valid, and 401 is what
    // an ended session receives further down.
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.json()["error"], "Le mot de passe actuel est incorrect.");
    auto tooShort =
        http().post("/api/auth/change-password",
                    {{"current_password", "ancien-mdp"}, {"new_password", "1234567"}}, caller);
    EXPECT_EQ(tooShort.status, 400);
    EXPECT_EQ(tooShort.json()["error"],
              "Le nouveau mot de passe doit contenir au moins 8 caractères.");
    EXPECT_EQ(http().get("/api/me", otherDevice).status, 200);  // refusals changed nothing

    auto ok =
        http().post("/api/auth/change-password",
                    {{"current_password", "ancien-mdp"}, {"new_password", "nouveau-mdp"}}, caller);
    ASSERT_EQ(ok.status, 200) << ok.body;
    // The token that made the change stays valid, so the user is not signed out of the device in
    // hand, while the other session now gets 401.
    EXPECT_EQ(http().get("/api/me", caller).status, 200);
    auto ended = http().get("/api/me", otherDevice);
    EXPECT_EQ(ended.status, 401);
    EXPECT_EQ(ended.json()["error"], "Session expirée. Veuillez vous reconnecter.");
    int status = 0;
    login(http(), email, "ancien-mdp", &status);
    EXPECT_EQ(status, 401);
    EXPECT_FALSE(login(http(), email, "nouveau-mdp").empty());
}

TEST_F(AuthTest, ResetByEmailedCodeWorksOnceAndEndsEverySession) {
    const auto email = newEmail();
    const auto session = server().registerUser(email, "oublie-vite");
    // The outbox may already hold mails, so the count is taken first and the expected number is
    // relative to it.
    const auto before = outboxCount(server().outbox());

    // The reply says nothing about whether the account exists.
    auto unknown = http().post("/api/auth/forgot-password", {{"email", "personne-" + email}});
    auto known = http().post("/api/auth/forgot-password", {{"email", "  " + email + " "}});
    EXPECT_EQ(known.status, 200);
    EXPECT_EQ(unknown.status, known.status);
    EXPECT_EQ(unknown.body, known.body);

    const std::string code = waitForResetCode(server().outbox(), before + 1);
    ASSERT_EQ(code.size(), 6u) << server().log();
    EXPECT_EQ(outboxCount(server().outbox()), before + 1);  // nothing sent for the unknown address

    // Picks a code certain to differ from the real one: "000000", unless that happens to be the
    // real code, in which case "111111".
    const std::string wrongCode = code == "000000" ? "111111" : "000000";
    auto wrong =
        http().post("/api/auth/reset-password",
                    {{"email", email}, {"code", wrongCode}, {"new_password", "tout-neuf-1"}});
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["error"], "Code invalide ou expiré.");
    // Neither the wrong guess above nor this five-character password may use up the code, since
    // the same code has to succeed in the next request.
    auto shortPassword = http().post("/api/auth/reset-password",
                                     {{"email", email}, {"code", code}, {"new_password", "court"}});
    EXPECT_EQ(shortPassword.status, 400);
    EXPECT_EQ(shortPassword.json()["error"],
              "Le nouveau mot de passe doit contenir au moins 8 caractères.");

    // The code is sent with spaces around it, as when pasted from a mail, and must be trimmed
    // before comparison.
    auto ok = http().post(
        "/api/auth/reset-password",
        {{"email", email}, {"code", " " + code + " "}, {"new_password", "tout-neuf-1"}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    // Unlike a password change, a reset keeps no session at all: even the one opened at
    // registration is refused.
    EXPECT_EQ(http().get("/api/me", session).status, 401);
    EXPECT_FALSE(login(http(), email, "tout-neuf-1").empty());

    // The new password is long enough, so the refusal can only come from the code having been
    // used. The sign-in after it confirms that the password did not change again.
    auto reused = http().post("/api/auth/reset-password",
                              {{"email", email}, {"code", code}, {"new_password", "encore-un-1"}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json()["error"], "Code invalide ou expiré.");
    EXPECT_FALSE(login(http(), email, "tout-neuf-1").empty());
}

TEST_F(AuthTest, ANewCodeLeavesTheEarlierOneLiveAndAResetVoidsBoth) {
    const auto email = newEmail();
    server().registerUser(email, "premier-mdp");
    const auto before = outboxCount(server().outbox());
    http().post("/api/auth/forgot-password", {{"email", email}});
    // Waiting for the first mail before asking for the second ties each code to its request: file
    // before + 1 holds the first, before + 2 the second.
    const std::string first = waitForResetCode(server().outbox(), before + 1);
    http().post("/api/auth/forgot-password", {{"email", email}});
    const std::string second = waitForResetCode(server().outbox(), before + 2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(http()
                  .post("/api/auth/reset-password",
                        {{"email", email}, {"code", first}, {"new_password", "second-mdp"}})
                  .status,
              200);
    // Two generated codes can turn out equal, and the check on an unused second code means
    // something only when they differ.
    if (first != second) {
        EXPECT_EQ(http()
                      .post("/api/auth/reset-password",
                            {{"email", email}, {"code", second}, {"new_password", "troisieme-mdp"}})
                      .status,
                  400);
    }
    EXPECT_FALSE(login(http(), email, "second-mdp").empty());
}

// A server of its own, with small limits.
class ThrottleTest : public ::testing::Test {
protected:
    // Runs once for the suite, so both tests share this server and whatever attempts it has
    // counted. They use different addresses to keep one test's failures from locking out the
    // other.
    static void SetUpTestSuite() {
        server_ =
            std::make_unique<ServerProcess>(std::vector<std::string>{"--throttle-per-email", "3"});
    }
    static void TearDownTestSuite() { server_.reset(); }
    static inline std::unique_ptr<ServerProcess> server_;
};

TEST_F(ThrottleTest, RepeatedWrongPasswordsLockTheAddressOutEvenWithTheRightOne) {
    const auto http = server_->client();
    server_->registerUser("cible@example.com", "le-bon-mdp");
    for (int i = 0; i < 3; ++i) {
        int status = 0;
        // The capital letter matters: these three failures must count against the lower-case
        // address used below, or changing case would get round the limit.
        login(http, "Cible@example.com", "mauvais-" + std::to_string(i), &status);
        EXPECT_EQ(status, 401);
    }
    // Three failures reach the limit of 3, so the fourth attempt answers 429 even with the right
    // password; the password must not lift the lockout.
    auto locked =
        http.post("/api/auth/login", {{"email", "cible@example.com"}, {"password", "le-bon-mdp"}});
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.json()["error"],
              "Trop de tentatives. Veuillez réessayer dans quelques minutes.");
    // Other accounts are not affected.
    server_->registerUser("voisin@example.com", "autre-mdp-1");
    EXPECT_FALSE(login(http, "voisin@example.com", "autre-mdp-1").empty());
}

TEST_F(ThrottleTest, WrongResetCodesAreCutOffForTheirSender) {
    const auto http = server_->client();
    server_->registerUser("reset@example.com", "mdp-initial");
    const auto before = outboxCount(server_->outbox());
    ASSERT_EQ(http.post("/api/auth/forgot-password", {{"email", "reset@example.com"}}).status, 200);
    const std::string code = waitForResetCode(server_->outbox(), before + 1);
    ASSERT_EQ(code.size(), 6u);
    const std::string wrongCode = code == "000000" ? "111111" : "000000";
    // Each of the three allowed guesses gets the ordinary 400. Only the next request is cut off,
    // and it is refused although it carries the correct code.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(http.post("/api/auth/reset-password", {{"email", "reset@example.com"},
                                                         {"code", wrongCode},
                                                         {"new_password", "mdp-pirate-1"}})
                      .status,
                  400);
    auto blocked = http.post(
        "/api/auth/reset-password",
        {{"email", "reset@example.com"}, {"code", code}, {"new_password", "mdp-pirate-1"}});
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.json()["error"],
              "Trop de tentatives. Veuillez réessayer dans quelques minutes.");
    // The same answer for an address without account: nothing to learn from the limit.
    for (int i = 0; i < 3; ++i)
        http.post("/api/auth/reset-password", {{"email", "absent@example.com"},
                                               {"code", wrongCode},
                                               {"new_password", "mdp-pirate-1"}});
    EXPECT_EQ(http.post("/api/auth/reset-password", {{"email", "absent@example.com"},
                                                     {"code", code},
                                                     {"new_password", "mdp-pirate-1"}})
                  .body,
              blocked.body);
    // The old password still works, so the blocked reset changed nothing, and failed codes do not
    // count towards the sign-in limit for the same address.
    EXPECT_FALSE(login(http, "reset@example.com", "mdp-initial").empty());
}

TEST(AddressThrottleTest, OneClientAddressCannotRegisterWithoutEnd) {
    // A separate server starts its count at zero, so registrations made by other tests cannot use
    // up the four allowed here.
    ServerProcess server({"--throttle-per-address", "4"});
    const auto http = server.client();
    // Each registration uses a new email, bot0 to bot3, and succeeds. The fifth is refused for the
    // client address alone, which shows that successful requests count too.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(
            http.post("/api/auth/register", {{"email", "bot" + std::to_string(i) + "@example.com"},
                                             {"password", "password-1"},
                                             {"first_name", "Bot"}})
                .status,
            201);
    auto refused = http.post(
        "/api/auth/register",
        {{"email", "bot9@example.com"}, {"password", "password-1"}, {"first_name", "Bot"}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json()["error"],
              "Trop de tentatives. Veuillez réessayer dans quelques minutes.");
}

}  // namespace
}  // namespace mivelo::server::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Backups: `mivelo-server backup FILE` on a live SQLite database while writes go on, and the
// documented pg_dump / pg_restore on PostgreSQL; each restored into a fresh server that must serve
// the same lists.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/server/support/server_process.h"
#include "tests/server/support/pg_cluster.h"

namespace mivelo::server::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Takes one server, fills it over HTTP, copies its database and starts a second server on the
// copy, then compares the two. SQLite copies come from the server binary's own backup command, run
// through a shell with its output collected in a log; PostgreSQL ones come from the cluster
// helper. The tests share fill, which creates the rows, and expectSameLists, which asks both
// servers for these paths with one token. Each test skips itself when the run uses the other
// database.
const std::vector<std::string> kListPaths = {"/api/transactions", "/api/categories", "/api/banks",
                                             "/api/recurring"};

// Makes one shell word of any text: inside single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen. For example l'eau becomes 'l'\''eau'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as an empty
// failure message.
std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `mivelo-server backup FILE --data-dir DIR` and gives its exit status.
int runBackup(const fs::path& file, const fs::path& dataDir, const fs::path& log) {
    // The log is opened for appending, so several runs in one test share it. 2>&1 has to follow
    // that redirection to send stderr to the same file.
    const std::string command = quoted(MIVELO_SERVER_BINARY) + " backup " + quoted(file.string()) +
                                " --data-dir " + quoted(dataDir.string()) + " --log-level warn >>" +
                                quoted(log.string()) + " 2>&1";
    // std::system gives a wait status rather than an exit code. The macros unpack it, and a shell
    // that did not exit normally counts as -1, which no test here expects.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every list of the user, as both servers send it: the same bodies and the same tags.
void expectSameLists(ServerProcess& original, ServerProcess& restored, const std::string& token) {
    // An ASSERT in this helper ends only the helper. The trace adds the path to each failure,
    // since the assertions are the same for each list.
    for (const auto& path : kListPaths) {
        SCOPED_TRACE(path);
        const auto before = original.client().get(path, token);
        const auto after = restored.client().get(path, token);
        ASSERT_EQ(before.status, 200);
        ASSERT_EQ(after.status, 200) << after.body;
        // The bodies are compared as text, not as parsed JSON, so the order of the rows and the
        // formatting of the numbers must match too.
        EXPECT_EQ(after.body, before.body);
        EXPECT_EQ(after.headers.at("etag"), before.headers.at("etag"));
    }
}

// Builds an expense without a category. The default bank becomes a JSON null, which leaves the
// line without an account.
json line(const std::string& title, double amount, const std::string& date,
          const json& bank = nullptr) {
    return {{"title", title},     {"category_id", nullptr},   {"amount", amount},
            {"is_income", false}, {"transaction_date", date}, {"bank_account_id", bank}};
}

// An unknown id gives JSON null, which differs from any real line, so a caller's comparison fails
// instead of stopping the test with an exception.
json findById(const json& items, const json& id) {
    for (const auto& item : items)
        if (item["id"] == id) return item;
    return nullptr;
}

// Leaves at least one row of the user's own behind each path in kListPaths: an account, 20 lines
// from 3.5 to 22.5, a recurring item and a category. The account comes first because the others
// carry its id.
void fill(ServerProcess& server, const std::string& token) {
    const HttpClient http = server.client();
    const std::string bank =
        http.post("/api/banks",
                  {{"name", "Courant"}, {"bank_name", "Banque"}, {"initial_balance", 100.0}}, token)
            .json()["id"];
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(http.post("/api/transactions",
                            line("Ligne " + std::to_string(i), 3.5 + i, "2025-04-02", bank), token)
                      .status,
                  201);
    ASSERT_EQ(http.post("/api/recurring",
                        json{{"title", "Loyer"},
                             {"category_id", nullptr},
                             {"amount", 700.0},
                             {"is_income", false},
                             {"frequency", "monthly"},
                             {"day_of_month", 31},
                             {"first_run", "2031-01-31"},
                             {"next_run", "2031-01-31"},
                             {"end_date", nullptr},
                             {"bank_account_id", bank},
                             {"is_active", true}},
                        token)
                  .status,
              201);
    ASSERT_EQ(http.post("/api/categories", {{"name", "Vacances"}}, token).status, 201);
}

class SqliteBackupTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs; dir_ is then empty,
    // which is why TearDown checks it before removing anything.
    void SetUp() override {
        if (onPostgres()) GTEST_SKIP() << "SQLite only";
        std::string pattern = (fs::temp_directory_path() / "mivelo-backup-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and pattern
        // holds the real directory name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(SqliteBackupTest, ACopyTakenDuringWritesRestoresIntoAServerThatServesTheSameLists) {
    ServerProcess live;
    const std::string token = live.registerUser("sauvegarde@example.com");
    fill(live, token);

    // Lines keep coming while the copy is taken.
    std::atomic<bool> stop{false};
    // Counts only lines answered with 201, so at any moment it is a lower bound on what the server
    // has accepted.
    std::atomic<int> acknowledged{0};
    // The thread uses live, token and the counters by reference and must be joined before they go.
    // The limit of 5000 ends it even if stop is never set.
    std::thread writer([&] {
        const HttpClient http = live.client();
        for (int i = 0; i < 5000 && !stop; ++i)
            if (http.post("/api/transactions",
                          line("Pendant " + std::to_string(i), 1.0, "2025-04-03"), token)
                    .status == 201)
                ++acknowledged;
    });
    // Waits up to 5 seconds (500 times 10 ms) for five accepted lines, so that the copy starts
    // while writes are under way.
    for (int i = 0; i < 500 && acknowledged < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int ackedBefore = acknowledged;
    const fs::path during = dir_ / "pendant.sqlite3";
    // The status is only kept here and asserted after the join: a fatal assertion returns at once,
    // and destroying a thread that is still joinable terminates the program.
    const int status = runBackup(during, live.dataDir(), dir_ / "backup.log");
    for (int i = 0; i < 500 && acknowledged < ackedBefore + 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    writer.join();
    ASSERT_EQ(status, 0) << readFile(dir_ / "backup.log");
    ASSERT_GE(acknowledged.load(), ackedBefore + 5) << "the writes did not go on around the copy";

    // The copy is one state of the database: every line acknowledged before it began, and each of
    // its lines as the live server holds it.
    const json final = live.client().get("/api/transactions", token).json();
    {
        ServerProcess restored({"--database", during.string()});
        const json copy = restored.client().get("/api/transactions", token).json();
        ASSERT_TRUE(copy.is_array());
        // The floor is the 20 lines of fill plus those acknowledged before the copy: with
        // ackedBefore at 5, at least 25.
        EXPECT_GE(copy.size(), 20u + static_cast<std::size_t>(ackedBefore));
        EXPECT_LT(copy.size(), final.size());
        for (const auto& line : copy) EXPECT_EQ(findById(final, line["id"]), line);
    }

    // Once the writes are over, a copy restored into a fresh server serves the very same lists.
    const fs::path after = dir_ / "apres.sqlite3";
    ASSERT_EQ(runBackup(after, live.dataDir(), dir_ / "backup.log"), 0)
        << readFile(dir_ / "backup.log");
    ServerProcess restored({"--database", after.string()});
    // The token was issued by the live server, so the restored one must also recognise sessions
    // from the copy.
    expectSameLists(live, restored, token);
    // And accepts the users' passwords and writes.
    EXPECT_EQ(restored.client()
                  .post("/api/auth/login",
                        {{"email", "sauvegarde@example.com"}, {"password", "motdepasse1"}})
                  .status,
              200);
    EXPECT_EQ(
        restored.client().post("/api/transactions", line("Après", 2.0, "2025-04-04"), token).status,
        201);
}

TEST_F(SqliteBackupTest, AMissingDatabaseIsAnErrorAndLeavesNoFile) {
    const fs::path empty = dir_ / "vide";
    fs::create_directories(empty);
    const fs::path target = dir_ / "copie.sqlite3";
    // The source directory exists but holds no database. The command must exit with 1 and create
    // neither the target nor, as the last check shows, an empty database in the source directory.
    EXPECT_EQ(runBackup(target, empty, dir_ / "backup.log"), 1);
    EXPECT_NE(readFile(dir_ / "backup.log").find("Sauvegarde impossible"), std::string::npos)
        << readFile(dir_ / "backup.log");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(empty / "mivelo.sqlite3"));
}

TEST(PgBackupTest, ADumpRestoresIntoADatabaseThatServesTheSameLists) {
    if (!onPostgres()) GTEST_SKIP() << "PostgreSQL only";
    PgCluster* cluster = PgCluster::shared();
    ASSERT_NE(cluster, nullptr);
    ServerProcess live;
    const std::string token = live.registerUser("depot@example.com");
    fill(live, token);
    // The dump is taken with no writes going on, after fill has returned. The URI it gives names
    // the restored database, and the second server is started on that.
    const std::string restoredUri = cluster->dumpAndRestore(live.databaseUri());
    ServerProcess restored({"--database", restoredUri});
    expectSameLists(live, restored, token);
    // Matching lists prove only reads; this shows that the restored database also takes a new row.
    EXPECT_EQ(
        restored.client().post("/api/transactions", line("Après", 2.0, "2025-04-04"), token).status,
        201);
}

}  // namespace
}  // namespace mivelo::server::test

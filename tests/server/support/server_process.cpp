// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/server/support/server_process.h"

#include "tests/server/support/pg_cluster.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#ifndef MIVELO_SERVER_BINARY
#error "MIVELO_SERVER_BINARY must name the server binary"
#endif

namespace mivelo::server::test {

namespace fs = std::filesystem;

// Makes the data folder, picks the database, then starts the server. When it returns, the server
// has written its port, so client() can be used at once. extraArgs_ and openFileLimit_ are kept
// because a later start() builds the same command again.
ServerProcess::ServerProcess(std::vector<std::string> extraArgs, int openFileLimit)
    : extraArgs_(std::move(extraArgs)), openFileLimit_(openFileLimit) {
    // mkdtemp writes the unique name over the X's in place, so the pattern must be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "mivelo-server-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dataDir_ = pattern;
    // Looks for a separate argument spelled exactly "--database". A test that passes its own gets
    // no cluster database, and databaseUri() then stays empty.
    const bool ownDatabase =
        std::find(extraArgs_.begin(), extraArgs_.end(), "--database") != extraArgs_.end();
    if (onPostgres() && !ownDatabase) {
        std::string why;
        PgCluster* cluster = PgCluster::shared(&why);
        if (!cluster) throw std::runtime_error("no PostgreSQL cluster for the tests: " + why);
        databaseUri_ = cluster->newDatabase();  // kept across restarts of this server
    }
    try {
        // start() puts the log into its exception text before the folder is removed here, so the
        // server's last words survive.
        start();
    } catch (...) {
        std::error_code ec;
        fs::remove_all(dataDir_, ec);  // no destructor runs for a server that did not start
        throw;
    }
}

ServerProcess::~ServerProcess() {
    // The server stops first: its last lines are then in the log read below, and a failure that
    // stop() adds already counts in failed_test_count().
    stop();
    // When a test of the program has failed, the server's own account of its errors goes with the
    // failure: the folder holding its log is removed below.
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);)
            if (line.find("error") != std::string::npos ||
                line.find("critical") != std::string::npos)
                std::cerr << "mivelo-server (port " << port_ << "): " << line << '\n';
    }
    std::error_code ec;
    fs::remove_all(dataDir_, ec);
}

// Also used to restart after stop() or kill9(), on the same data folder and database. The system
// picks a free port each time, so a client made before a restart may hold an old port.
void ServerProcess::start() {
    const fs::path portFile = dataDir_ / "port";
    // A port file left by an earlier run would be read below as the new server's port.
    fs::remove(portFile);
    std::vector<std::string> args = {MIVELO_SERVER_BINARY,
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--data-dir",
                                     dataDir_.string(),
                                     "--port-file",
                                     portFile.string(),
                                     "--password-hash-cost",
                                     "minimum",
                                     "--throttle-per-address",
                                     "100000",
                                     "--log-level",
                                     "warn"};
    if (!databaseUri_.empty()) {
        args.push_back("--database");
        args.push_back(databaseUri_);
    }
    // The test's own arguments come after the defaults.
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    const std::string logPath = (dataDir_ / "server.log").string();
    // Taken before the fork so that the child can compare it: if the parent died before prctl took
    // effect, no death signal would come, but getppid() would already give another process.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test program killed mid-test takes its servers along instead of leaving them running.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // Limits survive execv, so setting this one in the child binds the server and leaves the
        // test program's own limit alone.
        if (openFileLimit_ > 0) {
            rlimit limit{static_cast<rlim_t>(openFileLimit_), static_cast<rlim_t>(openFileLimit_)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Appending keeps the lines of earlier runs, so log() covers all the starts on this data
        // folder.
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Waits for one of three ends: a port above 0 in the file, the child's exit, or 20 seconds
    // gone by. A file that is missing or still empty just means another pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        if (in >> port_ && port_ > 0) return;
        int status = 0;
        // WNOHANG gives 0 while the child runs. Once it gives the pid the child is reaped, so pid_
        // is cleared and stop() will not signal a number the system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("server exited at start: " + log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("server did not start: " + log());
}

// Does nothing when no server is running, so a test may stop the server itself before the
// destructor does.
void ServerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // 1000 passes of 10 ms give the server about 10 seconds to finish before it is killed.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A clean stop exits 0; anything else (a sanitizer report, a crash) fails the test.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ADD_FAILURE() << "mivelo-server did not stop cleanly (status " << status << "):\n"
                              << log();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "mivelo-server did not stop within 10 s";
    kill9();
}

// Reports no failure for the way the server ends, unlike stop(), so a test can use it to play a
// sudden death and then call start() again.
void ServerProcess::kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Reads the whole file afresh on each call, so a test can poll it for a new line. A missing or
// empty log gives an empty string.
std::string ServerProcess::log() const {
    std::ifstream in(dataDir_ / "server.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ServerProcess::registerUser(const std::string& email, const std::string& password,
                                        const std::string& firstName) {
    auto r = client().post("/api/auth/register",
                           {{"email", email}, {"password", password}, {"first_name", firstName}});
    // EXPECT rather than ASSERT: the test is marked failed but goes on, and a reply without a
    // token string gives an empty token.
    EXPECT_EQ(r.status, 201) << r.body;
    auto j = r.json();
    if (!j.is_object() || !j.contains("token") || !j["token"].is_string()) return {};
    return j["token"].get<std::string>();
}

// Polls the folder for up to 5 seconds. expectedMessages counts from 1 and includes the messages
// already there: after one earlier code, pass 2, or the old code would be given back.
std::string waitForResetCode(const fs::path& outbox, std::size_t expectedMessages) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<fs::path> files;
        // The folder may not exist yet, and directory_iterator would throw on it.
        if (fs::exists(outbox))
            for (const auto& e : fs::directory_iterator(outbox)) files.push_back(e.path());
        if (files.size() >= expectedMessages) {
            // The last path in name order is taken as the newest message, so this relies on file
            // names that sort in the order of arrival.
            std::sort(files.begin(), files.end());
            std::ifstream in(files.back());
            std::stringstream ss;
            ss << in.rdbuf();
            // The code is the six digits after "Mivelo : " on its line.
            const std::string text = ss.str();
            const std::string marker = "mot de passe Mivelo : ";
            if (const auto at = text.find(marker); at != std::string::npos) {
                // With "Mivelo : 048213" this takes "048213". If only "0482" has been written so
                // far, the size is 4 and the next pass reads the file again.
                const std::string code = text.substr(at + marker.size(), 6);
                if (code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos)
                    return code;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

}  // namespace mivelo::server::test

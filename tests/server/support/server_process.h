// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/server/support/http_client.h"

namespace mivelo::server::test {

// The real mivelo-server binary, started on a free loopback port with its own data folder.
class ServerProcess {
public:
    // A fresh temporary data folder, removed by the destructor.
    // openFileLimit, when set, is the server's RLIMIT_NOFILE (soft and hard).
    explicit ServerProcess(std::vector<std::string> extraArgs = {}, int openFileLimit = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    void start();
    void stop();   // SIGTERM, then waits
    void kill9();  // SIGKILL, then waits
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    int port() const { return port_; }
    HttpClient client() const { return HttpClient(port_); }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::filesystem::path databasePath() const { return dataDir_ / "mivelo.sqlite3"; }
    // The PostgreSQL database of this server when the suites run on that storage, else empty.
    const std::string& databaseUri() const { return databaseUri_; }
    std::filesystem::path outbox() const { return dataDir_ / "outbox"; }
    std::string log() const;

    // Registers a user and gives its token (fails the test otherwise).
    std::string registerUser(const std::string& email, const std::string& password = "motdepasse1",
                             const std::string& firstName = "Camille");

private:
    std::vector<std::string> extraArgs_;
    int openFileLimit_ = 0;
    std::filesystem::path dataDir_;
    std::string databaseUri_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The code of the newest message in the outbox (empty when none arrives within a few seconds).
std::string waitForResetCode(const std::filesystem::path& outbox, std::size_t expectedMessages);

}  // namespace mivelo::server::test

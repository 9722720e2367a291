// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace mivelo::server::test {

// A PostgreSQL cluster of its own for one test program: initdb into a temporary folder, listening
// on a socket in that folder only (no TCP port), fsync on unless MIVELO_TEST_PG_NO_SYNC=1. Stopped
// and removed by the destructor; the shared one at the program's exit, whatever the tests gave, and by a watcher process when the
// program ends without running destructors (a crash, a timeout, an interruption).
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A new empty database and the address the server takes for it.
    std::string newDatabase();
    // pg_ctl stop -m immediate (no clean shutdown: recovery at the next start), then start again.
    void crashAndRestart();
    void stop();
    void start();
    // The documented backup and restore: pg_dump of the database at `uri` in the custom format, then
    // pg_restore of that file into a new database, whose address it gives.
    std::string dumpAndRestore(const std::string& uri);

    // The cluster of this test program, started on first use. Null, with the reason in `why`, when
    // the tests cannot start one here (no PostgreSQL binaries, or root without an unprivileged user).
    static PgCluster* shared(std::string* why = nullptr);

private:
    std::string run(const std::string& command) const;  // as the cluster's owner; throws on failure
    void startWatcher();

    std::filesystem::path dir_;
    std::string owner_;  // empty: this user
    int databases_ = 0;
    bool running_ = false;
    int watcher_ = -1;  // write end of the pipe the watcher reads
};

// True when the suites are asked to run on PostgreSQL (MIVELO_TEST_DATABASE=postgresql).
bool onPostgres();

}  // namespace mivelo::server::test

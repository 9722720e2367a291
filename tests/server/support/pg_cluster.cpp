// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/server/support/pg_cluster.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace mivelo::server::test {

namespace fs = std::filesystem;

namespace {

const char* kBin = "/usr/lib/postgresql/15/bin";
const int kPort = 5432;  // names the socket file only: the cluster listens on no TCP port

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool onPostgres() {
    const char* v = std::getenv("MIVELO_TEST_DATABASE");
    return v && std::string(v) == "postgresql";
}

PgCluster::PgCluster() {
    if (!fs::exists(fs::path(kBin) / "initdb"))
        throw std::runtime_error("PostgreSQL binaries missing in " + std::string(kBin));
    std::string pattern = (fs::temp_directory_path() / "mivelo-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (::geteuid() == 0) {
        // initdb refuses root: the cluster belongs to an unprivileged user.
        const passwd* pw = ::getpwnam("nobody");
        if (!pw)
            throw std::runtime_error("running as root with no user 'nobody' to own the cluster");
        owner_ = "nobody";
        if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("chown of the cluster folder failed");
    }
    startWatcher();
    run(std::string(kBin) + "/initdb -D " + quote((dir_ / "data").string()) +
        " -U mivelo --auth=trust -E UTF8 --locale=C.UTF-8 --no-instructions >/dev/null");
    start();
}

PgCluster::~PgCluster() {
    try {
        stop();
    } catch (...) {}
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (watcher_ >= 0) ::close(watcher_);  // the watcher then finds nothing left to do
}

// A test program that crashes, times out or is interrupted runs no destructor: a small process of
// its own waits for this program's end (the pipe's write end closes with it, however it ends) and
// then stops the cluster at once and removes its folder. It leaves the program's process group, so
// a signal sent to the whole group does not take it along.
void PgCluster::startWatcher() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const std::string data = (dir_ / "data").string();
    const std::string stopNow =
        std::string(kBin) + "/pg_ctl -D " + quote(data) + " -m immediate -w stop";
    const std::string script =
        "cat >/dev/null; if [ -f " + quote(data + "/postmaster.pid") + " ]; then " +
        (owner_.empty() ? stopNow : "runuser -u " + owner_ + " -- sh -c " + quote(stopNow)) +
        "; fi; rm -rf " + quote(dir_.string());
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setsid();
        ::dup2(fds[0], 0);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    watcher_ = fds[1];
}

std::string PgCluster::run(const std::string& command) const {
    const std::string full =
        owner_.empty() ? command : "runuser -u " + owner_ + " -- sh -c " + quote(command);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((full + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + full);
    std::string out;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    const int status = ::pclose(pipe.release());
    if (status != 0) throw std::runtime_error(full + " failed:\n" + out);
    return out;
}

void PgCluster::start() {
    if (running_) return;
    std::string options = "-k " + dir_.string() + " -c listen_addresses= -p " +
                          std::to_string(kPort) + " -c max_connections=200 -c shared_buffers=16MB";
    // Suites that assert nothing about what survives a crash skip the disk syncs: their databases
    // are made and filled many times over, and a sync costs far more than the work on this machine.
    if (const char* v = std::getenv("MIVELO_TEST_PG_NO_SYNC"); v && std::string(v) == "1")
        options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    run(std::string(kBin) + "/pg_ctl -D " + quote((dir_ / "data").string()) + " -l " +
        quote((dir_ / "log").string()) + " -w -t 60 -o " + quote(options) + " start >/dev/null");
    running_ = true;
}

void PgCluster::stop() {
    if (!running_) return;
    running_ = false;
    run(std::string(kBin) + "/pg_ctl -D " + quote((dir_ / "data").string()) +
        " -m fast -w stop >/dev/null");
}

void PgCluster::crashAndRestart() {
    running_ = false;
    run(std::string(kBin) + "/pg_ctl -D " + quote((dir_ / "data").string()) +
        " -m immediate -w stop >/dev/null");
    start();
}

std::string PgCluster::newDatabase() {
    const std::string name = "t" + std::to_string(++databases_);
    run(std::string(kBin) + "/createdb -h " + quote(dir_.string()) + " -p " +
        std::to_string(kPort) + " -U mivelo " + name);
    return "postgresql://mivelo@/" + name + "?host=" + dir_.string() +
           "&port=" + std::to_string(kPort);
}

std::string PgCluster::dumpAndRestore(const std::string& uri) {
    const auto at = uri.find("@/");
    const auto query = uri.find('?', at);
    if (at == std::string::npos || query == std::string::npos)
        throw std::runtime_error("not an address of this cluster: " + uri);
    const std::string from = uri.substr(at + 2, query - at - 2);
    const std::string connection =
        " -h " + quote(dir_.string()) + " -p " + std::to_string(kPort) + " -U mivelo";
    const std::string file = (dir_ / (from + ".dump")).string();
    run(std::string(kBin) + "/pg_dump" + connection + " --format=custom --file=" + quote(file) +
        " " + from);
    const std::string restored = newDatabase();
    const std::string name =
        restored.substr(restored.find("@/") + 2, restored.find('?') - restored.find("@/") - 2);
    run(std::string(kBin) + "/pg_restore" + connection + " --dbname=" + name +
        " --no-owner --exit-on-error " + quote(file));
    return restored;
}

PgCluster* PgCluster::shared(std::string* why) {
    static std::string failure;
    static std::unique_ptr<PgCluster> cluster = [] {
        try {
            return std::make_unique<PgCluster>();
        } catch (const std::exception& e) {
            failure = e.what();
            return std::unique_ptr<PgCluster>();
        }
    }();
    if (!cluster && why) *why = failure;
    return cluster.get();
}

}  // namespace mivelo::server::test

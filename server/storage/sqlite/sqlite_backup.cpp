// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage/sqlite/sqlite_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace mivelo::server::sqlite {

namespace {

namespace fs = std::filesystem;

// Copies a live SQLite database to a file through SQLite's online backup interface. The copy is
// built in a sibling file ending in .partial, tested with quick_check, synced and renamed over the
// destination, and the directory is synced last. Each of these steps throws on failure, so only a
// copy that passed them reaches the rename. A unique_ptr owns each handle and closes it when an
// exception leaves the scope.
struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

Database open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // SQLite can return a handle even when opening fails: owning it before the check closes it on
    // the throw.
    Database owned(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("ouverture de " + path +
                                 " impossible : " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, 10000);
    return owned;
}

void syncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        throw std::runtime_error("ouverture de " + path.string() +
                                 " impossible pour la synchroniser");
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) throw std::runtime_error("synchronisation de " + path.string() + " impossible");
}

}  // namespace

void backupDatabase(const std::string& source, const std::string& destination) {
    // An absolute path has a directory to sync at the end: for a bare "copy.db", parent_path()
    // would be empty.
    const fs::path target = fs::absolute(destination);
    const fs::path partial = target.string() + ".partial";
    fs::remove(partial);
    {
        // Read-only, and never created: a mistyped path fails instead of backing up an empty file.
        Database from = open(source, SQLITE_OPEN_READONLY);
        Database to = open(partial.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
        if (!backup)
            throw std::runtime_error(std::string("sauvegarde impossible : ") +
                                     sqlite3_errmsg(to.get()));
        // All pages in one step, inside one read transaction: with the write-ahead log, writers go on
        // meanwhile, and a copy made in smaller steps would start over at each of their commits.
        int rc = SQLITE_OK;
        // 200 tries with 50 ms between them add up to 10 seconds of sleep, besides SQLite's own
        // busy wait.
        for (int attempt = 0; attempt < 200; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Finished before rc is tested, so that the backup object is released on the error path
        // too.
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("sauvegarde interrompue : ") + sqlite3_errstr(rc));
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(to.get(), "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("vérification impossible : ") +
                                     sqlite3_errmsg(to.get()));
        const bool sound =
            sqlite3_step(check) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        sqlite3_finalize(check);
        if (!sound) throw std::runtime_error("la copie ne passe pas la vérification d’intégrité");
    }
    syncPath(partial, O_RDONLY);
    fs::rename(partial, target);
    // The rename is a change to the directory, which needs its own sync to survive a power cut.
    syncPath(target.parent_path(), O_RDONLY | O_DIRECTORY);
}

}  // namespace mivelo::server::sqlite

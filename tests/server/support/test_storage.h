// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "server/storage/storage.h"

namespace mivelo::server::test {

// A fresh, empty database for one storage test: an SQLite file in a folder of its own, or a new
// database of the test cluster when the suites run on PostgreSQL.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // A storage on it; opened again, it is a server started again on the same data.
    std::unique_ptr<Storage> open() const;
    bool isSqlite() const { return uri_.empty(); }
    std::string sqlitePath() const { return (dir_ / "db.sqlite3").string(); }
    const std::string& uri() const { return uri_; }

private:
    std::filesystem::path dir_;
    std::string uri_;
};

}  // namespace mivelo::server::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/server/support/test_storage.h"

#include <unistd.h>

#include <stdexcept>

#include <pqxx/pqxx>

#include "server/storage/postgres/pg_storage.h"
#include "server/storage/sqlite/sqlite_storage.h"
#include "tests/server/support/pg_cluster.h"

namespace mivelo::server::test {

namespace fs = std::filesystem;

TestDatabase::TestDatabase() {
    std::string pattern = (fs::temp_directory_path() / "mivelo-storage-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (onPostgres()) {
        std::string why;
        PgCluster* cluster = PgCluster::shared(&why);
        if (!cluster) throw std::runtime_error("no PostgreSQL cluster for the tests: " + why);
        // Made once with the schema in place, then copied for each test over one kept connection:
        // much cheaper than migrating every new database, or running a program to make each.
        static const std::string migrated = [&] {
            const std::string uri = cluster->newDatabase();
            postgres::PgStorage(uri, 1);
            return uri;
        }();
        // "postgresql://mivelo@/NAME?host=...": the same address with another database name.
        const auto named = [&](const std::string& name) {
            return migrated.substr(0, migrated.find("@/") + 2) + name +
                   migrated.substr(migrated.find('?'));
        };
        const std::string templateName =
            migrated.substr(migrated.find("@/") + 2, migrated.find('?') - migrated.find("@/") - 2);
        static pqxx::connection admin(named("postgres"));
        static int made = 0;
        const std::string name = "storage" + std::to_string(++made);
        pqxx::nontransaction(admin).exec("CREATE DATABASE " + name + " TEMPLATE " + templateName);
        uri_ = named(name);
    }
}

TestDatabase::~TestDatabase() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::unique_ptr<Storage> TestDatabase::open() const {
    if (uri_.empty()) return std::make_unique<sqlite::SqliteStorage>(sqlitePath());
    return std::make_unique<postgres::PgStorage>(uri_);
}

}  // namespace mivelo::server::test

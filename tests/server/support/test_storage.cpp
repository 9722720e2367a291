#include "tests/server/support/test_storage.h"

#include <unistd.h>

#include <stdexcept>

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
        uri_ = cluster->newDatabase();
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

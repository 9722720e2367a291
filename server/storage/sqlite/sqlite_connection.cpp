// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/storage/sqlite/sqlite_connection.h"

#include <sqlite3.h>

namespace mivelo::server::sqlite {

namespace {
// Wraps one SQLite connection, its cache of prepared statements and a write transaction that
// undoes itself. A Connection compiles each SQL text once and lends the result out as a Statement,
// which is bound, stepped, read and then reset by its destructor. Errors from opening, preparing,
// stepping and exec become a SqliteError carrying a code. A WriteTransaction takes the mutex, then
// the file's write lock, and marks the connection broken when its rollback fails, which reusable()
// reports.
[[noreturn]] void fail(sqlite3* db, int code, const char* what) {
    throw SqliteError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)),
                      code);
}
}  // namespace

Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}
Statement& Statement::bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
    return value ? bind(index, *value) : bindNull(index);
}
Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bindNull(index);
}
int Statement::parameter(const char* name) const {
    // Parameters count from 1, so 0 means the name is absent.
    const int index = sqlite3_bind_parameter_index(stmt_, name);
    if (index == 0)
        throw SqliteError(std::string("no parameter ") + name + " in " + sqlite3_sql(stmt_), 0);
    return index;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(sqlite3_db_handle(stmt_), rc, "step");
}

void Statement::run() {
    while (step()) {}
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt_, column);
}
std::string Statement::text(int column) const {
    // Fetched before the byte count, so that the count is that of the UTF-8 text. NULL reads as an
    // empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}
std::optional<std::string> Statement::optionalText(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

Connection::Connection(const std::string& path) {
    const int rc =
        sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close.
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError("open: " + msg, rc);
    }
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // Off by default in SQLite and set per connection; the schema's ON DELETE actions depend on
    // it.
    exec("PRAGMA foreign_keys=ON");
}

Connection::~Connection() {
    // Statements go first: sqlite3_close refuses a connection that still has some.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Connection::exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw SqliteError("exec: " + msg, rc);
    }
}

Statement Connection::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) fail(db_, rc, "prepare");
        it = cache_.emplace(sql, stmt).first;
    }
    // Two live Statements with the same SQL would share one handle, so the first must end before
    // the text is prepared again.
    return Statement(it->second);
}

std::int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
bool Connection::reusable() const { return !broken_ && sqlite3_get_autocommit(db_) != 0; }
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

WriteTransaction::WriteTransaction(Connection& c, std::mutex& lock) : lock_(lock), connection_(c) {
    // IMMEDIATE takes the write lock at once, so what the transaction reads cannot go stale before
    // it writes.
    connection_.exec("BEGIN IMMEDIATE");
}
WriteTransaction::~WriteTransaction() {
    if (!done_) {
        try {
            connection_.exec("ROLLBACK");
        } catch (...) {
            connection_.markBroken();
        }
    }
}
void WriteTransaction::commit() {
    connection_.exec("COMMIT");
    // Set only after COMMIT succeeded: if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace mivelo::server::sqlite

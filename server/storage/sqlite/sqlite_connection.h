// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace mivelo::server::sqlite {

class SqliteError : public std::runtime_error {
public:
    SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A prepared statement taken from the connection's cache; reset and unbound when released.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) {
        return bind(index, static_cast<std::int64_t>(value ? 1 : 0));
    }
    Statement& bind(int index, const std::string& value);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);
    Statement& bindNull(int index);
    // By name (":title"): a name missing from the statement is a programming error and throws.
    template <class T>
    Statement& bind(const char* name, const T& value) {
        return bind(parameter(name), value);
    }

    // Next row: true when a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    int parameter(const char* name) const;
    sqlite3_stmt* stmt_;
};

// One SQLite connection, used by one thread at a time.
class Connection {
public:
    explicit Connection(const std::string& path);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    void exec(const std::string& sql);
    Statement prepare(const std::string& sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() { return db_; }

    // False once a rollback failed or while a transaction is still open: such a connection must not
    // serve another caller.
    bool reusable() const;
    bool inTransaction() const;
    void markBroken() { broken_ = true; }

private:
    sqlite3* db_ = nullptr;
    bool broken_ = false;
    std::map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class WriteTransaction {
public:
    // `lock` serialises this process's writers; SQLite's own lock still guards other processes.
    WriteTransaction(Connection& c, std::mutex& lock);
    ~WriteTransaction();
    void commit();

private:
    std::unique_lock<std::mutex> lock_;
    Connection& connection_;
    bool done_ = false;
};

}  // namespace mivelo::server::sqlite

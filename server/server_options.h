// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/auth/auth_service.h"
#include "server/common/time_zone.h"
#include "server/exports/all_data.h"
#include "server/http/http_server.h"
#include "server/storage/postgres/pg_storage.h"
#include "server/storage/records.h"
#include "server/storage/sqlite/sqlite_storage.h"

namespace mivelo::server {

inline constexpr std::size_t kDefaultMaxImportBytes = 10 * 1024 * 1024;

// What the command line and the MIVELO_* variables ask of the server, as given.
struct ServerOptions {
    std::string listen = "127.0.0.1:8750";
    std::string dataDir;  // once read, never empty: the default folder when none is given
    std::string
        database;  // once read, never empty: mivelo.sqlite3 in the data folder when none is given
    std::string certFile, keyFile;
    bool behindProxy = false;
    std::string smtpUrl, smtpUser, smtpFrom = "Mivelo <no-reply@localhost>", smtpPasswordFile,
                                   outbox;
    std::string
        smtpPassword;  // from MIVELO_SMTP_PASSWORD only: a password never sits on the command line
    std::string logLevel = "info";
    std::string logFormat = "text";
    int ioThreads = 2, workers = 64, hashWorkers = 2;
    std::size_t databasePool = postgres::PgStorage::kDefaultPoolSize;
    std::size_t maxConnections = 10000, workerQueue = 512, hashQueue = 16;
    std::size_t writeBatch = sqlite::SqliteStorage::kDefaultWriteBatch;
    double readTimeout = 15, writeTimeout = 15, jobInterval = 60, shutdownTimeout = 10;
    std::vector<std::string> trustedProxies, publicHosts;
    std::string hashCost = "interactive";
    ThrottleSettings throttle;
    std::string portFile;
    std::string timeZone;
    Quotas quotas;
    std::size_t listCacheMib = 64;
    std::size_t maxImportBytes = kDefaultMaxImportBytes;  // of a statement file, once decoded
    std::size_t maxImportAllBytes = exports::kDefaultMaxImportAllBytes;  // of an all-data document
    std::size_t largeBodiesAtOnce = 4;  // requests beyond the usual body limit, at once
    bool backup = false;  // the backup subcommand, into backupFile, instead of serving
    std::string backupFile;
};

// Reads the flags and the environment into `options`. Returns an exit code when the program stops
// there: the help was asked for (0), or a flag was refused (CLI11's code, its message on stderr).
std::optional<int> readServerOptions(int argc, char** argv, ServerOptions& options);

// Whether the address is a PostgreSQL one rather than a SQLite file.
bool isPostgresAddress(const std::string& database);

// The settings the server starts with, checked before anything is opened.
struct ServerSettings {
    HttpServerSettings http;
    TimeZone zone;
};

// The options turned into settings; none, each refusal told on stderr, when the listening address,
// the TLS files, the trusted proxies or the time zone are not usable, or when plain HTTP would be
// served off loopback.
std::optional<ServerSettings> checkServerOptions(const ServerOptions& options);

}  // namespace mivelo::server

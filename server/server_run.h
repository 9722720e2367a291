// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>

#include "server/server_options.h"
#include "server/storage/storage.h"

namespace mivelo::server {

// The log on stderr at the level and in the form the options ask.
void startLogging(const ServerOptions& options);

// The backup subcommand: a copy of the SQLite database while a server may be using it. Returns the
// exit code (2 for a PostgreSQL address, 1 when the copy fails).
int runBackup(const ServerOptions& options);

// The database the options name, PostgreSQL or a SQLite file, its schema brought up to date.
// Throws when it cannot be opened.
std::unique_ptr<Storage> openStorage(const ServerOptions& options);

// Serves until SIGINT or SIGTERM, with the recurring job beside it, then lets the requests in flight
// and the queued mail finish. Returns the exit code: 0 after a clean stop, 1 when the server cannot
// start (told in the log).
int runServer(const ServerOptions& options, const ServerSettings& settings);

}  // namespace mivelo::server

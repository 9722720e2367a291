// SPDX-License-Identifier: GPL-3.0-or-later
// mivelo-server: the budget server of Mivelo.

#include "server/server_options.h"
#include "server/server_run.h"

using namespace mivelo::server;

// Parses options before logging starts, since logging depends on them, and lets a backup return
// before the server-only checks, whose refusal gives exit status 2.
int main(int argc, char** argv) {
    ServerOptions options;
    if (const auto exitCode = readServerOptions(argc, argv, options)) return *exitCode;
    startLogging(options);
    if (options.backup) return runBackup(options);
    const auto settings = checkServerOptions(options);
    if (!settings) return 2;
    return runServer(options, *settings);
}

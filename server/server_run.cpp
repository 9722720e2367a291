// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/server_run.h"

#include "server/common/private_temp.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/auth/auth_service.h"
#include "server/auth/password_hasher.h"
#include "server/auth/secrets.h"
#include "server/common/log_format.h"
#include "server/common/text.h"
#include "server/http/http_server.h"
#include "server/http/list_cache.h"
#include "server/http/router.h"
#include "server/jobs/clock.h"
#include "server/jobs/recurring_job.h"
#include "server/mail/mailer.h"
#include "server/storage/postgres/pg_storage.h"
#include "server/storage/sqlite/sqlite_backup.h"
#include "server/storage/sqlite/sqlite_storage.h"

namespace fs = std::filesystem;

namespace mivelo::server {

namespace {

// Only the first line is read: getline drops the line ending, and trim is applied to what remains.
// An empty file yields an empty password, while a file that cannot be opened throws, which makes
// runServer return 1.
std::string readSecretFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("fichier de mot de passe SMTP illisible : " + path);
    std::string secret;
    std::getline(in, secret);
    return trim(secret);
}

// SMTP when a server is given, else the outbox folder.
std::unique_ptr<Mailer> openMailer(const ServerOptions& options, const fs::path& data) {
    if (!options.smtpUrl.empty()) {
        SmtpSettings smtp{options.smtpUrl, options.smtpUser, {}, options.smtpFrom};
        // The password from the environment wins, and the file is then not even opened. With
        // neither given the password stays empty.
        if (!options.smtpPassword.empty())
            smtp.password = options.smtpPassword;
        else if (!options.smtpPasswordFile.empty())
            smtp.password = readSecretFile(options.smtpPasswordFile);
        auto mailer = std::make_unique<SmtpMailer>(smtp);
        spdlog::info("Messages envoyés par SMTP");
        return mailer;
    }
    // The default outbox lies under the data folder, which runServer has created by the time this
    // runs.
    const fs::path box = options.outbox.empty() ? data / "outbox" : fs::path(options.outbox);
    auto mailer = std::make_unique<OutboxMailer>(box, options.smtpFrom);
    spdlog::info("Aucun serveur SMTP : les messages sont déposés dans {}", box.string());
    return mailer;
}

// Any name other than "minimum" and "moderate" ends up as interactive, without an error.
PasswordHashCost hashCost(const std::string& name) {
    return name == "minimum"    ? PasswordHashCost::minimum()
           : name == "moderate" ? PasswordHashCost::moderate()
                                : PasswordHashCost::interactive();
}

void addAllRoutes(Router& router) {
    addAuthRoutes(router);
    addTransactionRoutes(router);
    addTransferRoutes(router);
    addBankRoutes(router);
    addRecurringRoutes(router);
    addCategoryRoutes(router);
    addRuleRoutes(router);
    addBudgetRoutes(router);
    addImportRoutes(router);
    addExportRoutes(router);
    addAccountDataRoutes(router);
    addOperationRoutes(router);
}

}  // namespace

void startLogging(const ServerOptions& options) {
    // spdlog registers the logger by name and throws when the name is taken, so this runs once per
    // process.
    auto logger = spdlog::stderr_color_mt("mivelo");
    spdlog::set_default_logger(logger);
    // from_str answers "off" to a name it does not know, which would silence the log altogether.
    spdlog::set_level(spdlog::level::from_str(options.logLevel));
    if (options.logFormat == "json")
        spdlog::set_formatter(jsonLogFormatter());
    else
        spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");
}

int runBackup(const ServerOptions& options) {
    const std::string& source = options.database;
    if (isPostgresAddress(source)) {
        // Written straight to stderr, so the log level and the JSON form have no effect on it.
        std::cerr << "La sauvegarde d’une base PostgreSQL se fait avec pg_dump (voir "
                     "docs/operations.md).\n";
        return 2;
    }
    try {
        sqlite::backupDatabase(source, options.backupFile);
    } catch (const std::exception& e) {
        spdlog::error("Sauvegarde impossible : {}", e.what());
        return 1;
    }
    spdlog::info("Sauvegarde de {} écrite dans {}", source, options.backupFile);
    return 0;
}

std::unique_ptr<Storage> openStorage(const ServerOptions& options) {
    // The address alone picks the backend. databasePool matters to PostgreSQL only and writeBatch
    // to SQLite only.
    const std::string& address = options.database;
    if (isPostgresAddress(address)) {
        auto store = std::make_unique<postgres::PgStorage>(address, options.databasePool);
        // The address may carry a password: it is not logged.
        spdlog::info("Base de données PostgreSQL (schéma {})",
                     postgres::PgStorage::schemaVersion());
        return store;
    }
    auto store = std::make_unique<sqlite::SqliteStorage>(address, options.writeBatch);
    spdlog::info("Base de données : {} (schéma {})", address,
                 sqlite::SqliteStorage::schemaVersion());
    return store;
}

// Each object is declared after those it is given, and the locals are destroyed in reverse: the
// server and the job go before the router, the services and the storage they use. Keep that order
// when adding one.
int runServer(const ServerOptions& options, const ServerSettings& settings) {
    try {
        // Before any thread: it sets $TMPDIR for the process.
        const PrivateTemporaryFolder temporary;
        const fs::path data(options.dataDir);
        fs::create_directories(data);
        // "replace" drops whatever rights group and others had, at each start and on an existing
        // folder too. This comes before the database and the key file are opened, since both may
        // lie inside.
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
        const std::unique_ptr<Storage> store = openStorage(options);
        Storage& storage = *store;
        // Keys the stored reset codes: a copy of the database alone does not give them.
        const std::string codeKey = loadOrCreateServerKey((data / "server-secret.key").string());
        if (options.behindProxy && settings.http.trustedProxies.empty())
            spdlog::warn(
                "--behind-tls-proxy sans --trusted-proxy : les limites de tentatives voient toutes "
                "les "
                "requêtes venir de l’adresse du mandataire");
        // The queue takes over the mailer. An unreadable password file stops the start here,
        // before any request is served.
        MailQueue mail(openMailer(options, data));

        PasswordHasher hasher(hashCost(options.hashCost));
        SystemClock clock(settings.zone);
        spdlog::info("Fuseau horaire : {}", settings.zone.name());
        AuthService auth(storage, hasher, mail, clock, options.throttle, codeKey);
        RecurringJob recurring(storage, clock, options.quotas.transactions);

        // A size of 0 leaves the pointer null, and the services then carry no cache. Otherwise MiB
        // become bytes: 64 gives 67,108,864. The services get a bare pointer, so this owner has to
        // outlive them.
        std::unique_ptr<ListCache> lists;
        if (options.listCacheMib > 0)
            lists = std::make_unique<ListCache>(options.listCacheMib * 1024 * 1024);
        Services services{storage, auth, recurring, clock, options.quotas, lists.get()};
        services.maxImportBytes = options.maxImportBytes;
        services.maxImportAllBytes = options.maxImportAllBytes;
        Router router(services);
        addAllRoutes(router);

        // The mail limit counts over an hour: its records are kept that long at least.
        const auto windowSeconds = std::max<std::int64_t>(options.throttle.windowSeconds, 3600);
        // The lambda captures locals by reference, so the runner must be stopped or destroyed
        // before they are. The interval is cut to whole milliseconds: 1.5 seconds gives 1500.
        PeriodicRunner job(
            [&] {
                if (const auto n = recurring.runOnce(); n > 0)
                    spdlog::info("{} transaction(s) récurrente(s) générée(s)", n);
                const auto now = clock.nowSeconds();
                // The second argument is the oldest moment still kept. A throttle window of 900
                // seconds is raised to 3600, whereas one of 7200 stays as it is.
                storage.purgeExpired(now, now - windowSeconds);
            },
            std::chrono::milliseconds(static_cast<long long>(options.jobInterval * 1000)));

        HttpServer server(settings.http, router);
        // Blocks while serving. The job is stopped next, then the mail is drained, so that
        // messages queued by the last requests are included. An exception from run() skips both
        // calls and leaves the cleanup to the destructors.
        server.run();
        job.stop();
        mail.drain();
        spdlog::info("Serveur arrêté");
    } catch (const std::exception& e) {
        // Reached by an exception from any step above, serving included. The locals of the try
        // block are already destroyed when this line is logged.
        spdlog::critical("Démarrage impossible : {}", e.what());
        return 1;
    }
    return 0;
}

}  // namespace mivelo::server

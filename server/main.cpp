// SPDX-License-Identifier: GPL-3.0-or-later
// mivelo-server: the budget server of Mivelo.

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "server/auth/auth_service.h"
#include "server/auth/password_hasher.h"
#include "server/auth/secrets.h"
#include "server/common/log_format.h"
#include "server/common/text.h"
#include "server/common/time_zone.h"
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
using namespace mivelo::server;

namespace {

fs::path defaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "mivelo-server";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share" / "mivelo-server";
    return fs::path("mivelo-data");
}

bool splitListen(const std::string& listen, std::string& host, unsigned short& port) {
    std::string portText;
    if (!listen.empty() && listen.front() == '[') {
        const auto close = listen.find(']');
        if (close == std::string::npos || close + 1 >= listen.size() || listen[close + 1] != ':') return false;
        host = listen.substr(1, close - 1);
        portText = listen.substr(close + 2);
    } else {
        const auto colon = listen.rfind(':');
        if (colon == std::string::npos) return false;
        host = listen.substr(0, colon);
        portText = listen.substr(colon + 1);
    }
    if (host.empty() || portText.empty() || portText.size() > 5) return false;
    unsigned value = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

bool isPostgresAddress(const std::string& database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string readSecretFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("fichier de mot de passe SMTP illisible : " + path);
    std::string secret;
    std::getline(in, secret);
    return trim(secret);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"mivelo-server : le serveur budgétaire de Mivelo (API JSON sous /api)."};
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a later flag wins
    std::string listen = "127.0.0.1:8750";
    std::string dataDir;
    std::string database;
    std::string certFile, keyFile;
    bool behindProxy = false;
    std::string smtpUrl, smtpUser, smtpFrom = "Mivelo <no-reply@localhost>", smtpPasswordFile, outbox;
    std::string logLevel = "info";
    std::string logFormat = "text";
    std::string backupFile;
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

    app.add_option("--listen", listen, "Adresse et port d’écoute HOTE:PORT ([::1]:PORT en IPv6)")
        ->envname("MIVELO_LISTEN")->capture_default_str();
    app.add_option("--data-dir", dataDir,
                   "Dossier des données (par défaut $XDG_DATA_HOME/mivelo-server ou ~/.local/share/mivelo-server)")
        ->envname("MIVELO_DATA_DIR");
    app.add_option("--database", database,
                   "Fichier SQLite (par défaut mivelo.sqlite3 dans le dossier des données) ou adresse "
                   "postgresql://… d’une base partagée par plusieurs serveurs")
        ->envname("MIVELO_DATABASE");
    app.add_option("--tls-cert", certFile, "Certificat (chaîne PEM) : active HTTPS avec --tls-key")
        ->envname("MIVELO_TLS_CERT");
    app.add_option("--tls-key", keyFile, "Clé privée PEM du certificat")->envname("MIVELO_TLS_KEY");
    app.add_flag("--behind-tls-proxy", behindProxy,
                 "Le serveur est derrière un mandataire qui termine TLS : autorise HTTP simple sur une adresse "
                 "non locale (l’adresse du client vient de X-Forwarded-For seulement avec --trusted-proxy)")
        ->envname("MIVELO_BEHIND_TLS_PROXY");
    app.add_option("--trusted-proxy", trustedProxies,
                   "Mandataires (adresses ou blocs CIDR, IPv4 ou IPv6, séparés par des virgules) dont l’en-tête "
                   "X-Forwarded-For donne l’adresse du client ; ailleurs il est ignoré")
        ->envname("MIVELO_TRUSTED_PROXY")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->delimiter(',');
    app.add_option("--public-host", publicHosts,
                   "Noms d’hôte sous lesquels le serveur est joint (séparés par des virgules) : toute requête portant "
                   "un autre en-tête Host est refusée (421). Sans lui, un serveur qui écoute sur la boucle locale "
                   "n’accepte que localhost et les adresses de boucle locale")
        ->envname("MIVELO_PUBLIC_HOST")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->delimiter(',');
    app.add_option("--smtp-url", smtpUrl,
                   "Serveur SMTP (smtps://hote:465, ou smtp://hote:587 avec STARTTLS obligatoire hors boucle locale) ; "
                   "sans lui, les messages vont dans la boîte d’envoi")
        ->envname("MIVELO_SMTP_URL");
    app.add_option("--smtp-user", smtpUser, "Utilisateur SMTP ; le mot de passe vient de la variable "
                                            "MIVELO_SMTP_PASSWORD ou de --smtp-password-file, jamais de la ligne de commande")
        ->envname("MIVELO_SMTP_USER");
    app.add_option("--smtp-password-file", smtpPasswordFile, "Fichier contenant le mot de passe SMTP (première ligne)")
        ->envname("MIVELO_SMTP_PASSWORD_FILE");
    app.add_option("--smtp-from", smtpFrom, "Expéditeur des messages")->envname("MIVELO_SMTP_FROM")->capture_default_str();
    app.add_option("--outbox", outbox, "Boîte d’envoi utilisée sans SMTP (par défaut outbox/ dans le dossier des données)")
        ->envname("MIVELO_OUTBOX");
    app.add_option("--log-level", logLevel, "Niveau du journal : trace, debug, info, warn, error, critical, off")
        ->envname("MIVELO_LOG_LEVEL")->capture_default_str();
    app.add_option("--log-format", logFormat,
                   "Forme du journal : text, ou json (un objet JSON par ligne : time, level, message, et pour les "
                   "lignes écrites pendant une requête method, path, client, status)")
        ->envname("MIVELO_LOG_FORMAT")->check(CLI::IsMember({"text", "json"}))->capture_default_str();
    app.add_option("--io-threads", ioThreads, "Fils d’entrées-sorties réseau")->check(CLI::Range(1, 64))->capture_default_str();
    app.add_option("--database-pool", databasePool,
                   "Connexions PostgreSQL ouvertes au plus par ce serveur (sans effet avec SQLite)")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--workers", workers, "Fils de travail de la base de données")
        ->check(CLI::Range(1, 256))->capture_default_str();
    app.add_option("--worker-queue", workerQueue,
                   "Requêtes en attente ou en cours sur ces fils au plus ; au-delà, réponse 503 avec Retry-After")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--write-batch", writeBatch,
                   "Écritures au plus réunies dans une même transaction SQLite, donc une seule synchronisation du "
                   "disque ; chaque requête reçoit sa réponse une fois cette transaction écrite. 1 : chaque écriture "
                   "seule")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))->capture_default_str();
    app.add_option("--hash-workers", hashWorkers,
                   "Fils du hachage des mots de passe (connexion, inscription, réinitialisation) ; bornent aussi la "
                   "mémoire d’argon2")
        ->check(CLI::Range(1, 64))->capture_default_str();
    app.add_option("--hash-queue", hashQueue,
                   "Requêtes de hachage en attente ou en cours au plus ; au-delà, réponse 503 avec Retry-After")
        ->check(CLI::Range(1, 100000))->capture_default_str();
    app.add_option("--max-connections", maxConnections,
                   "Connexions simultanées au plus (ramenées sous la limite de fichiers ouverts si elle est plus basse)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}))->capture_default_str();
    app.add_option("--shutdown-timeout", shutdownTimeout,
                   "À l’arrêt (SIGTERM), délai (s) laissé aux requêtes en cours pour recevoir leur réponse")
        ->check(CLI::Range(0.0, 3600.0))->capture_default_str();
    app.add_option("--read-timeout", readTimeout, "Délai (s) pour recevoir une requête complète, et d’inactivité")
        ->check(CLI::Range(0.05, 3600.0))->capture_default_str();
    app.add_option("--write-timeout", writeTimeout, "Délai (s) pour envoyer une réponse")
        ->check(CLI::Range(0.05, 3600.0))->capture_default_str();
    app.add_option("--password-hash-cost", hashCost, "Coût d’argon2id : interactive, moderate, ou minimum (tests)")
        ->check(CLI::IsMember({"interactive", "moderate", "minimum"}))->capture_default_str();
    app.add_option("--throttle-per-email", throttle.perPair,
                   "Échecs d’authentification par adresse email et par adresse cliente dans la fenêtre ; au-delà, "
                   "cette adresse cliente est refusée (429) pour cet email, les autres non")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--throttle-per-address", throttle.perAddress,
                   "Tentatives par adresse cliente (IPv4, ou bloc /64 en IPv6) dans la fenêtre")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--throttle-window", throttle.windowSeconds, "Fenêtre de limitation des tentatives (s)")
        ->check(CLI::Range(1, 86400))->capture_default_str();
    app.add_option("--backoff-after", throttle.backoffAfter,
                   "Échecs sur une adresse email, toutes adresses clientes confondues, après lesquels chaque tentative "
                   "est retenue avant d’être vérifiée (0,5 s, doublé à chaque échec) ; jamais refusée")
        ->check(CLI::Range(0, 1000000))->capture_default_str();
    app.add_option("--backoff-max", throttle.backoffMaxSeconds, "Retenue la plus longue (s)")
        ->check(CLI::Range(0.0, 60.0))->capture_default_str();
    app.add_option("--mails-per-address", throttle.mailsPerAddressHour,
                   "Demandes de code de réinitialisation par adresse cliente et par heure")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--job-interval", jobInterval,
                   "Intervalle (s) de génération des transactions récurrentes. Après un arrêt du serveur, et pour un "
                   "prélèvement créé avec une première exécution passée, les échéances manquées sont générées, au "
                   "plus 500 par prélèvement et par passage (la suite aux passages suivants) ; une réactivation ou "
                   "une modification ne génère jamais les dates passées")
        ->check(CLI::Range(0.1, 86400.0))->capture_default_str();
    app.add_option("--time-zone", timeZone,
                   "Fuseau horaire IANA (Europe/Paris…) qui fixe « aujourd’hui » : échéances, « Générer maintenant », "
                   "date de fin, solde actuel ; par défaut celui du système")
        ->envname("MIVELO_TIME_ZONE");
    app.add_option("--max-accounts", quotas.accounts, "Comptes bancaires par utilisateur au plus")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--max-categories", quotas.categories, "Catégories par utilisateur au plus")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--max-recurring", quotas.recurring, "Prélèvements récurrents par utilisateur au plus")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    app.add_option("--max-transactions", quotas.transactions,
                   "Transactions par utilisateur au plus (lignes de virement et échéances générées comprises)")
        ->check(CLI::Range(1, 100000000))->capture_default_str();
    app.add_option("--list-cache-mib", listCacheMib,
                   "Mémoire (Mio) des listes gardées toutes prêtes (transactions, comptes, catégories, "
                   "prélèvements) d’un utilisateur à sa prochaine lecture ; 0 : reconstruites à chaque lecture")
        ->check(CLI::Range(std::size_t{0}, std::size_t{1} << 20))->capture_default_str();
    app.add_option("--port-file", portFile, "Écrit le port réellement ouvert dans ce fichier (utile avec le port 0)");
    CLI::App* backup = app.add_subcommand(
        "backup",
        "Copie cohérente de la base SQLite (même --data-dir ou --database que le serveur) dans FICHIER, serveur "
        "en marche ; pour PostgreSQL, voir pg_dump");
    backup->add_option("FICHIER", backupFile, "Fichier de la copie (remplacé une fois la copie complète)")->required();
    backup->fallthrough();  // the server's options may follow the subcommand
    CLI11_PARSE(app, argc, argv);

    auto logger = spdlog::stderr_color_mt("mivelo");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::from_str(logLevel));
    if (logFormat == "json") spdlog::set_formatter(jsonLogFormatter());
    else spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");

    if (*backup) {
        const fs::path data = dataDir.empty() ? defaultDataDir() : fs::path(dataDir);
        const std::string source = database.empty() ? (data / "mivelo.sqlite3").string() : database;
        if (isPostgresAddress(source)) {
            std::cerr << "La sauvegarde d’une base PostgreSQL se fait avec pg_dump (voir docs/operations.md).\n";
            return 2;
        }
        try {
            sqlite::backupDatabase(source, backupFile);
        } catch (const std::exception& e) {
            spdlog::error("Sauvegarde impossible : {}", e.what());
            return 1;
        }
        spdlog::info("Sauvegarde de {} écrite dans {}", source, backupFile);
        return 0;
    }

    HttpServerSettings http;
    if (!splitListen(listen, http.host, http.port)) {
        std::cerr << "Adresse d’écoute invalide : " << listen << " (attendu HOTE:PORT)\n";
        return 2;
    }
    if ((certFile.empty()) != (keyFile.empty())) {
        std::cerr << "--tls-cert et --tls-key vont ensemble.\n";
        return 2;
    }
    try {
        http.trustedProxies = parseAddressBlocks(trustedProxies);
    } catch (const std::invalid_argument& e) {
        std::cerr << "--trusted-proxy : adresse ou bloc invalide : " << e.what() << "\n";
        return 2;
    }
    for (auto host : publicHosts) {
        host = AuthService::normalizeEmail(host);  // trimmed, lower case
        if (!host.empty() && host.back() == '.') host.pop_back();
        if (!host.empty()) http.publicHosts.push_back(host);
    }
    // Host names are checked only against a list given on purpose: a proxy on the same machine
    // forwards the public name to a server listening on loopback.
    http.loopbackHostsOnly = false;
    if (!isLoopbackHost(http.host) && certFile.empty() && !behindProxy) {
        std::cerr << "Refus d’écouter en HTTP simple sur une adresse non locale (" << http.host
                  << ") : donnez --tls-cert et --tls-key, ou --behind-tls-proxy si un mandataire termine TLS.\n";
        return 2;
    }

    std::optional<TimeZone> zone;
    try {
        zone = timeZone.empty() ? TimeZone() : TimeZone::named(timeZone);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }

    try {
        const fs::path data = dataDir.empty() ? defaultDataDir() : fs::path(dataDir);
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
        const std::string dbPath = database.empty() ? (data / "mivelo.sqlite3").string() : database;
        std::unique_ptr<Storage> store;
        if (isPostgresAddress(dbPath)) {
            store = std::make_unique<postgres::PgStorage>(dbPath, databasePool);
            // The address may carry a password: it is not logged.
            spdlog::info("Base de données PostgreSQL (schéma {})", postgres::PgStorage::schemaVersion());
        } else {
            store = std::make_unique<sqlite::SqliteStorage>(dbPath, writeBatch);
            spdlog::info("Base de données : {} (schéma {})", dbPath, sqlite::SqliteStorage::schemaVersion());
        }
        Storage& storage = *store;
        // Keys the stored reset codes: a copy of the database alone does not give them.
        const std::string codeKey = loadOrCreateServerKey((data / "server-secret.key").string());
        if (behindProxy && http.trustedProxies.empty())
            spdlog::warn("--behind-tls-proxy sans --trusted-proxy : les limites de tentatives voient toutes les "
                         "requêtes venir de l’adresse du mandataire");

        std::unique_ptr<Mailer> mailer;
        if (!smtpUrl.empty()) {
            SmtpSettings smtp{smtpUrl, smtpUser, {}, smtpFrom};
            if (const char* env = std::getenv("MIVELO_SMTP_PASSWORD"); env && *env) smtp.password = env;
            else if (!smtpPasswordFile.empty()) smtp.password = readSecretFile(smtpPasswordFile);
            mailer = std::make_unique<SmtpMailer>(smtp);
            spdlog::info("Messages envoyés par SMTP");
        } else {
            const fs::path box = outbox.empty() ? data / "outbox" : fs::path(outbox);
            mailer = std::make_unique<OutboxMailer>(box, smtpFrom);
            spdlog::info("Aucun serveur SMTP : les messages sont déposés dans {}", box.string());
        }
        MailQueue mail(std::move(mailer));

        const PasswordHashCost cost = hashCost == "minimum"    ? PasswordHashCost::minimum()
                                      : hashCost == "moderate" ? PasswordHashCost::moderate()
                                                               : PasswordHashCost::interactive();
        PasswordHasher hasher(cost);
        SystemClock clock(*zone);
        spdlog::info("Fuseau horaire : {}", zone->name());
        AuthService auth(storage, hasher, mail, clock, throttle, codeKey);
        RecurringJob recurring(storage, clock, quotas.transactions);

        std::unique_ptr<ListCache> lists;
        if (listCacheMib > 0) lists = std::make_unique<ListCache>(listCacheMib * 1024 * 1024);
        Services services{storage, auth, recurring, clock, quotas, lists.get()};
        Router router(services);
        addAuthRoutes(router);
        addTransactionRoutes(router);
        addTransferRoutes(router);
        addBankRoutes(router);
        addRecurringRoutes(router);
        addCategoryRoutes(router);
        addOperationRoutes(router);

        // The mail limit counts over an hour: its records are kept that long at least.
        const auto windowSeconds = std::max<std::int64_t>(throttle.windowSeconds, 3600);
        PeriodicRunner job(
            [&] {
                if (const auto n = recurring.runOnce(); n > 0) spdlog::info("{} transaction(s) récurrente(s) générée(s)", n);
                const auto now = clock.nowSeconds();
                storage.purgeExpired(now, now - windowSeconds);
            },
            std::chrono::milliseconds(static_cast<long long>(jobInterval * 1000)));

        http.ioThreads = ioThreads;
        http.workers = workers;
        http.workerQueue = workerQueue;
        http.hashWorkers = hashWorkers;
        http.hashQueue = hashQueue;
        http.shutdownTimeout = std::chrono::milliseconds(static_cast<long long>(shutdownTimeout * 1000));
        http.maxConnections = maxConnections;
        http.readTimeout = std::chrono::milliseconds(static_cast<long long>(readTimeout * 1000));
        http.writeTimeout = std::chrono::milliseconds(static_cast<long long>(writeTimeout * 1000));
        http.certificateFile = certFile;
        http.privateKeyFile = keyFile;
        http.portFile = portFile;
        HttpServer server(http, router);
        server.run();
        job.stop();
        mail.drain();
        spdlog::info("Serveur arrêté");
    } catch (const std::exception& e) {
        spdlog::critical("Démarrage impossible : {}", e.what());
        return 1;
    }
    return 0;
}

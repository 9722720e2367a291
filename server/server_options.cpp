// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/server_options.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "server/common/base64.h"
#include "server/common/client_address.h"
#include "server/imports/import_service.h"

namespace fs = std::filesystem;

namespace mivelo::server {

namespace {

// Turns the command line and environment into the values the server runs on, in two steps. The
// first declares the flags with their ranges, parses them into one struct and fills in the data
// paths and the SMTP password. The second reads that struct without changing it, checks the rules
// that span several flags, and builds the HTTP settings and time zone. It stops at the first
// refusal, with the reason on standard error. A backup uses the first step alone, so mistakes
// found by the second do not block it.
fs::path defaultDataDir() {
    // A variable that is set but empty counts as unset, otherwise the data would land in a path
    // relative to the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "mivelo-server";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "mivelo-server";
    // With neither variable set, the folder is relative to the directory the server was started
    // from.
    return fs::path("mivelo-data");
}

bool splitListen(const std::string& listen, std::string& host, unsigned short& port) {
    std::string portText;
    if (!listen.empty() && listen.front() == '[') {
        const auto close = listen.find(']');
        // The size test comes before the look at the next character, so "[::1]" with nothing after
        // the bracket is refused without reading past the end.
        if (close == std::string::npos || close + 1 >= listen.size() || listen[close + 1] != ':')
            return false;
        host = listen.substr(1, close - 1);
        portText = listen.substr(close + 2);
    } else {
        const auto colon = listen.rfind(':');
        if (colon == std::string::npos) return false;
        host = listen.substr(0, colon);
        portText = listen.substr(colon + 1);
    }
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow. An empty
    // host, as in ":8080", is refused rather than taken to mean every interface.
    if (host.empty() || portText.empty() || portText.size() > 5) return false;
    unsigned value = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Catches what five digits still allow, such as 70000. Port 0 passes and leaves the choice to
    // the system, which is where --port-file helps.
    if (value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Multiplies before the cast so that fractions survive: 2.5 gives 2500 ms. What is left below a
// millisecond is cut off.
std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

}  // namespace

// An empty result means go on; a number is the exit status to end with, which is 0 after --help.
// The struct's initial values serve as defaults, since an option that is not given leaves its
// field alone.
std::optional<int> readServerOptions(int argc, char** argv, ServerOptions& options) {
    CLI::App app{"mivelo-server : le serveur budgétaire de Mivelo (API JSON sous /api)."};
    // Has to precede the add_option calls, because each option copies these defaults when it is
    // created.
    app.option_defaults()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);  // a later flag wins
    // With envname, the variable is read only when the flag is absent, so the command line wins
    // over the environment.
    app.add_option("--listen", options.listen,
                   "Adresse et port d’écoute HOTE:PORT ([::1]:PORT en IPv6)")
        ->envname("MIVELO_LISTEN")
        ->capture_default_str();
    app.add_option("--data-dir", options.dataDir,
                   "Dossier des données (par défaut $XDG_DATA_HOME/mivelo-server ou "
                   "~/.local/share/mivelo-server)")
        ->envname("MIVELO_DATA_DIR");
    app.add_option(
           "--database", options.database,
           "Fichier SQLite (par défaut mivelo.sqlite3 dans le dossier des données) ou adresse "
           "postgresql://… d’une base partagée par plusieurs serveurs")
        ->envname("MIVELO_DATABASE");
    app.add_option("--tls-cert", options.certFile,
                   "Certificat (chaîne PEM) : active HTTPS avec --tls-key")
        ->envname("MIVELO_TLS_CERT");
    app.add_option("--tls-key", options.keyFile, "Clé privée PEM du certificat")
        ->envname("MIVELO_TLS_KEY");
    app.add_flag("--behind-tls-proxy", options.behindProxy,
                 "Le serveur est derrière un mandataire qui termine TLS : autorise HTTP simple sur "
                 "une adresse "
                 "non locale (l’adresse du client vient de X-Forwarded-For seulement avec "
                 "--trusted-proxy)")
        ->envname("MIVELO_BEHIND_TLS_PROXY");
    // TakeAll replaces the take-last default for this list. "--trusted-proxy A,B --trusted-proxy
    // C" gives three entries, where the default would keep just the last one.
    app.add_option("--trusted-proxy", options.trustedProxies,
                   "Mandataires (adresses ou blocs CIDR, IPv4 ou IPv6, séparés par des virgules) "
                   "dont l’en-tête "
                   "X-Forwarded-For donne l’adresse du client ; ailleurs il est ignoré")
        ->envname("MIVELO_TRUSTED_PROXY")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->delimiter(',');
    // Names are stored as typed; checkServerOptions cleans them up before they reach the HTTP
    // settings.
    app.add_option("--public-host", options.publicHosts,
                   "Noms d’hôte sous lesquels le serveur est joint (séparés par des virgules) : "
                   "toute requête portant "
                   "un autre en-tête Host est refusée (421). Sans lui, un serveur qui écoute sur "
                   "la boucle locale "
                   "n’accepte que localhost et les adresses de boucle locale")
        ->envname("MIVELO_PUBLIC_HOST")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->delimiter(',');
    app.add_option("--smtp-url", options.smtpUrl,
                   "Serveur SMTP (smtps://hote:465, ou smtp://hote:587 avec STARTTLS obligatoire "
                   "hors boucle locale) ; "
                   "sans lui, les messages vont dans la boîte d’envoi")
        ->envname("MIVELO_SMTP_URL");
    // There is deliberately no flag for the password itself, since command lines can be read in
    // the system's process list.
    app.add_option(
           "--smtp-user", options.smtpUser,
           "Utilisateur SMTP ; le mot de passe vient de la variable "
           "MIVELO_SMTP_PASSWORD ou de --smtp-password-file, jamais de la ligne de commande")
        ->envname("MIVELO_SMTP_USER");
    app.add_option("--smtp-password-file", options.smtpPasswordFile,
                   "Fichier contenant le mot de passe SMTP (première ligne)")
        ->envname("MIVELO_SMTP_PASSWORD_FILE");
    app.add_option("--smtp-from", options.smtpFrom, "Expéditeur des messages")
        ->envname("MIVELO_SMTP_FROM")
        ->capture_default_str();
    app.add_option(
           "--outbox", options.outbox,
           "Boîte d’envoi utilisée sans SMTP (par défaut outbox/ dans le dossier des données)")
        ->envname("MIVELO_OUTBOX");
    app.add_option("--log-level", options.logLevel,
                   "Niveau du journal : trace, debug, info, warn, error, critical, off")
        ->envname("MIVELO_LOG_LEVEL")
        ->capture_default_str();
    // IsMember refuses another word while parsing, so later code sees one of these two values.
    app.add_option("--log-format", options.logFormat,
                   "Forme du journal : text, ou json (un objet JSON par ligne : time, level, "
                   "message, et pour les "
                   "lignes écrites pendant une requête method, path, client, status)")
        ->envname("MIVELO_LOG_FORMAT")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    // Range includes both ends and refuses values outside them instead of clamping, so 0 threads
    // is a parse error.
    app.add_option("--io-threads", options.ioThreads, "Fils d’entrées-sorties réseau")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--database-pool", options.databasePool,
                   "Connexions PostgreSQL ouvertes au plus par ce serveur (sans effet avec SQLite)")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--workers", options.workers, "Fils de travail de la base de données")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    app.add_option("--worker-queue", options.workerQueue,
                   "Requêtes en attente ou en cours sur ces fils au plus ; au-delà, réponse 503 "
                   "avec Retry-After")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    // Both bounds are spelled as std::size_t because Range deduces a single type from its two
    // arguments.
    app.add_option("--write-batch", options.writeBatch,
                   "Écritures au plus réunies dans une même transaction SQLite, donc une seule "
                   "synchronisation du "
                   "disque ; chaque requête reçoit sa réponse une fois cette transaction écrite. 1 "
                   ": chaque écriture "
                   "seule")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
        ->capture_default_str();
    app.add_option("--hash-workers", options.hashWorkers,
                   "Fils du hachage des mots de passe (connexion, inscription, réinitialisation) ; "
                   "bornent aussi la "
                   "mémoire d’argon2")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    app.add_option("--hash-queue", options.hashQueue,
                   "Requêtes de hachage en attente ou en cours au plus ; au-delà, réponse 503 avec "
                   "Retry-After")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--max-connections", options.maxConnections,
                   "Connexions simultanées au plus (ramenées sous la limite de fichiers ouverts si "
                   "elle est plus basse)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}))
        ->capture_default_str();
    // Zero is accepted here, unlike for the read and write timeouts, which start at 0.05 s.
    app.add_option(
           "--shutdown-timeout", options.shutdownTimeout,
           "À l’arrêt (SIGTERM), délai (s) laissé aux requêtes en cours pour recevoir leur réponse")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    app.add_option("--read-timeout", options.readTimeout,
                   "Délai (s) pour recevoir une requête complète, et d’inactivité")
        ->check(CLI::Range(0.05, 3600.0))
        ->capture_default_str();
    app.add_option("--write-timeout", options.writeTimeout, "Délai (s) pour envoyer une réponse")
        ->check(CLI::Range(0.05, 3600.0))
        ->capture_default_str();
    app.add_option("--password-hash-cost", options.hashCost,
                   "Coût d’argon2id : interactive, moderate, ou minimum (tests)")
        ->check(CLI::IsMember({"interactive", "moderate", "minimum"}))
        ->capture_default_str();
    // The throttle options write straight into the nested struct, so they need no copying in
    // checkServerOptions.
    app.add_option("--throttle-per-email", options.throttle.perPair,
                   "Échecs d’authentification par adresse email et par adresse cliente dans la "
                   "fenêtre ; au-delà, "
                   "cette adresse cliente est refusée (429) pour cet email, les autres non")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--throttle-per-address", options.throttle.perAddress,
                   "Tentatives par adresse cliente (IPv4, ou bloc /64 en IPv6) dans la fenêtre")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--throttle-window", options.throttle.windowSeconds,
                   "Fenêtre de limitation des tentatives (s)")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    // Its range starts at 0, while the counters that lead to a refusal start at 1.
    app.add_option(
           "--backoff-after", options.throttle.backoffAfter,
           "Échecs sur une adresse email, toutes adresses clientes confondues, après lesquels "
           "chaque tentative "
           "est retenue avant d’être vérifiée (0,5 s, doublé à chaque échec) ; jamais refusée")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    app.add_option("--backoff-max", options.throttle.backoffMaxSeconds,
                   "Retenue la plus longue (s)")
        ->check(CLI::Range(0.0, 60.0))
        ->capture_default_str();
    app.add_option("--mails-per-address", options.throttle.mailsPerAddressHour,
                   "Demandes de code de réinitialisation par adresse cliente et par heure")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    // The 500 in this text repeats RecurringJob::kMaxOccurrencesPerPass and has to change with it.
    // The floor of 0.1 s rules out a zero period, with which a PeriodicRunner would repeat its
    // task without a pause.
    app.add_option("--job-interval", options.jobInterval,
                   "Intervalle (s) de génération des transactions récurrentes. Après un arrêt du "
                   "serveur, et pour un "
                   "prélèvement créé avec une première exécution passée, les échéances manquées "
                   "sont générées, au "
                   "plus 500 par prélèvement et par passage (la suite aux passages suivants) ; une "
                   "réactivation ou "
                   "une modification ne génère jamais les dates passées")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str();
    // Only the name is stored here. It is looked up in checkServerOptions, so an unknown zone
    // stops the server but not a backup.
    app.add_option("--time-zone", options.timeZone,
                   "Fuseau horaire IANA (Europe/Paris…) qui fixe « aujourd’hui » : échéances, « "
                   "Générer maintenant », "
                   "date de fin, solde actuel ; par défaut celui du système")
        ->envname("MIVELO_TIME_ZONE");
    // This and the following --max options fill one quotas struct, where each limit is counted per
    // user.
    app.add_option("--max-accounts", options.quotas.accounts,
                   "Comptes bancaires par utilisateur au plus")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--max-categories", options.quotas.categories,
                   "Catégories par utilisateur au plus")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--max-recurring", options.quotas.recurring,
                   "Prélèvements récurrents par utilisateur au plus")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    app.add_option("--max-transactions", options.quotas.transactions,
                   "Transactions par utilisateur au plus (lignes de virement et échéances générées "
                   "comprises)")
        ->check(CLI::Range(1, 100000000))
        ->capture_default_str();
    app.add_option("--max-rules", options.quotas.rules,
                   "Règles de catégorie par utilisateur au plus")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option(
           "--max-budgets", options.quotas.budgets,
           "Budgets par utilisateur au plus (chaque période d’une catégorie compte pour un)")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    // The value is in MiB, so the upper bound of 1 << 20 stands for 1 TiB.
    app.add_option(
           "--list-cache-mib", options.listCacheMib,
           "Mémoire (Mio) des listes gardées toutes prêtes (transactions, comptes, catégories, "
           "prélèvements) d’un utilisateur à sa prochaine lecture ; 0 : reconstruites à chaque "
           "lecture")
        ->check(CLI::Range(std::size_t{0}, std::size_t{1} << 20))
        ->capture_default_str();
    // Limits the statement itself, from 1 KiB to 1 GiB, not the request that carries it; the
    // larger body size is worked out in checkServerOptions.
    app.add_option("--max-import-bytes", options.maxImportBytes,
                   "Taille (octets) d’un relevé bancaire importé au plus ; les requêtes d’import "
                   "acceptent le corps qu’il demande une fois encodé, les autres gardent 1 Mio")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 30))
        ->capture_default_str();
    // The upper bound, 1 << 32, is 4 GiB and needs a 64-bit std::size_t.
    app.add_option("--max-import-all-bytes", options.maxImportAllBytes,
                   "Taille (octets) d’un document de toutes les données importé au plus "
                   "(POST /api/import/all, la seule requête qui accepte un corps de cette taille)")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 32))
        ->capture_default_str();
    // Together with the two size limits above, this bounds what large bodies can occupy at once: 4
    // bodies of 10 MiB come to 40 MiB.
    app.add_option("--large-bodies-at-once", options.largeBodiesAtOnce,
                   "Requêtes d’import (relevés, toutes les données) reçues ou traitées à la fois "
                   "au plus, tous clients confondus ; au-delà, 503")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000}))
        ->capture_default_str();
    // Has no environment variable, so it can be given on the command line only.
    app.add_option("--port-file", options.portFile,
                   "Écrit le port réellement ouvert dans ce fichier (utile avec le port 0)");
    // The subcommand is optional: without it the program goes on as a server, and its required
    // file argument is asked for only when "backup" is used.
    CLI::App* backup = app.add_subcommand("backup",
                                          "Copie cohérente de la base SQLite (même --data-dir ou "
                                          "--database que le serveur) dans FICHIER, serveur "
                                          "en marche ; pour PostgreSQL, voir pg_dump");
    backup
        ->add_option("FICHIER", options.backupFile,
                     "Fichier de la copie (remplacé une fois la copie complète)")
        ->required();
    backup->fallthrough();  // the server's options may follow the subcommand
    // This macro returns from the function itself on a parse error or --help, so the lines below
    // run only after a successful parse.
    CLI11_PARSE(app, argc, argv);

    // A subcommand converts to true when it appeared on the command line; main chooses between
    // backup and server by this flag.
    options.backup = static_cast<bool>(*backup);
    // Resolved before the database path, whose default lies inside this folder, and written back
    // so that later code finds the folder actually used.
    const fs::path data = options.dataDir.empty() ? defaultDataDir() : fs::path(options.dataDir);
    options.dataDir = data.string();
    // Done for backup and server alike, so both pick the same file when given the same options.
    if (options.database.empty()) options.database = (data / "mivelo.sqlite3").string();
    // An empty variable leaves the field as it was. The file named by --smtp-password-file is not
    // opened here.
    if (const char* env = std::getenv("MIVELO_SMTP_PASSWORD"); env && *env)
        options.smtpPassword = env;
    return std::nullopt;
}

// Accepts both URI prefixes that PostgreSQL's own client library knows. The match is
// case-sensitive.
bool isPostgresAddress(const std::string& database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

// Expects options already completed by readServerOptions. An empty result means the reason has
// been printed, and main then ends with status 2.
std::optional<ServerSettings> checkServerOptions(const ServerOptions& options) {
    HttpServerSettings http;
    if (!splitListen(options.listen, http.host, http.port)) {
        std::cerr << "Adresse d’écoute invalide : " << options.listen << " (attendu HOTE:PORT)\n";
        return std::nullopt;
    }
    // Comparing the two emptiness tests for inequality is an exclusive or: both files or neither
    // pass, one alone is refused.
    if ((options.certFile.empty()) != (options.keyFile.empty())) {
        std::cerr << "--tls-cert et --tls-key vont ensemble.\n";
        return std::nullopt;
    }
    try {
        http.trustedProxies = parseAddressBlocks(options.trustedProxies);
    } catch (const std::invalid_argument& e) {
        std::cerr << "--trusted-proxy : adresse ou bloc invalide : " << e.what() << "\n";
        return std::nullopt;
    }
    // Works on a copy of each name, since the options are const. "Budget.Lan." becomes
    // "budget.lan": a final dot only marks a name as fully qualified. Entries left empty, as by a
    // stray comma, are dropped.
    for (auto host : options.publicHosts) {
        host = AuthService::normalizeEmail(host);  // trimmed, lower case
        if (!host.empty() && host.back() == '.') host.pop_back();
        if (!host.empty()) http.publicHosts.push_back(host);
    }
    // Host names are checked only against a list given on purpose: a proxy on the same machine
    // forwards the public name to a server listening on loopback.
    http.loopbackHostsOnly = false;
    if (!isLoopbackHost(http.host) && options.certFile.empty() && !options.behindProxy) {
        std::cerr << "Refus d’écouter en HTTP simple sur une adresse non locale (" << http.host
                  << ") : donnez --tls-cert et --tls-key, ou --behind-tls-proxy si un mandataire "
                     "termine TLS.\n";
        return std::nullopt;
    }

    // Declared outside the try block so that it outlives it. The catch returns, so past that point
    // it holds a value and the dereference at the end is valid.
    std::optional<TimeZone> zone;
    try {
        // An empty name takes the default zone, the system's, without a lookup by name.
        zone = options.timeZone.empty() ? TimeZone() : TimeZone::named(options.timeZone);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return std::nullopt;
    }

    http.ioThreads = options.ioThreads;
    http.workers = options.workers;
    http.workerQueue = options.workerQueue;
    http.hashWorkers = options.hashWorkers;
    http.hashQueue = options.hashQueue;
    // The options hold seconds as decimals while the HTTP settings take whole milliseconds, so the
    // three timeouts are converted.
    http.shutdownTimeout = milliseconds(options.shutdownTimeout);
    http.maxConnections = options.maxConnections;
    http.readTimeout = milliseconds(options.readTimeout);
    http.writeTimeout = milliseconds(options.writeTimeout);
    http.certificateFile = options.certFile;
    http.privateKeyFile = options.keyFile;
    http.portFile = options.portFile;
    // A statement travels in base64 inside a JSON body: its encoded size and room for the rest.
    const std::size_t importBody = encodedSize(options.maxImportBytes) + 64 * 1024;
    // Preview and import carry the same statement, so they share one limit. The message is given
    // the statement's limit, the one set by the option, not the larger body size.
    for (const char* path : {"/api/imports/preview", "/api/imports"})
        http.largeBodies.push_back(HttpServerSettings::LargeBody{
            "POST", path, importBody, imports::tooLargeMessage(options.maxImportBytes)});
    // The limit is used as it stands, since here the document is the body itself and is not
    // wrapped in base64.
    http.largeBodies.push_back(
        HttpServerSettings::LargeBody{"POST", "/api/import/all", options.maxImportAllBytes,
                                      imports::tooLargeMessage(options.maxImportAllBytes)});
    http.largeBodiesAtOnce = options.largeBodiesAtOnce;
    // Both parts are moved out, so neither local may be used after this line.
    return ServerSettings{std::move(http), std::move(*zone)};
}

}  // namespace mivelo::server

// SPDX-License-Identifier: GPL-3.0-or-later
// Resident memory of a running server while it sends all the data of a user of N lines
// (GET /api/export/all), and the time it takes. The user is seeded straight through the storage,
// the server started on that database, and the document read as fast as loopback allows and let
// go as it comes; the server's resident set is read from /proc every 5 ms meanwhile. The reply is
// read as it is, then compressed (Accept-Encoding: gzip); then the document is imported into an
// empty account (POST /api/import/all), the same figures taken.
//
//   mivelo_export_bench --server <mivelo-server> --lines 500000 [--database <file or postgresql://…>]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/auth/secrets.h"
#include "server/storage/postgres/pg_storage.h"
#include "server/storage/sqlite/sqlite_storage.h"

using namespace mivelo::server;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The loop stops one short of the end, so a flag given last with no value after it is ignored: a
// trailing --lines still gives the fallback 500000. When a flag is repeated, the first one wins.
std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A user of `lines` lines over five years, on three accounts and eight categories of their own,
// with transfers, recurring items with their booked days, and a statement import holding a fifth
// of the lines and their keys: the rows of an account used for years. Gives a session token of
// it, and one of an empty account.
std::pair<std::string, std::string> seed(Storage& storage, int lines) {
    const auto user = storage.createUser(
        "bench-export@example.com", "Camille", "(no password)",
        {"Alimentation", "Logement", "Transport", "Abonnement", "Virement", "Transfert bancaire"});
    // The run stops here rather than seed a second time over the rows of an earlier run, which
    // would change what is measured.
    if (!user) throw std::runtime_error("the bench user exists already: use a new database");
    const Id u = user->id;
    std::vector<Id> categories, accounts, recurring, transfers;
    Id importId = 0;
    static const char* kCategories[] = {"Courses",   "Restaurants", "Santé",   "Loisirs",
                                        "Vêtements", "Maison",      "Cadeaux", "Enfants"};
    static const char* kTitles[] = {"CB CARREFOUR MARKET",   "CB BOULANGERIE DU PORT",
                                    "PRLV SEPA ÉLECTRICITÉ", "CB PHARMACIE CENTRALE",
                                    "VIR SEPA SALAIRE",      "CB SNCF INTERNET",
                                    "PRLV SEPA TÉLÉPHONE",   "CB TRAM TICKET",
                                    "RETRAIT DAB",           "CB LIBRAIRIE ÉTOILE"};
    // The lists of ids are captured from outside and emptied first, so that running this callback
    // again would start over instead of adding to ids already collected. The line chunks further
    // down index into these same lists.
    storage.write([&](WriteRows& rows) {
        categories.clear();
        accounts.clear();
        recurring.clear();
        transfers.clear();
        for (const char* name : kCategories) categories.push_back(rows.insertCategory(u, name));
        for (const char* name : {"Compte courant", "Livret A", "Compte joint"})
            accounts.push_back(rows.insertBankAccount(
                u, BankAccountInput{name, "Banque du Port", "FR76 3000 4000 0500 0012 3456 789",
                                    150000}));
        // Days 1 to 20 exist in every month, so all the dates made from i are valid. The next run
        // is put in 2099, far beyond the day of the bench.
        for (int i = 0; i < 20; ++i) {
            RecurringInput r;
            r.title = "Prélèvement n° " + std::to_string(i);
            r.categoryId = categories[static_cast<std::size_t>(i) % categories.size()];
            r.categoryName = kCategories[static_cast<std::size_t>(i) % categories.size()];
            r.amountCents = 1000 + i * 250;
            r.frequency = "monthly";
            r.dayOfMonth = 1 + i;
            r.firstRun = Date{2021, 1, 1 + i};
            r.nextRun = Date{2099, 1, 1 + i};
            r.bankAccountId = accounts[0];
            const Id id = rows.insertRecurring(u, r);
            recurring.push_back(id);
            // Sixty months, January 2021 to December 2025, for each of the 20 items, 1200 booked
            // days in all: m = 13 gives year 2021 + 1 and month 1 + 1, so February 2022.
            for (int m = 0; m < 60; ++m)
                rows.recordOccurrence(id, Date{2021 + m / 12, 1 + m % 12, 1 + i});
        }
        // One transfer a day from 1 January 2021, always from the first account to the second. The
        // thousand ids are what the first 2000 lines point to, two lines for each.
        for (int i = 0; i < 1000; ++i)
            transfers.push_back(rows.insertTransferRow(
                u, TransferRow{0, accounts[0], accounts[1], 5000 + i,
                               fromDayNumber(toDayNumber(Date{2021, 1, 1}) + i), "Épargne"}));
        // The import's row has to exist before the lines, since they and their keys carry its id.
        importId =
            rows.insertImportRow(u, ImportRecord{0, u,
                                                 ImportInput{accounts[0], "releve-2021-2025.csv",
                                                             "csv", "bnp_paribas", 1'700'000'000},
                                                 lines / 5, 0, 0});
        return true;
    });
    const std::int64_t first = toDayNumber(Date{2021, 1, 1});
    // Each chunk is written by its own call, so at most 20000 rows are held here at a time: 500000
    // lines take 25 writes.
    constexpr int kChunk = 20000;
    for (int start = 0; start < lines; start += kChunk) {
        std::vector<LineRow> chunk;
        std::vector<std::string> keys;
        for (int i = start; i < std::min(lines, start + kChunk); ++i) {
            LineRow row;
            row.userId = u;
            // As 7 and 10 share no factor, ten lines in a row go through all ten titles: 0, 7, 4,
            // 1, 8, 5, 2, 9, 6, 3. Kind 4, the salary, falls on the lines where i % 10 is 2. With
            // the suffix i % 97 a title comes back after 970 lines.
            const int kind = (i * 7) % 10;
            row.fields.title = std::string(kTitles[kind]) + " " + std::to_string(i % 97);
            const auto c = static_cast<std::size_t>(i) % categories.size();
            row.fields.categoryId = categories[c];
            row.fields.categoryName = kCategories[c];
            row.fields.isIncome = kind == 4;
            row.fields.amountCents = kind == 4 ? 250000 : 100 + (i * 37) % 9000;
            // The five years 2021 to 2025 have 1826 days, 2024 being a leap year, and the lines
            // are spread evenly over them in date order. With 500000 lines the last one gets
            // offset 1825, which is 31 December 2025. The product is made in 64 bits because it
            // passes the range of int above about 1.17 million lines.
            row.fields.date = fromDayNumber(first + static_cast<std::int64_t>(i) * 1826 / lines);
            row.fields.bankAccountId = accounts[static_cast<std::size_t>(i) % accounts.size()];
            if (i < 2000) {  // the transfers' lines
                row.isTransfer = true;
                row.transferId = transfers[static_cast<std::size_t>(i / 2)];
                row.fields.bankAccountId = accounts[static_cast<std::size_t>(i % 2)];
                row.fields.isIncome = i % 2 == 1;
            } else if (i % 5 == 0) {  // the import's
                row.importId = importId;
                row.externalId = "B-" + std::to_string(i);
                keys.push_back("x:B-" + std::to_string(i));
            }
            chunk.push_back(std::move(row));
        }
        // The lines and their import keys go in through the same write, so a chunk's keys are not
        // stored apart from its lines.
        storage.write([&](WriteRows& rows) {
            rows.insertLineRows(chunk);
            rows.recordImported(accounts[0], importId, keys);
            return true;
        });
    }
    // Seconds of the system clock, not of the steady one used for the timings: the server is
    // another process and needs times that mean the same to it.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const auto session = [&](Id userId) {
        // Only the hash of the token is passed to the storage. The token itself is returned, since
        // the requests have to send it in their Authorization header.
        const std::string token = newSessionToken();
        storage.createSession(userId, hashSecret(token), now, now + 24 * 3600);
        return token;
    };
    const auto empty = storage.createUser(
        "bench-import@example.com", "Dominique", "(none)",
        {"Alimentation", "Logement", "Transport", "Abonnement", "Virement", "Transfert bancaire"});
    return {session(u), session(empty->id)};
}

// A line reads like "VmRSS:    51200 kB": the number is parsed from just after the field's name,
// strtol skipping the blanks before it and stopping at the unit. The result is -1 when the process
// or the field is not there. VmRSS is the current figure, VmHWM the highest the kernel has
// recorded for the process.
long residentKiB(pid_t pid, const char* field = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

struct Run {
    std::uint64_t bytes = 0;  // of the reply, headers and chunk sizes included
    // Both times count from the moment the connection is made, so they include the sending of the
    // request but not the connecting.
    double firstByteMs = 0;
    double totalMs = 0;
    bool whole = false;  // ended with the last chunk (GET), or answered 201 (POST)
};

// One request on a connection of its own, the reply read to the end of the connection: let go as
// it comes, or kept in `kept`.
Run exchange(int port, const std::string& request, const std::string& body,
             std::string* kept = nullptr) {
    Run run;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("no connection to the server");
    const auto start = Clock::now();
    // The request ends after its last header line, so this adds the empty line that closes the
    // headers. A caller that added one itself would shift the start of the body.
    const std::string head = request + "\r\n";
    // send may take only part of what it is given, hence the loop over what remains; an empty body
    // sends nothing. MSG_NOSIGNAL makes a connection closed by the server an error reported here
    // instead of a signal that ends the bench.
    for (const std::string* part : {&head, &body})
        for (std::size_t sent = 0; sent < part->size();) {
            const auto n = ::send(fd, part->data() + sent, part->size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("the request could not be sent");
            sent += static_cast<std::size_t>(n);
        }
    std::vector<char> buffer(1 << 20);
    std::string first, tail;
    // The reply's end is the end of the connection, which is why each request asks for Connection:
    // close. With a connection kept open, recv would go on waiting after the last byte.
    for (;;) {
        const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (run.bytes == 0) {
            run.firstByteMs = msSince(start);
            first.assign(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 16));
        }
        run.bytes += static_cast<std::uint64_t>(n);
        if (kept) kept->append(buffer.data(), static_cast<std::size_t>(n));
        // Only the last 16 bytes are kept from one read to the next, so the closing marker is
        // found even when it is split between two reads, and the bench does not hold the document.
        tail.append(buffer.data(), static_cast<std::size_t>(n));
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
    }
    run.totalMs = msSince(start);
    // The empty body marks a GET, whose chunked reply must end with the zero-size chunk: a reply
    // cut short lacks it and is reported as NO. A POST is judged by its status line.
    run.whole = body.empty()
                    ? tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "0\r\n\r\n") == 0
                    : first.rfind("HTTP/1.1 201", 0) == 0;
    ::close(fd);
    return run;
}

std::string getRequest(const std::string& token, bool gzip) {
    return "GET /api/export/all HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Authorization: Bearer " +
           token + "\r\n" + (gzip ? "Accept-Encoding: gzip\r\n" : "");
}

// The body of a chunked reply.
std::string dechunked(const std::string& reply) {
    std::string out;
    std::size_t at = reply.find("\r\n\r\n") + 4;
    for (;;) {
        const auto eol = reply.find("\r\n", at);
        // Chunk sizes are hexadecimal: "1f" means 31 bytes.
        const std::size_t size = std::stoul(reply.substr(at, eol - at), nullptr, 16);
        if (size == 0) return out;
        out.append(reply, eol + 2, size);
        at = eol + 2 + size + 2;
    }
}

// The server's resident set when `work` starts, and its largest while `work` runs.
template <class Work>
std::pair<long, long> watched(pid_t pid, Work&& work) {
    const long before = residentKiB(pid);
    std::atomic<bool> done{false};
    // Starting from the first figure keeps the growth from being negative, and a failed reading of
    // -1 cannot lower it. The sampler is the only thread that writes the peak, so a plain compare
    // and store is enough.
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done) {
            const long now = residentKiB(pid);
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    // The flag ends the sampler's loop after its current sleep, and the join makes sure that the
    // last sample is in before the peak is read.
    done = true;
    sampler.join();
    return {before, peak.load()};
}

void report(const char* what, const Run& run, std::pair<long, long> memory) {
    // The column widths are those of the heading printed by main, and the two have to change
    // together. Memory comes in KiB and is shown in MiB.
    std::printf("%-6s %12llu %10.1f %10.1f %10.1f %10.1f %10.1f %6s\n", what,
                static_cast<unsigned long long>(run.bytes), run.firstByteMs, run.totalMs,
                memory.first / 1024.0, memory.second / 1024.0,
                (memory.second - memory.first) / 1024.0, run.whole ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string server = arg(argc, argv, "--server", "");
    const int lines = std::stoi(arg(argc, argv, "--lines", "500000"));
    if (server.empty()) {
        std::cerr << "usage: mivelo_export_bench --server <mivelo-server> [--lines N] "
                     "[--database <file or postgresql://…>]\n";
        return 2;
    }
    // The process id in the name gives each running bench its own directory for the database, the
    // server's data and the port file.
    const fs::path work =
        fs::temp_directory_path() / ("mivelo-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::string database = arg(argc, argv, "--database", (work / "bench.sqlite3").string());
    const bool postgres = database.rfind("postgres", 0) == 0;

    auto start = Clock::now();
    std::pair<std::string, std::string> tokens;
    {
        // The storage lives only in this block, so the bench has closed the database before the
        // server opens it.
        std::unique_ptr<Storage> storage;
        if (postgres)
            storage = std::make_unique<postgres::PgStorage>(database);
        else
            storage = std::make_unique<sqlite::SqliteStorage>(database);
        tokens = seed(*storage, lines);
    }
    std::printf("storage %s, %d lines seeded in %.1f s\n", postgres ? "PostgreSQL" : "SQLite",
                lines, msSince(start) / 1000);

    const fs::path portFile = work / "port";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The paths are held in named strings because execl takes bare pointers, which must stay
        // valid until the call. The server is asked for port 0, so the system picks a free one,
        // and the parent learns it from the port file.
        const std::string data = (work / "data").string(), port = portFile.string();
        ::execl(server.c_str(), server.c_str(), "--listen", "127.0.0.1:0", "--data-dir",
                data.c_str(), "--database", database.c_str(), "--port-file", port.c_str(),
                "--log-level", "warn", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int port = 0;
    // Up to 200 tries 50 ms apart, about ten seconds. A file that is missing or still empty leaves
    // the port at 0, and the wait goes on.
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::ifstream in(portFile);
        if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port == 0) {
        std::cerr << "the server did not start\n";
        return 1;
    }
    // At its start the server makes the stand-in password hash of its sign-ins (argon2 holds its
    // memory meanwhile): that peak comes before any export.
    std::printf("server's high-water mark once started: %.1f MiB\n",
                residentKiB(pid, "VmHWM:") / 1024.0);
    std::printf("%-6s %12s %10s %10s %10s %10s %10s %6s\n", "reply", "bytes", "first_ms",
                "total_ms", "rss0_MiB", "peak_MiB", "growth_MiB", "whole");
    // Both exports use the same server process, so the second starts from whatever memory the
    // first left resident. This is why each row has its own starting figure.
    for (const bool gzip : {false, true}) {
        Run run;
        const auto memory =
            watched(pid, [&] { run = exchange(port, getRequest(tokens.first, gzip), {}); });
        report(gzip ? "gzip" : "plain", run, memory);
    }
    // The document read back into the empty account.
    std::string reply;
    // An export of its own, outside the figures and without gzip, as dechunked removes the chunk
    // framing but does not decompress.
    exchange(port, getRequest(tokens.first, false), {}, &reply);
    const std::string document = dechunked(reply);
    // Assigning a new string gives the memory back, so the document is not held twice during the
    // import.
    reply = std::string();
    Run imported;
    const auto memory = watched(pid, [&] {
        imported = exchange(port,
                            "POST /api/import/all HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                            "close\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
                                tokens.second +
                                "\r\nContent-Length: " + std::to_string(document.size()) + "\r\n",
                            document);
    });
    report("import", imported, memory);
    // The kernel's own record also holds peaks that fell between two samples. It is read before
    // the server is stopped, while its /proc entry still has the field.
    std::printf("server's high-water mark since its start: %.1f MiB\n",
                residentKiB(pid, "VmHWM:") / 1024.0);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::error_code ec;
    // With the default path the seeded database goes too. One given by --database elsewhere stays,
    // bench users included, so it cannot be seeded again. The error code keeps a failed removal
    // from throwing.
    fs::remove_all(work, ec);
    return 0;
}

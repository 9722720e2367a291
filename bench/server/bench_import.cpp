// SPDX-License-Identifier: GPL-3.0-or-later
// Time of a statement import on one storage, below HTTP and the file readers: the preview of a
// statement of N lines against an empty account, its import, the preview and the import of the
// same statement again (every line then already there), and its undo. Wall times, one run each.
//
//   mivelo_import_bench --database /tmp/x.sqlite3 --lines 50000
//   mivelo_import_bench --database 'postgresql://mivelo@/bench?host=/tmp/pg' --lines 50000

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "server/imports/import_service.h"
#include "server/jobs/clock.h"
#include "server/service/budget_service.h"
#include "server/storage/postgres/pg_storage.h"
#include "server/storage/sqlite/sqlite_storage.h"

using namespace mivelo::server;

namespace {

// A flag needs a value after it: as the last argument it is not looked at and the fallback is
// returned.
std::string arg(int argc, char** argv, const std::string& name, const std::string& fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return argv[i + 1];
    return fallback;
}

// A fixed day makes every run see the same "today" whatever the real date. The seconds are noon
// UTC of that same day, so the two must be changed together, and with them the dates of the
// statement.
class BenchDay final : public Clock {
public:
    Date today() const override { return Date{2026, 6, 30}; }
    std::int64_t nowSeconds() const override { return 1'782'820'800; }
};

// N lines over the two years before today, a few a day, labels and amounts of everyday life.
imports::ReadResult statement(int lines) {
    static const char* kLabels[] = {"CB CARREFOUR MARKET",   "CB BOULANGERIE DU PORT",
                                    "PRLV SEPA EDF",         "CB PHARMACIE CENTRALE",
                                    "VIR SALAIRE",           "CB SNCF INTERNET",
                                    "PRLV SEPA FREE MOBILE", "CB TRAM TICKET",
                                    "RETRAIT DAB",           "CB LIBRAIRIE"};
    imports::ReadResult read;
    read.format = imports::StatementFormat::Csv;
    read.layout = "bnp_paribas";
    read.encoding = "Windows-1252";
    // All the lines go into one statement, as of a file that covers a single account.
    read.statements.resize(1);
    auto& out = read.statements[0].lines;
    const std::int64_t first = toDayNumber(Date{2024, 7, 1});
    for (int i = 0; i < lines; ++i) {
        imports::StatementLine l;
        l.row = i + 2;
        l.date = fromDayNumber(first + i * 730 / lines);
        const int kind = (i * 7) % 10;
        l.title = std::string(kLabels[kind]) + " " + std::to_string(i % 97);
        l.cents = kind == 4 ? 180000 + i % 500 : -(100 + (i * 37) % 9000);
        out.push_back(std::move(l));
    }
    return read;
}

// Only the duration is returned, so callers keep the result of the work in a variable captured by
// reference.
template <class F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string database = arg(argc, argv, "--database", "");
    const int lines = std::stoi(arg(argc, argv, "--lines", "50000"));
    if (database.empty()) {
        std::cerr << "usage: mivelo_import_bench --database PATH|postgresql://... [--lines N]\n";
        return 2;
    }
    std::unique_ptr<Storage> storage;
    if (database.starts_with("postgresql://"))
        storage = std::make_unique<postgres::PgStorage>(database);
    else
        storage = std::make_unique<sqlite::SqliteStorage>(database);
    const auto user = storage->createUser("bench-import@example.com", "B", "hash", {});
    if (!user) {
        std::cerr << "the database must be empty\n";
        return 2;
    }
    Id account = 0;
    // The new account's id comes back through the last argument, and the import request needs it.
    BudgetService(*storage).createBankAccount(user->id, {"Courant", "Banque", {}, 0}, 10, &account);
    BenchDay clock;
    imports::ImportService service(*storage, clock, 1'000'000);
    // The statement is built once, before any timing, and the same object is given to every call.
    // The repeated import therefore sees exactly the same lines.
    const auto read = statement(lines);
    imports::ImportRequest request;
    request.accountId = account;
    request.fileName = "releve.csv";

    std::size_t shown = 0;
    imports::ImportResult result;
    const double preview =
        timed([&] { shown = service.preview(user->id, read, request).preview.lines.size(); });
    const double import = timed([&] { result = service.import(user->id, read, request); });
    const auto added = result.added;
    // The order of the calls is what gives the figures their meaning: this preview has to come
    // after the first import, so that it compares the statement with an account already holding
    // every line.
    const double previewAgain = timed([&] { service.preview(user->id, read, request); });
    imports::ImportResult again;
    const double importAgain = timed([&] { again = service.import(user->id, read, request); });
    std::optional<std::int64_t> removed;
    // The undo names the first import, the one that added the lines. It has to come last, since it
    // empties the account again.
    const double undo = timed([&] { removed = service.undo(user->id, result.id); });

    std::printf("lines %d shown %zu added %lld re-added %lld removed %lld\n", lines, shown,
                static_cast<long long>(added), static_cast<long long>(again.added),
                static_cast<long long>(removed.value_or(-1)));
    std::printf(
        "preview_ms %.1f\nimport_ms %.1f\npreview_again_ms %.1f\nimport_again_ms %.1f\n"
        "undo_ms %.1f\n",
        preview, import, previewAgain, importAgain, undo);
    // The exit code tells whether the counts are right, whatever the times: every line added once,
    // none added again, all removed. An undo that returned nothing compares unequal to the line
    // count and fails too.
    return added == lines && again.added == 0 && removed == lines ? 0 : 1;
}

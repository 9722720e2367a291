// SPDX-License-Identifier: GPL-3.0-or-later
// The file of a period for a user holding 50,000 lines over two years on three accounts (a few
// transfers between them, some lines of no account): every line exported as CSV, OFX and QIF,
// the storage read included, as GET /api/export makes it; one account's year; and, in the same
// run, the references: the storage read alone and each writer alone on lines already read.
#include "server/exports/export_writers.h"
#include "server/exports/period_export.h"
#include "server/service/budget_service.h"
#include "server/storage/sqlite/sqlite_storage.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

using namespace mivelo::server;
using exports::ExportFormat;

// Counts transfers as two lines each: 500 transfers make 1,000 lines and the plain rows the other
// 49,000. BM_StorageReadOnly checks this total.
constexpr int kLines = 50'000;
// A fixed day rather than the clock's, so that the exports get the same input whenever the bench
// is run. It is day 729 counted from 2024-07-01, and the seeded dates all fall before it.
constexpr Date kToday{2026, 6, 30};

// One SQLite file, seeded once for the whole run and removed at its end.
struct Seeded {
    std::filesystem::path folder;
    std::unique_ptr<Storage> storage;
    Id user = 0;
    std::vector<Id> accounts;

    Seeded() {
        // The process id in the name keeps two runs at the same time from sharing a database file.
        folder = std::filesystem::temp_directory_path() /
                 ("mivelo-export-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        storage = std::make_unique<sqlite::SqliteStorage>((folder / "db.sqlite3").string());
        user = storage->createUser("bench-export@example.com", "B", "hash", {})->id;
        BudgetService budget(*storage);
        for (const char* name : {"Compte courant", "Livret A", "Compte joint"}) {
            Id id = 0;
            budget.createBankAccount(user, {name, "Banque", {}, 150'000}, 10, &id);
            accounts.push_back(id);
        }
        // Indexed by the same kind as kCategories, so the two tables must keep the same length and
        // order. Some titles hold a semicolon, double quotes or a leading equals sign, which a CSV
        // writer or a spreadsheet can treat specially.
        static const char* kLabels[] = {"CB CARREFOUR MARKET",
                                        "CB BOULANGERIE DU PORT",
                                        "PRLV SEPA EDF",
                                        "CB PHARMACIE CENTRALE",
                                        "VIR SALAIRE",
                                        "CB SNCF INTERNET",
                                        "PRLV SEPA FREE; MOBILE",
                                        "CB \"TRAM\" TICKET",
                                        "RETRAIT DAB",
                                        "=CB LIBRAIRIE"};
        static const char* kCategories[] = {
            "Alimentation", "Alimentation", "Logement",  "Santé", "Revenus",
            "Transport",    "Abonnement",   "Transport", "Autre", "Loisirs"};
        std::vector<LineRow> rows;
        const std::int64_t first = toDayNumber(Date{2024, 7, 1});
        const int transfers = kLines / 100;
        for (int i = 0; i < kLines - 2 * transfers; ++i) {
            // 7 and 10 share no factor, so ten rows in a row go through all ten kinds: 0, 7, 4, 1,
            // 8, 5, 2, 9, 6, 3.
            const int kind = (i * 7) % 10;
            LineRow row;
            row.userId = user;
            row.fields.title = std::string(kLabels[kind]) + " " + std::to_string(i % 97);
            row.fields.categoryName = kCategories[kind];
            row.fields.isIncome = kind == 4;
            // In cents. Row 2 is of kind 4, an income of 180002; row 1 is of kind 7, an expense of
            // 100 + 37 = 137. Expenses stay between 100 and 9099.
            row.fields.amountCents = kind == 4 ? 180000 + i % 500 : 100 + (i * 37) % 9000;
            // Spreads the rows in date order, about 68 a day. The last, 48,999, falls on day 715,
            // which is 2026-06-16.
            row.fields.date = fromDayNumber(first + i * 730 / kLines);
            // One row in fifty, 980 in all, keeps no account; the others are shared among the
            // three by i % 3.
            if (i % 50 != 0) row.fields.bankAccountId = accounts[static_cast<std::size_t>(i % 3)];
            rows.push_back(std::move(row));
        }
        // The rows go in through a single write, while the transfers below go one by one through
        // the service.
        storage->write([&](WriteRows& w) {
            w.insertLines(rows);
            return true;
        });
        for (int i = 0; i < transfers; ++i) {
            TransferInput in;
            in.sourceAccountId = accounts[0];
            // Alternates between the second and the third account; the first is the source each
            // time.
            in.destinationAccountId = accounts[1 + static_cast<std::size_t>(i % 2)];
            in.amountCents = 5000 + i;
            in.date = fromDayNumber(first + i * 730 / transfers);
            in.outgoingTitle = "Virement vers Livret A";
            in.incomingTitle = "Virement de Compte courant";
            Transfer made;
            budget.createTransfer(user, in, 1'000'000, &made);
        }
    }
    ~Seeded() {
        // The storage goes before its folder, so that the database is no longer held open when its
        // files are removed. The error code overload keeps a failed removal from throwing out of
        // the destructor.
        storage.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Seeded& seeded() {
    // Built by the first benchmark that asks for it, whichever a filter selects, and destroyed at
    // normal exit, which removes the folder. Callers must ask for it before their timing loop, or
    // the seeding would be timed.
    static Seeded s;
    return s;
}

void exportAll(benchmark::State& state, ExportFormat format) {
    auto& s = seeded();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // With no account and no dates given, the request covers every line. The storage read
        // happens inside this call and is therefore timed.
        const auto file = exports::exportPeriod(*s.storage, s.user, {format, {}, {}, {}}, kToday);
        bytes = file->bytes.size();
        benchmark::DoNotOptimize(file->bytes.data());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ExportEveryLineCsv(benchmark::State& state) { exportAll(state, ExportFormat::Csv); }
void BM_ExportEveryLineOfx(benchmark::State& state) { exportAll(state, ExportFormat::Ofx); }
void BM_ExportEveryLineQif(benchmark::State& state) { exportAll(state, ExportFormat::Qif); }

// What a person asks most: one account, one year.
void BM_ExportOneAccountsYearOfx(benchmark::State& state) {
    auto& s = seeded();
    // The first account is also the source of all the transfers, so its year holds their outgoing
    // lines too.
    const exports::PeriodRequest request{ExportFormat::Ofx, s.accounts[0], Date{2025, 1, 1},
                                         Date{2025, 12, 31}};
    for (auto _ : state)
        benchmark::DoNotOptimize(exports::exportPeriod(*s.storage, s.user, request, kToday));
}

// The references: the read alone, then each writer alone on what it read.
void BM_StorageReadOnly(benchmark::State& state) {
    auto& s = seeded();
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = s.storage->listTransactions(s.user).size();
        benchmark::DoNotOptimize(lines);
    }
    // Checked once the loop is over, so the comparison adds nothing to the time.
    if (lines != kLines) state.SkipWithError("lines missing");
    state.counters["lines"] = static_cast<double>(lines);
}

void writeOnly(benchmark::State& state, ExportFormat format) {
    auto& s = seeded();
    exports::ExportData data;
    data.from = Date{2024, 7, 1};
    data.to = kToday;
    data.today = kToday;
    data.allAccounts = true;
    // Read once before the loop, so that only the writing is timed. All the lines sit in one group
    // without an account id.
    data.accounts.push_back({std::nullopt, "", 0, s.storage->listTransactions(s.user)});
    for (auto _ : state) benchmark::DoNotOptimize(exports::writeExport(format, data));
}

void BM_WriteOnlyCsv(benchmark::State& state) { writeOnly(state, ExportFormat::Csv); }
void BM_WriteOnlyOfx(benchmark::State& state) { writeOnly(state, ExportFormat::Ofx); }
void BM_WriteOnlyQif(benchmark::State& state) { writeOnly(state, ExportFormat::Qif); }

// The references are registered first and so run first by default, next to the exports they are
// compared with.
BENCHMARK(BM_StorageReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnlyCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnlyOfx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnlyQif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportEveryLineCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportEveryLineOfx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportEveryLineQif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportOneAccountsYearOfx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a large GET /transactions reply: each JSON parser packaged for the client's platform on
// the same 50,000-line reply (the references), then what the client does with the reply, from its
// bytes to the list of records: before the list reading moved to the fast parser, with a Json per
// row from the fast parser, and the records read straight from it.
#include "app/api/api_client.h"
#include "app/api/list_reading.h"
#include "app/api/transaction_list_reader.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>
#ifdef MIVELO_BENCH_RAPIDJSON
#include <rapidjson/document.h>
#endif

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 50000;
constexpr int kPairs = 41;  // measured in turn after the benchmarks: about a second

QByteArray makeReply(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        text +=
            R"({"id":")" + std::to_string(i) + R"(","user_id":"1","title":"Courses )" +
            std::to_string(i) + R"(","category_id":"3","category_name":"Alimentation","amount":)" +
            std::to_string(10 + i % 90) + R"(.45,"is_income":false,"transaction_date":"2026-)" +
            (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) +
            R"(-15","recurring_id":null,"bank_account_id":"2","is_transfer":false,"transfer_id":null})";
    }
    text += "]";
    return QByteArray::fromStdString(text);
}

const QByteArray& reply() {
    static const QByteArray data = makeReply(kLines);
    return data;
}

const QDateTime kLoadedAt(QDate(2026, 12, 15), QTime(10, 0));
const QHash<QString, QString> kNamesById{{QStringLiteral("3"), QStringLiteral("Alimentation")}};

void finish(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * reply().size());
}

// --- The parsers alone: a tree of the whole reply, nothing read from it. ---------------------------

void ParseNlohmann(benchmark::State& state) {
    for (auto _ : state) {
        auto parsed =
            nlohmann::json::parse(reply().constData(), reply().constData() + reply().size());
        benchmark::DoNotOptimize(parsed);
    }
    finish(state);
}

void ParseQJsonDocument(benchmark::State& state) {
    for (auto _ : state) {
        const QJsonDocument parsed = QJsonDocument::fromJson(reply());
        benchmark::DoNotOptimize(parsed.array().size());
    }
    finish(state);
}

#ifdef MIVELO_BENCH_RAPIDJSON
void ParseRapidJson(benchmark::State& state) {
    for (auto _ : state) {
        rapidjson::Document parsed;
        parsed.Parse(reply().constData(), static_cast<size_t>(reply().size()));
        benchmark::DoNotOptimize(parsed.IsArray());
    }
    finish(state);
}
#endif

// One parse of the whole reply by the fastest parser; false when it fails.
bool parseWithSimdjson() {
    // Kept across runs, as a reader keeps its parser between replies: with repetitions run in
    // turn with the others, a fresh one would time getting its memory from the system.
    static simdjson::dom::parser parser;
    // Its memory is got from the system once, before any timing, as the reader's is by then.
    static const bool warmed = [] {
        simdjson::dom::element root;
        return parser.parse(reply().constData(), static_cast<size_t>(reply().size())).get(root) ==
               simdjson::SUCCESS;
    }();
    simdjson::dom::element root;
    const bool parsed =
        parser.parse(reply().constData(), static_cast<size_t>(reply().size())).get(root) ==
        simdjson::SUCCESS;
    benchmark::DoNotOptimize(root);
    return warmed && parsed;
}

void ParseSimdjson(benchmark::State& state) {
    for (auto _ : state) {
        if (!parseWithSimdjson()) {
            state.SkipWithError("parse failed");
            return;
        }
    }
    finish(state);
}

// --- The client: bytes to records. ------------------------------------------------------------------

// The client frees the list a reading replaces on a worker, apart from the reading: not timed.
void freeUntimed(benchmark::State& state, std::vector<mivelo::Transaction>& list) {
    state.PauseTiming();
    std::vector<mivelo::Transaction>().swap(list);
    state.ResumeTiming();
}

void freeUntimed(benchmark::State& state, mivelo::TransactionList& list) {
    state.PauseTiming();
    list = mivelo::TransactionList();
    state.ResumeTiming();
}

// Before: the whole body decoded to text, parsed into one tree, the rows copied out of it, then
// each turned into a record.
void ReadRecordsBefore(benchmark::State& state) {
    size_t count = 0;
    for (auto _ : state) {
        std::vector<mivelo::Transaction> list;
        {
            const mivelo::Json decoded = mivelo::ApiClient::decode(reply(), "application/json");
            for (mivelo::Json& row : mivelo::ApiClient::list(decoded))
                list.push_back(mivelo::transactionFromListRow(row, kNamesById, kLoadedAt));
        }
        count = list.size();
        benchmark::DoNotOptimize(list);
        freeUntimed(state, list);
    }
    if (count != kLines) state.SkipWithError("wrong number of records");
    finish(state);
}

// Until now: the rows through the fast parser, each copied into a small Json and turned into a
// record by the general rules.
void ReadRecordsJsonRows(benchmark::State& state) {
    const mivelo::ReceivedReply received{200, "application/json", reply(), "GET /transactions"};
    size_t count = 0;
    for (auto _ : state) {
        std::vector<mivelo::Transaction> list;
        mivelo::readListRows(received, [&list](mivelo::Json& row) {
            list.push_back(mivelo::transactionFromListRow(row, kNamesById, kLoadedAt));
        });
        count = list.size();
        benchmark::DoNotOptimize(list);
        freeUntimed(state, list);
    }
    if (count != kLines) state.SkipWithError("wrong number of records");
    finish(state);
}

// The reply as the client holds a long one on arrival: in the pieces the network gave (64 KiB
// here), read by the worker.
mivelo::ReceivedReply inPieces() {
    constexpr qsizetype kPiece = 64 * 1024;
    QByteArrayList pieces;
    for (qsizetype at = 0; at < reply().size(); at += kPiece)
        pieces.append(reply().sliced(at, std::min(kPiece, reply().size() - at)));
    mivelo::ReceivedReply received{200, "application/json", {}, "GET /transactions"};
    mivelo::holdBody(received, std::move(pieces));
    return received;
}

// Now: what the worker does with GET /transactions, from the pieces to the lines read straight
// from the parser into the client's compact list.
mivelo::TransactionListReader readRecordsOnce(const mivelo::ReceivedReply& received) {
    const mivelo::TransactionListReader reader(kNamesById, kLoadedAt);
    reader.read(received);
    benchmark::DoNotOptimize(reader.transactions());
    return reader;
}

void ReadRecords(benchmark::State& state) {
    const mivelo::ReceivedReply received = inPieces();
    size_t count = 0;
    for (auto _ : state) {
        const mivelo::TransactionListReader reader = readRecordsOnce(received);
        count = reader.transactions().size();
        freeUntimed(state, reader.transactions());
    }
    if (count != kLines) state.SkipWithError("wrong number of records");
    finish(state);
}

// The same two measured in turn, a parse then a reading, so that both meet the same load of the
// machine: on a shared host, runs of one then runs of the other can fall in different spells. The
// ratio of each pair, and the median of those ratios.
struct InTurn {
    int pairs = 0;
    double parseMs = 0, readMs = 0;                 // medians
    double ratio = 0, lowRatio = 0, highRatio = 0;  // median and quartiles of the pairs' ratios
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

InTurn measureInTurn(int pairs) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const mivelo::ReceivedReply received = inPieces();
    std::vector<double> parses, reads, ratios;
    for (int i = -2; i < pairs; ++i) {  // two pairs first, untold, as warm-up
        const auto start = Clock::now();
        if (!parseWithSimdjson()) return {};
        const auto parsed = Clock::now();
        mivelo::TransactionListReader reader = readRecordsOnce(received);
        const auto read = Clock::now();
        if (reader.transactions().size() != kLines) return {};
        reader.transactions() = mivelo::TransactionList();  // freed apart, as the client does
        if (i < 0) continue;
        parses.push_back(ms(parsed - start));
        reads.push_back(ms(read - parsed));
        ratios.push_back(reads.back() / parses.back());
    }
    return {pairs,
            quantile(parses, 0.5),
            quantile(reads, 0.5),
            quantile(ratios, 0.5),
            quantile(ratios, 0.25),
            quantile(ratios, 0.75)};
}

}  // namespace

BENCHMARK(ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseQJsonDocument)->Unit(benchmark::kMillisecond);
#ifdef MIVELO_BENCH_RAPIDJSON
BENCHMARK(ParseRapidJson)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(ParseSimdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRecordsBefore)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRecordsJsonRows)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRecords)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    mivelo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Wall times follow the load of the machine; the CPU times of the same runs are printed too.
    const auto& ms = reporter.msPerIteration;
    const auto& cpu = reporter.cpuMsPerIteration;
    std::string fastest;
    for (const auto& [name, time] : ms)
        if (name.rfind("Parse", 0) == 0 && (fastest.empty() || time < ms.at(fastest)))
            fastest = name;
    if (fastest.empty()) return 0;
    std::printf("\nReply of %d lines, %.1f MB. Fastest parser: %s (%.2f ms, %.2f ms CPU)\n", kLines,
                reply().size() / 1e6, fastest.c_str(), ms.at(fastest), cpu.at(fastest));
    std::printf("%-20s %10s %10s %12s %12s\n", "benchmark", "ms", "CPU ms", "x fastest", "x (CPU)");
    for (const auto& [name, time] : ms)
        std::printf("%-20s %10.2f %10.2f %12.2f %12.2f\n", name.c_str(), time, cpu.at(name),
                    time / ms.at(fastest), cpu.at(name) / cpu.at(fastest));

    // In turn with simdjson whenever both ran (the fastest parser in every run so far).
    if (!ms.count("ParseSimdjson") || !ms.count("ReadRecords")) return 0;
    const InTurn turn = measureInTurn(kPairs);
    if (turn.pairs == 0) {
        std::fprintf(stderr, "the measure in turn failed\n");
        return 1;
    }
    std::printf(
        "\nIn turn, %d pairs (ParseSimdjson then ReadRecords on the same reply): ReadRecords %.2f "
        "x the "
        "parser (median of the pairs' ratios; quartiles %.2f to %.2f); medians %.2f ms and %.2f "
        "ms\n",
        turn.pairs, turn.ratio, turn.lowRatio, turn.highRatio, turn.readMs, turn.parseMs);
    return 0;
}

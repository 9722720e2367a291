// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's evaluator on long texts: 10,000 terms mixing the four operations with spaces
// and decimal commas (as pasted from a column of amounts), and the same at 100,000 terms. The
// reference, measured in the same run, is the clean-up alone (trim, commas to points, spaces
// removed) of the same text: the least any reading of it has to do. The evaluation should stay a
// small multiple of it, and a 10,000-term text well under a frame (16 ms).
#include "bench/client/ratio_reporter.h"
#include "app/calculator/expression_evaluator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Amounts with cents, and divisions by the few numbers that keep the exact sum's denominator a
// power of ten (halves, quarters, fifths, eighths): dividing by any amount would make that
// denominator grow with every term, until a long text no longer fits the arithmetic and reads as
// an invalid calculation, which is no measure of the evaluation.
QString text(int terms) {
    static const char* const ops[] = {" + ", " - ", " * ", " / "};
    static const char* const divisors[] = {"2", "4", "5", "8", "2,5", "1,25"};
    QString out;
    for (int i = 0; i < terms; ++i) {
        if (i > 0) out += QString::fromLatin1(ops[i % 4]);
        if (i % 4 == 3)
            out += QString::fromLatin1(divisors[i / 4 % 6]);
        else
            out += QString::number(1 + i % 97) + QStringLiteral(",") + QString::number(10 + i % 89);
    }
    return out;
}

const QString& text10k() {
    static const QString t = text(10000);
    return t;
}
const QString& text100k() {
    static const QString t = text(100000);
    return t;
}

QString cleanUp(const QString& input) {
    QString cleaned = input.trimmed();
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    cleaned.remove(QLatin1Char(' '));
    return cleaned;
}

void CleanUpOnly10k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cleanUp(text10k()));
}
void Evaluate10k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mivelo::evaluate(text10k()));
}
void CleanUpOnly100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cleanUp(text100k()));
}
void Evaluate100k(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(mivelo::evaluate(text100k()));
}

BENCHMARK(CleanUpOnly10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(Evaluate10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(CleanUpOnly100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(Evaluate100k)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    text10k();
    text100k();  // built before timing
    mivelo::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& ms = reporter.msPerIteration;
    for (const char* size : {"10k", "100k"}) {
        const auto reference = ms.find(std::string("CleanUpOnly") + size);
        const auto evaluation = ms.find(std::string("Evaluate") + size);
        if (reference == ms.end() || evaluation == ms.end() || reference->second <= 0) continue;
        std::printf("%-5s terms: evaluate %8.3f ms = %5.1f clean-ups (%.3f ms)\n", size,
                    evaluation->second, evaluation->second / reference->second, reference->second);
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console reporter of the client benchmarks, which also keeps each benchmark's time per
// iteration (in ms) so that the ratios to the reference can be printed after the run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace mivelo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // By benchmark function name: wall time, and the CPU time of the benchmark's thread.
    std::map<std::string, double> msPerIteration;
    std::map<std::string, double> cpuMsPerIteration;

    // With repetitions the median stands for the benchmark; otherwise its single run does.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
            const double toMs = benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                benchmark::GetTimeUnitMultiplier(run.time_unit);
            msPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime() * toMs;
            cpuMsPerIteration[run.run_name.function_name] = run.GetAdjustedCPUTime() * toMs;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace mivelo::bench

// What one step costs: per mode through stepEntry, through the block's
// flagged output call, against the single-copy baseline, with injected
// faults, and end to end through the command-line simulator.
//
// Inputs come from a small ring prepared outside the timed loops, so every
// step sees new values without paying for making them. Each benchmark starts
// from the stores of a freshly loaded library.
#include <unistd.h>

#include <string>

#include "bench_support.h"
#include "summary_reporter.h"

namespace vesperlanthorn::benchmarks {
void registerNpyBenchmarks();  // the command on .npy against CSV (npy_bench.cpp)
}

int main(int argc, char** argv) {
    using namespace vesperlanthorn::benchmarks;
    registerStepBenchmarks();
    registerBaselineBenchmarks();
    registerFlaggedCallBenchmarks();
    registerCommandBenchmarks();
    registerFlightBenchmarks();
    registerDisturbanceBenchmarks();
    registerLawPluginBenchmarks();
    registerKitBenchmarks();
    registerNpyBenchmarks();

    // The summary goes with the console format; other formats stay as asked.
    bool console = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_format=", 0) == 0 && a != "--benchmark_format=console") {
            console = false;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (console) {
        SummaryReporter reporter(isatty(STDOUT_FILENO) ? SummaryReporter::OO_ColorTabular
                                                       : SummaryReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}

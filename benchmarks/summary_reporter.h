// The console reporter, followed by one table of the figures that matter.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vesperlanthorn::benchmarks {

// Prints what the console reporter prints, then one table with the figures
// that matter: per mode the step through stepEntry and through flagged call
// 104, the baseline, the block-to-baseline ratio and the cost of a fault,
// and the command's throughput. Medians are used when repetitions are run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figures {
        double ns = 0.0;
        std::map<std::string, double> counters;
    };

    std::string time(const std::string& key) const;
    std::string counter(const std::string& keyPrefix, const std::string& name,
                        const char* fmt = "%.2f") const;

    std::map<std::string, Figures> figures_;  // by "function/args"
};

}  // namespace vesperlanthorn::benchmarks

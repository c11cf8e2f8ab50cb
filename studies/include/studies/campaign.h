// `vesperlanthorn campaign`: many runs of one scenario with faults, each
// compared with the fault-free golden run, spread over worker processes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/fault_script.h"
#include "harness/latent.h"
#include "harness/ports.h"
#include "harness/fault_counts.h"

namespace vesperlanthorn::tool {

struct CampaignOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario
    std::uint64_t runs = 0;
    std::uint64_t seed = 1;
    std::optional<std::uint32_t> faultsPerStep;  // overrides the scenario's in7/in8
    unsigned jobs = 1;
    std::optional<std::string> output;  // the per-run report; "-": standard output
    std::optional<std::string> faultScript;
};

// The seed of run r: a 64-bit mix of the campaign seed and r, folded to 32
// bits, so that a run's faults depend on nothing else (not on --jobs).
unsigned runSeed(std::uint64_t campaignSeed, std::uint64_t run);

// The outcome of one run; sent from worker to parent as raw bytes.
struct RunResult {
    std::uint64_t run = 0;
    unsigned seed = 0;
    std::uint64_t steps = 0;
    FaultCounts faults;
    std::uint64_t scriptWrites = 0;
    std::uint64_t differingOutputs = 0;
    std::int64_t firstDifferingStep = -1;
    std::uint64_t nanOutputs = 0;
    LatentCorruption latent;
};

// A campaign's fixed inputs: the scenario, held in memory (88 bytes a step),
// the golden outputs, and the state every run starts from.
class CampaignPlan {
public:
    CampaignPlan(std::vector<StepPorts> steps, FaultScript script,
                 std::optional<std::uint32_t> faultsPerStep);
    // Restores the start state, seeds rand and runs the faulty twin.
    RunResult run(std::uint64_t runIndex, unsigned seed) const;
    std::uint64_t stepCount() const { return steps_.size(); }

private:
    std::vector<StepPorts> steps_;
    FaultScript script_;
    std::optional<std::uint32_t> faultsPerStep_;
    std::vector<StepOutputs> golden_;
    struct Start;
    std::shared_ptr<const Start> start_;
};

// The report's header line and one row (both without the line end;
// campaign_report.cpp).
std::string campaignReportHeader();
std::string campaignReportRow(const RunResult& result);

// What the summary tells of all runs together, added in run order.
struct CampaignTotals {
    FaultCounts faults;
    std::uint64_t runsWithDifference = 0;
    std::uint64_t differingOutputs = 0;
    std::uint64_t firstRun = 0;
    std::int64_t firstStep = -1;
    std::uint64_t nanOutputs = 0;
    std::uint64_t scriptWrites = 0;
    std::array<std::uint64_t, 5> latentElements{};
    std::array<std::uint64_t, 5> latentRuns{};
    std::array<double, 5> latentLargest{};

    void add(const RunResult& r);
};

}  // namespace vesperlanthorn::tool

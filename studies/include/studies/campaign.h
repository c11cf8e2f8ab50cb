// `vesperlanthorn campaign`: many runs of one scenario with faults, each
// compared with the fault-free twin, spread over worker processes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/differs.h"
#include "simulation/fault_counts.h"
#include "simulation/fault_script.h"
#include "simulation/latent.h"
#include "simulation/ports.h"
#include "studies/interval.h"
#include "studies/provenance.h"
#include "studies/shard.h"

namespace vesperlanthorn::studies {

// A bound for differences of the kind "other": a faulty value f within
// absolute + relative * |g| of the twin's value g (both finite) counts as
// within the tolerance, not as a real change.
struct Tolerance {
    double absolute = 0.0;
    double relative = 0.0;
    bool contains(double twin, double faulty) const;
};

struct CampaignOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario
    std::uint64_t runs = 0;
    std::uint64_t seed = 1;
    std::optional<std::uint32_t> faultsPerStep;  // overrides the scenario's in7/in8
    unsigned jobs = 1;
    std::optional<std::string> output;  // the per-run report; "-": standard output
    std::optional<std::string> faultScript;
    std::optional<Tolerance> tolerance;
    std::optional<std::string> examples;  // directory for reproducers
    Provenance provenance;                 // the report's first lines
};

// The seed of run r: a 64-bit mix of the campaign seed and r, folded to 32
// bits, so that a run's faults depend on nothing else (not on --jobs).
unsigned runSeed(std::uint64_t campaignSeed, std::uint64_t run);

// What a run's outputs show against the twin, the first that fits:
// no bit differs; only zero signs differ; only zero signs and "other"
// values within the tolerance differ; a real change (pi-flip, sign-flip or
// other beyond the tolerance).
enum class RunOutcome : std::uint8_t { masked, zeroSign, withinTolerance, changed };
std::string_view outcomeName(RunOutcome outcome);  // "masked", "zero-sign", ...

// The outcome of one run; sent from worker to parent as raw bytes.
struct RunResult {
    std::uint64_t run = 0;
    unsigned seed = 0;
    std::uint64_t steps = 0;
    simulation::FaultCounts faults;
    std::uint64_t scriptWrites = 0;
    std::uint64_t differingOutputs = 0;
    std::int64_t firstDifferingStep = -1;
    std::uint64_t nanOutputs = 0;
    simulation::LatentCorruption latent;
    // The differing values by kind (simulation/differs.h); "other" counts only
    // those beyond the tolerance, withinTolerance the rest of them.
    std::array<std::uint64_t, simulation::diffKindCount> byKind{};
    std::uint64_t withinTolerance = 0;
    // The outputs that differed in some step, and every kind among them
    // ("other" within the tolerance too).
    simulation::OutputDifference difference;

    RunOutcome outcome() const;
};

// One fault the injector made in a run, for a reproducer.
struct InjectedFault {
    std::uint64_t step;
    std::uint32_t category;
    std::uint32_t site;
};

// A campaign's fixed inputs: the scenario, held in memory (88 bytes a step),
// the twin's outputs, and the state every run starts from.
class CampaignPlan {
public:
    CampaignPlan(std::vector<simulation::StepPorts> steps, simulation::FaultScript script,
                 std::optional<std::uint32_t> faultsPerStep,
                 std::optional<Tolerance> tolerance = std::nullopt);
    // Restores the start state, seeds rand and runs the faulty twin; with
    // `faults`, also records every fault the injector makes, in order.
    RunResult run(std::uint64_t runIndex, unsigned seed,
                  std::vector<InjectedFault>* faults = nullptr) const;
    std::uint64_t stepCount() const { return steps_.size(); }
    const std::vector<simulation::StepPorts>& steps() const { return steps_; }
    const simulation::FaultScript& script() const { return script_; }

private:
    std::vector<simulation::StepPorts> steps_;
    simulation::FaultScript script_;
    std::optional<std::uint32_t> faultsPerStep_;
    std::optional<Tolerance> tolerance_;
    std::vector<simulation::StepOutputs> twin_;
    struct Start;
    std::shared_ptr<const Start> start_;
};

// The runs of `range` in run order, each result handed to `take` as it
// comes: in this process (the block's stores left as found), or over `jobs`
// forked workers with the runs' progress (campaign_runs.cpp). The results
// do not depend on either.
void runCampaign(const CampaignPlan& plan, std::uint64_t campaignSeed, ItemRange range, unsigned jobs,
                 bool inProcess, const std::function<void(const RunResult&)>& take);

// The report's header line and one row (both without the line end;
// campaign_report.cpp).
std::string campaignReportHeader();
std::string campaignReportRow(const RunResult& result);

// What the summary tells of all runs together, added in run order.
struct CampaignTotals {
    std::uint64_t runs = 0;
    simulation::FaultCounts faults;
    std::uint64_t runsWithDifference = 0;
    std::uint64_t differingOutputs = 0;
    std::uint64_t firstRun = 0;
    std::int64_t firstStep = -1;
    std::uint64_t nanOutputs = 0;
    std::uint64_t scriptWrites = 0;
    std::array<std::uint64_t, 5> latentElements{};
    std::array<std::uint64_t, 5> latentRuns{};
    std::array<double, 5> latentLargest{};
    std::array<std::uint64_t, 4> runsByOutcome{};           // by RunOutcome
    std::array<std::uint64_t, simulation::diffKindCount> runsWithKind{};  // runs showing each kind
    std::array<std::uint64_t, simulation::diffKindCount> valuesByKind{};
    std::uint64_t valuesWithinTolerance = 0;
    std::uint64_t runsWithinTolerance = 0;  // runs showing an "other" value within it

    void add(const RunResult& r);
    // Nothing was injected in any run: no random fault, no script write.
    bool nothingInjected() const { return faults.total() == 0 && scriptWrites == 0; }
};

// Which runs get a reproducer: the first run of each outcome and kind that
// shows a difference (zero signs only, within the tolerance, pi-flip,
// sign-flip, other), then the earliest differing runs, up to `limit` in all.
class ExampleChoice {
public:
    explicit ExampleChoice(std::size_t limit) : limit_(limit) {}
    void consider(const RunResult& r);  // in run order
    std::vector<RunResult> runs() const;  // in run order

private:
    std::size_t limit_;
    std::vector<RunResult> firstOfEach_;
    std::vector<RunResult> earliest_;
    std::array<bool, 5> seen_{};
};

// A reproducer of one run (campaign_examples.cpp): DIR/run<r>.scenario.csv,
// the scenario with in7 and in8 set to 0 (so that nothing is drawn from
// rand), and DIR/run<r>.faults.csv, every fault of the run as a write at its
// step (the injector's writes in the order it made them, then the
// campaign's fault-script writes of that step). `vesperlanthorn run` on the
// two with --twin shows exactly the run's differences. Each run is repeated
// here to record its faults and must come out as `runs` says. Either every
// file is written or, on a failure, none is left.
struct CampaignExample {
    std::uint64_t run;
    RunResult result;
    std::string scenarioPath;
    std::string faultsPath;
};
std::vector<CampaignExample> writeCampaignExamples(const std::string& directory,
                                                   const CampaignPlan& plan,
                                                   const std::vector<RunResult>& runs);

}  // namespace vesperlanthorn::studies

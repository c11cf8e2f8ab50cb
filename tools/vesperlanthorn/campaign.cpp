/*
 * Replays one scenario many times with a different rand seed per run and measures how far injected
 * faults move the outputs from a fault-free golden run. CampaignPlan takes a snapshot of the
 * stores and computes the golden outputs once; each run() then restores that snapshot, steps
 * through the scenario and compares step by step. campaignCommand loads the inputs, spreads the
 * runs over a worker pool, and takes the results back in run order for the CSV rows and the
 * totals. The summary is printed after the report is committed.
 */
#include "tools/vesperlanthorn/campaign.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/elements.h"
#include "core/snapshot.h"
#include "tools/vesperlanthorn/default_scenario.h"
#include "tools/vesperlanthorn/error.h"
#include "tools/vesperlanthorn/number_format.h"
#include "tools/vesperlanthorn/output_file.h"
#include "tools/vesperlanthorn/progress.h"
#include "tools/vesperlanthorn/mix64.h"
#include "tools/vesperlanthorn/scenario.h"
#include "tools/vesperlanthorn/workers.h"

namespace vesperlanthorn::tool {

// RunResult is what the pool brings back from its worker processes. Being trivially copyable, it
// can travel as raw bytes; a std::string or std::vector member would stop the build here.
static_assert(std::is_trivially_copyable_v<RunResult>);

namespace {

// Returns the number of outputs whose bit patterns differ, so 0 means full agreement. 0.0 against
// -0.0 counts as a difference, while two NaNs with equal payloads do not.
std::uint64_t sameBitsCount(const StepOutputs& a, const StepOutputs& b) {
    std::uint64_t differing = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        differing += std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k]);
    }
    return differing;
}

}  // namespace

// Depends on nothing but the campaign seed and the run index, so a run gets the same seed
// whichever worker takes it. The upper 32 bits are folded into the lower ones before the cast,
// which would otherwise drop them.
unsigned runSeed(std::uint64_t campaignSeed, std::uint64_t run) {
    const std::uint64_t x = mix64(mix64(campaignSeed) ^ run);
    return static_cast<unsigned>(x ^ (x >> 32));
}

struct CampaignPlan::Start {
    StoreSnapshot state;
};

CampaignPlan::CampaignPlan(std::vector<StepPorts> steps, FaultScript script,
                           std::optional<std::uint32_t> faultsPerStep)
    : steps_(std::move(steps)), script_(std::move(script)), faultsPerStep_(faultsPerStep) {
    // Must use the members: the parameters have already been moved from. Checking here rejects an
    // unfit script before the golden run is spent on it.
    script_.checkSteps(steps_.size());
    // Every run starts from the state this process has now (a fresh load:
    // stores zero, firstCallFlag 0, when nothing has stepped yet).
    auto start = std::make_shared<Start>();
    start->state = takeSnapshot();
    start_ = start;
    // The golden run is the same for every run (no faults, so no rand), so
    // it runs once.
    Stepper stepper(StepPath::direct);
    golden_.resize(steps_.size());
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        StepPorts clean = steps_[i];
        // Turns injection off even where the scenario asks for it; the empty write list likewise
        // keeps the script out of the golden outputs.
        clean.in7 = 0;
        stepper.step(clean, {}, golden_[i]);
    }
    // The golden run has advanced the stores, so they are put back as the constructor found them.
    restoreSnapshot(start_->state);
}

// Const for the plan, but it changes process-wide state: the stores, the rand sequence and the
// fault counter target. Two runs must therefore not overlap within one process. Restoring and
// reseeding first makes a run independent of the one before it.
RunResult CampaignPlan::run(std::uint64_t runIndex, unsigned seed) const {
    RunResult result;
    result.run = runIndex;
    result.seed = seed;
    result.steps = steps_.size();
    restoreSnapshot(start_->state);
    std::srand(seed);
    // Counting goes straight into the local result, so the pointer must be cleared before this
    // function returns.
    countFaultsInto(&result.faults);
    Stepper stepper(StepPath::direct);
    StepOutputs out{};
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        StepPorts ports = steps_[i];
        // Tests whether the option was given, not its value: a given 0 still overrides the
        // scenario, with in7 = 1 and in8 = 0 in each step.
        if (faultsPerStep_) {
            ports.in7 = 1;
            ports.in8 = *faultsPerStep_;
        }
        const std::span<const ScriptWrite> writes = script_.writesAt(i);
        result.scriptWrites += writes.size();
        stepper.step(ports, writes, out);
        const std::uint64_t differing = sameBitsCount(out, golden_[i]);
        // A negative step means no difference so far, so later differences leave the first index
        // alone.
        if (differing > 0 && result.firstDifferingStep < 0) {
            result.firstDifferingStep = static_cast<std::int64_t>(i);
        }
        result.differingOutputs += differing;
        for (double v : out) result.nanOutputs += std::isnan(v) ? 1 : 0;
    }
    countFaultsInto(nullptr);
    // Has to follow the last step and precede the next restore, which would wipe out what this run
    // left in the stores.
    result.latent = scanLatentCorruption();
    return result;
}

// Column order must match campaignReportRow field by field. Sites are numbered from 1 here but
// indexed from 0 there; both loop over faultSiteCounts, so the columns line up.
std::string campaignReportHeader() {
    std::string h =
        "run,seed,steps,faults,faults_input,faults_output,faults_state,faults_parameter,"
        "script_writes,differing_outputs,first_differing_step,nan_outputs";
    for (const char* s : latentStoreColumns) h += std::string(",latent_") + s;
    for (const char* s : latentStoreColumns) h += std::string(",latent_max_diff_") + s;
    for (std::size_t c = 0; c < 4; ++c) {
        for (int site = 1; site <= faultSiteCounts[c]; ++site) {
            h += std::string(",faults_") + faultCategoryNames[c] + "_site" + std::to_string(site);
        }
    }
    return h;
}

std::string campaignReportRow(const RunResult& r) {
    std::string row;
    // Appends one field; the first one goes without a separator.
    auto field = [&row](const std::string& text) {
        if (!row.empty()) row.push_back(',');
        row.append(text);
    };
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    field(n(r.run));
    field(n(r.seed));
    field(n(r.steps));
    field(n(r.faults.total()));
    for (int c = 1; c <= 4; ++c) field(n(r.faults.category(c)));
    field(n(r.scriptWrites));
    field(n(r.differingOutputs));
    // A run without a difference leaves this field empty, so differing outputs, first step and NaN
    // outputs then read "0,,0" if no NaN appeared.
    field(r.firstDifferingStep >= 0 ? std::to_string(r.firstDifferingStep) : std::string());
    field(n(r.nanOutputs));
    for (std::uint32_t count : r.latent.count) field(n(count));
    for (double d : r.latent.largestDifference) field(formatDouble(d));
    for (std::size_t c = 0; c < 4; ++c) {
        for (int site = 0; site < faultSiteCounts[c]; ++site) {
            field(n(r.faults.bySite[c][static_cast<std::size_t>(site)]));
        }
    }
    return row;
}

namespace {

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

    void add(const RunResult& r) {
        for (std::size_t c = 0; c < 4; ++c) {
            for (std::size_t s = 0; s < 44; ++s) faults.bySite[c][s] += r.faults.bySite[c][s];
        }
        if (r.differingOutputs > 0) {
            // Keeps the first differing run added, which is the lowest index because
            // campaignCommand adds results in run order. The test must come before the increment.
            if (runsWithDifference == 0) {
                firstRun = r.run;
                firstStep = r.firstDifferingStep;
            }
            ++runsWithDifference;
        }
        differingOutputs += r.differingOutputs;
        nanOutputs += r.nanOutputs;
        scriptWrites += r.scriptWrites;
        for (std::size_t s = 0; s < 5; ++s) {
            latentElements[s] += r.latent.count[s];
            latentRuns[s] += r.latent.count[s] > 0 ? 1 : 0;
            const double d = r.latent.largestDifference[s];
            // NaN counts as the largest difference and stays once seen: 0.5, NaN, 2.0 ends as NaN,
            // while 0.5, 0.1, 2.0 ends as 2.0.
            if (!std::isnan(latentLargest[s]) && (std::isnan(d) || d > latentLargest[s])) {
                latentLargest[s] = d;
            }
        }
    }
};

double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          double seconds) {
    using ull = unsigned long long;
    std::fprintf(out, "vesperlanthorn campaign: %llu runs of %s (%llu steps each), seed %llu, %u worker%s, %.2f s\n",
                 static_cast<ull>(o.runs), what.c_str(), static_cast<ull>(steps),
                 static_cast<ull>(o.seed), jobs, jobs == 1 ? "" : "s", seconds);
    if (o.faultsPerStep) {
        std::fprintf(out, "  faults             %u per step in every step (--faults)\n", *o.faultsPerStep);
    } else {
        std::fprintf(out, "  faults             as the scenario's in7/in8 ask\n");
    }
    std::fprintf(out, "  faults injected    %llu, %.1f per run (input %llu, output %llu, state %llu, parameter %llu)\n",
                 static_cast<ull>(t.faults.total()),
                 o.runs == 0 ? 0.0 : static_cast<double>(t.faults.total()) / static_cast<double>(o.runs),
                 static_cast<ull>(t.faults.category(1)), static_cast<ull>(t.faults.category(2)),
                 static_cast<ull>(t.faults.category(3)), static_cast<ull>(t.faults.category(4)));
    if (o.faultScript) {
        std::fprintf(out, "  fault script       %llu writes in all runs together, from %s\n",
                     static_cast<ull>(t.scriptWrites), o.faultScript->c_str());
    }
    // Nine output values per step: 100 steps and 10 runs make 9000.
    const std::uint64_t values = 9 * steps * o.runs;
    std::fprintf(out, "  masked at outputs  %llu of %llu runs (%.2f%%) match the golden run bit for bit\n",
                 static_cast<ull>(o.runs - t.runsWithDifference), static_cast<ull>(o.runs),
                 percent(o.runs - t.runsWithDifference, o.runs));
    std::fprintf(out, "  differing outputs  %llu of %llu output values (%.4f%%)",
                 static_cast<ull>(t.differingOutputs), static_cast<ull>(values),
                 percent(t.differingOutputs, values));
    if (t.runsWithDifference > 0) {
        std::fprintf(out, "; first in run %llu at step %lld", static_cast<ull>(t.firstRun),
                     static_cast<long long>(t.firstStep));
    }
    std::fprintf(out, "\n  NaN outputs        %llu\n", static_cast<ull>(t.nanOutputs));
    std::fprintf(out, "  latent corruption at the end (copy 1 differs, copies 2 and 3 agree):\n");
    std::fprintf(out, "    %-22s %10s %8s  %s\n", "store", "elements", "runs", "largest |copy 1 - copy 2|");
    for (std::size_t s = 0; s < 5; ++s) {
        const std::string name = s == 4 ? "SignalStore (shared)"
                                        : std::string(storeName(static_cast<StoreId>(s)));
        std::fprintf(out, "    %-22s %10llu %8llu  %s\n", name.c_str(),
                     static_cast<ull>(t.latentElements[s]), static_cast<ull>(t.latentRuns[s]),
                     formatDouble(t.latentLargest[s]).c_str());
    }
    if (o.output && *o.output != "-") {
        std::fprintf(out, "  per-run report     %s\n", o.output->c_str());
    }
}

}  // namespace

void campaignCommand(const CampaignOptions& options) {
    if (options.runs == 0) throw ToolError("campaign: --runs N is required (N at least 1)");
    const auto start = std::chrono::steady_clock::now();
    // Kept until the end, since the summary still calls describe() on it after the steps have been
    // read.
    std::unique_ptr<ScenarioSource> source;
    if (options.scenario) {
        source = std::make_unique<CsvScenarioReader>(*options.scenario);
    } else {
        source = std::make_unique<DefaultScenario>();
    }
    std::vector<StepPorts> steps;
    StepPorts ports;
    while (source->next(ports)) steps.push_back(ports);
    FaultScript script;
    if (options.faultScript) script = FaultScript::load(*options.faultScript);
    // Built before the pool, so the golden run is done once and the workers' runs compare against
    // it.
    const CampaignPlan plan(std::move(steps), std::move(script), options.faultsPerStep);

    std::unique_ptr<OutputFile> report;
    if (options.output) {
        report = std::make_unique<OutputFile>(*options.output);
        report->write(campaignReportHeader() + "\n");
    }
    // At least one worker and no more than there are runs: 0 jobs becomes 1, and 8 jobs for 3 runs
    // becomes 3.
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), options.runs));
    CampaignTotals totals;
    {
        WorkerPool<RunResult> pool(
            jobs, options.runs,
            [&](std::uint64_t r) { return plan.run(r, runSeed(options.seed, r)); }, "campaign",
            "run");
        Progress progress("runs", options.runs);
        // Results are requested by index, not by completion, which keeps the report rows and the
        // first difference the same for any number of workers.
        for (std::uint64_t r = 0; r < options.runs; ++r) {
            const RunResult result = pool.next(r);
            totals.add(result);
            if (report) report->write(campaignReportRow(result) + "\n");
            progress.updateNow(r + 1);
        }
        // Throws before commit() is reached, so the report is not committed after a worker
        // failure.
        if (!pool.finish()) throw ToolError("campaign: a worker process failed", exitFailure);
    }
    if (report) report->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // When the rows go to stdout, the summary moves to stderr so its text does not mix with the
    // CSV.
    printCampaignSummary(report && report->toStdout() ? stderr : stdout, options,
                         source->describe(), plan.stepCount(), jobs, totals, seconds);
}

}  // namespace vesperlanthorn::tool

// `vesperlanthorn campaign`: the options, the worker pool and the report.
#include "command/provenance.h"
#include "command/campaign.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "command/arguments.h"
#include "command/checkpoint.h"
#include "command/part.h"
#include "command/subcommands.h"
#include "core/snapshot.h"
#include "harness/csv.h"
#include "harness/default_scenario.h"
#include "harness/error.h"
#include "harness/number_format.h"
#include "harness/output_file.h"
#include "harness/progress.h"
#include "harness/scenario.h"
#include "harness/workers.h"

namespace vesperlanthorn::tool {

namespace {

// One shard of the runs: their report rows in a part, for merge.
void campaignShard(const CampaignOptions& options, const CampaignPlan& plan, const std::string& what,
                   const ShardRequest& request, std::chrono::steady_clock::time_point start) {
    const ItemRange range = shardRange(options.runs, request.shard);
    const unsigned jobs = static_cast<unsigned>(
        std::clamp<std::uint64_t>(options.jobs, 1u, std::max<std::uint64_t>(range.size(), 1u)));
    PartWriter part(request, options.output);
    part.header(PartHeader{request.command, request.digest, request.shard, range, options.runs,
                           request.inProcess ? 1u : jobs, {}, request.arguments,
                           {{"what", what}, {"steps", std::to_string(plan.stepCount())}}});
    part.row(campaignReportHeader());
    auto run = [&](std::uint64_t i) {
        return plan.run(range.begin + i, runSeed(options.seed, range.begin + i));
    };
    if (request.inProcess) {
        const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
        for (std::uint64_t i = 0; i < range.size(); ++i) part.row(campaignReportRow(run(i)));
        restoreSnapshot(*saved);
    } else if (range.size() > 0) {
        WorkerPool<RunResult> pool(jobs, range.size(), run, "campaign", "run");
        Progress progress("runs", range.size());
        for (std::uint64_t i = 0; i < range.size(); ++i) {
            part.row(campaignReportRow(pool.next(i)));
            progress.updateNow(i + 1);
        }
        if (!pool.finish()) throw ToolError("campaign: a worker process failed", exitFailure);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    part.finish(seconds);
    if (request.text == nullptr && !request.silent) printShardLine("campaign", request.shard, range, options.runs, "run", jobs, seconds, part.where());
}

}  // namespace

void campaignCommand(const CampaignOptions& options, const ShardRequest* shard) {
    if (options.runs == 0) throw ToolError("campaign: --runs N is required (N at least 1)");
    const auto start = std::chrono::steady_clock::now();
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
    if (options.faultsPerStep && *options.faultsPerStep > largeFaultCount) {
        // The block injects every fault it is asked for; say what that costs
        // before the campaign starts rather than look hung.
        const std::uint64_t perRun = std::uint64_t{*options.faultsPerStep} * steps.size();
        std::fprintf(stderr,
                     "vesperlanthorn: warning: campaign: --faults %lu injects that many faults in "
                     "every step; the block injects every one, which takes %s per run\n",
                     static_cast<unsigned long>(*options.faultsPerStep),
                     expectedFaultTime(perRun).c_str());
    }
    const CampaignPlan plan(std::move(steps), std::move(script), options.faultsPerStep,
                            options.tolerance);
    if (shard && shard->checkpoint) {
        const unsigned jobs =
            static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), options.runs));
        runCheckpointed(
            *shard, options.runs, jobs, options.output,
            [&](const ShardRequest& slice, const std::string& part) {
                CampaignOptions o = options;
                o.output = part;
                campaignShard(o, plan, source->describe(), slice, std::chrono::steady_clock::now());
            },
            start);
        return;
    }
    if (shard) {
        campaignShard(options, plan, source->describe(), *shard, start);
        return;
    }

    std::unique_ptr<OutputFile> report;
    if (options.output) {
        report = std::make_unique<OutputFile>(*options.output);
        writeProvenance([&](std::string_view line) { report->write(line); }, options.provenance, options.seed);
        report->write(campaignReportHeader() + "\n");
    }
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), options.runs));
    CampaignTotals totals;
    ExampleChoice choice(campaignExampleLimit);
    {
        WorkerPool<RunResult> pool(
            jobs, options.runs,
            [&](std::uint64_t r) { return plan.run(r, runSeed(options.seed, r)); }, "campaign",
            "run");
        Progress progress("runs", options.runs);
        for (std::uint64_t r = 0; r < options.runs; ++r) {
            const RunResult result = pool.next(r);
            totals.add(result);
            choice.consider(result);
            if (report) report->write(campaignReportRow(result) + "\n");
            progress.updateNow(r + 1);
        }
        if (!pool.finish()) throw ToolError("campaign: a worker process failed", exitFailure);
    }
    std::vector<CampaignExample> examples;
    const std::vector<RunResult> chosen = choice.runs();
    if (options.examples && !chosen.empty()) {
        examples = writeCampaignExamples(*options.examples, plan, chosen);
    }
    if (report) report->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* out = report && report->toStdout() ? stderr : stdout;
    printCampaignSummary(out, options, source->describe(), plan.stepCount(), jobs, totals,
                         examples, seconds, workerSpeedUp(jobs, seconds));
    warnIfNothingInjected(out, totals);
}

namespace {

// --tolerance ABS[,REL]: two finite, non-negative doubles.
Tolerance toleranceOption(const std::string& text) {
    std::string_view fields[3];
    const std::size_t count = splitFields(text, fields, 3);
    Tolerance t;
    double* bounds[2] = {&t.absolute, &t.relative};
    for (std::size_t i = 0; i < count && i < 2; ++i) {
        const std::optional<double> v = parseDouble(fields[i]);
        if (!v || !std::isfinite(*v) || *v < 0.0) {
            usageError("--tolerance: expected ABS or ABS,REL, finite numbers not below 0, found " +
                       quoted(text));
        }
        *bounds[i] = *v;
    }
    if (count > 2) usageError("--tolerance: expected ABS or ABS,REL, found " + quoted(text));
    return t;
}

// What the command line sets: the campaign's options and how it is run.
struct CampaignArgs {
    CampaignOptions o;
    std::optional<Shard> shard;
    std::optional<Checkpoint> checkpoint;
};

std::vector<Option> campaignOptions(CampaignArgs& a) {
    CampaignOptions& o = a.o;
    std::vector<Option> options = {
        runsOption(o.runs, "number of runs (required)."),
        seedOption(o.seed),
        {.name = "--faults",
         .value = "K",
         .help = "inject K faults in every step (in7 = 1, in8 = K),\n"
                 "instead of what the scenario's in7/in8 ask.",
         .apply = [&o](const std::string& v) { o.faultsPerStep = uint32Option("--faults", v); }},
        jobsOption(o.jobs),
        outputOption(o.output, "REPORT.csv", "one row per run, in run order (\"-\": standard output)."),
        faultScriptOption(o.faultScript, "the same targeted faults in every run."),
        {.name = "--tolerance",
         .value = "ABS[,REL]",
         .help = "a value of kind \"other\" within ABS + REL * |golden|\n"
                 "of the golden value (both finite) counts as within\n"
                 "the tolerance, not as a real change (REL default 0).",
         .apply = [&o](const std::string& v) { o.tolerance = toleranceOption(v); }},
        examplesOption(o.examples,
                       "reproducers of the first differing runs (the first of\n"
                       "each outcome and kind, then the earliest, 10 at most):\n"
                       "DIR/runR.scenario.csv (in7 and in8 set to 0) and\n"
                       "DIR/runR.faults.csv (the run's actual faults as\n"
                       "writes), for: vesperlanthorn run DIR/runR.scenario.csv\n"
                       "--fault-script DIR/runR.faults.csv --twin"),
        shardOption(a.shard, "the runs"),
    };
    for (Option& c : checkpointOptions(a.checkpoint)) options.push_back(std::move(c));
    for (Option& p : progressOptions()) options.push_back(std::move(p));
    return options;
}

}  // namespace

CampaignOptions parseCampaignOptions(const std::vector<std::string>& args,
                                     std::optional<ShardRequest>* request) {
    CampaignArgs a;
    a.o.jobs = defaultJobs();
    const std::vector<Option> options = campaignOptions(a);
    parseArguments(args, options, a.o.scenario);
    if (a.o.runs == 0) usageError("campaign needs --runs N with N at least 1");
    a.o.provenance = requestShard(request, "campaign", a.shard, a.checkpoint, a.o.examples.has_value(), args, options,
                 {a.o.scenario, a.o.faultScript});
    return a.o;
}

namespace {

int campaignMain(const std::vector<std::string>& args) {
    std::optional<ShardRequest> shard;
    const CampaignOptions o = parseCampaignOptions(args, &shard);
    campaignCommand(o, shard ? &*shard : nullptr);
    return 0;
}

}  // namespace

const Subcommand campaignSubcommand{
    "campaign",
    "[SCENARIO.csv]",
    R"(  Runs the scenario N times from the same start state (the stores as at
  load), each run with faults, and compares every output value of every run
  with the fault-free golden run (the scenario with in7 forced to 0). Run r
  seeds rand with a mix of S and r, so results do not depend on --jobs.
  A differing value is classified as the sweep does (two NaNs count as the
  same value): zero-sign (+0 against -0), pi-flip, sign-flip or other. The
  summary gives the share of runs masked to the bit, masked except for zero
  signs, masked within --tolerance (if given), and with a real change by
  kind, each with its 95 % confidence interval (Clopper-Pearson); then NaN
  outputs and the latent corruption left in the stores. A campaign in which
  no fault was injected says so instead.
)",
    declaredOptions<CampaignArgs, campaignOptions>,
    campaignMain,
};

}  // namespace vesperlanthorn::tool

// `vesperlanthorn campaign`: the options, the scenario and the plan; the study
// layer runs it.
#include "command/campaign.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "command/arguments.h"
#include "command/shard_options.h"
#include "command/study_registry.h"
#include "command/subcommands.h"
#include "harness/csv.h"
#include "harness/default_scenario.h"
#include "harness/error.h"
#include "harness/number_format.h"
#include "harness/scenario.h"
#include "studies/conduct.h"

namespace vesperlanthorn::tool {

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
    conductCampaign(commandStudies(), options, plan, source->describe(), shard, start);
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

}  // namespace

CampaignOptions parseCampaignOptions(const std::vector<std::string>& args,
                                     std::optional<ShardRequest>* request) {
    CampaignOptions o;
    o.jobs = defaultJobs();
    bool runsGiven = false;
    std::optional<Shard> shard;
    std::optional<Checkpoint> checkpoint;
    const std::vector<Option> options = withProgressOptions({
            {"--runs", true,
             [&](const std::string& v) {
                 o.runs = uint64Option("--runs", v);
                 runsGiven = true;
             }},
            {"--seed", true, [&](const std::string& v) { o.seed = uint64Option("--seed", v); }},
            {"--faults", true,
             [&](const std::string& v) { o.faultsPerStep = uint32Option("--faults", v); }},
            {"--jobs", true, [&](const std::string& v) { o.jobs = jobsOption(v); }},
            {"-o", true, [&](const std::string& v) { o.output = fileOption("-o", v); }},
            {"--fault-script", true,
             [&](const std::string& v) { o.faultScript = fileOption("--fault-script", v); }},
            {"--tolerance", true, [&](const std::string& v) { o.tolerance = toleranceOption(v); }},
            {"--examples", true,
             [&](const std::string& v) { o.examples = fileOption("--examples", v); }},
            {"--shard", true, [&](const std::string& v) { shard = shardOption(v); }},
            {"--checkpoint", true, [&](const std::string& v) { checkpointOption(checkpoint, v, false); }},
            {"--resume", true, [&](const std::string& v) { checkpointOption(checkpoint, v, true); }},
    });
    parseArguments(args, options, o.scenario);
    if (!runsGiven || o.runs == 0) usageError("campaign needs --runs N with N at least 1");
    requestShard(request, "campaign", shard, checkpoint, o.examples.has_value(), args, options,
                 {o.scenario, o.faultScript});
    return o;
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
    R"(  vesperlanthorn campaign [SCENARIO.csv] --runs N [--seed S] [--faults K]
                     [--jobs J] [-o REPORT.csv] [--fault-script FILE]
                     [--tolerance ABS[,REL]] [--examples DIR] [--shard I/N]
                     [--checkpoint DIR | --resume DIR]
)",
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

  --runs N            number of runs (required).
  --seed S            campaign seed, 0 to 2^64-1 (default 1).
  --faults K          inject K faults in every step (in7 = 1, in8 = K),
                      instead of what the scenario's in7/in8 ask.
  --jobs J            worker processes (default: the number of cores).
  -o REPORT.csv       one row per run, in run order ("-": standard output).
  --fault-script FILE the same targeted faults in every run.
  --tolerance ABS[,REL]
                      a value of kind "other" within ABS + REL * |golden|
                      of the golden value (both finite) counts as within
                      the tolerance, not as a real change (REL default 0).
  --examples DIR      reproducers of the first differing runs (the first of
                      each outcome and kind, then the earliest, 10 at most):
                      DIR/runR.scenario.csv (in7 and in8 set to 0) and
                      DIR/runR.faults.csv (the run's actual faults as
                      writes), for: vesperlanthorn run DIR/runR.scenario.csv
                      --fault-script DIR/runR.faults.csv --twin
  --shard I/N         only the I-th of N contiguous slices of the runs, into
                      the part -o PART.csv; vesperlanthorn merge joins the
                      parts into this command's report and summary (not with
                      --examples).
)",
    campaignMain,
    true,
    true,
};

}  // namespace vesperlanthorn::tool

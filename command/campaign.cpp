// `vesperlanthorn campaign`: the options, the worker pool and the report.
#include "command/campaign.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "command/arguments.h"
#include "command/subcommands.h"
#include "harness/default_scenario.h"
#include "harness/error.h"
#include "harness/output_file.h"
#include "harness/progress.h"
#include "harness/scenario.h"
#include "harness/workers.h"

namespace vesperlanthorn::tool {

void campaignCommand(const CampaignOptions& options) {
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
    const CampaignPlan plan(std::move(steps), std::move(script), options.faultsPerStep);

    std::unique_ptr<OutputFile> report;
    if (options.output) {
        report = std::make_unique<OutputFile>(*options.output);
        report->write(campaignReportHeader() + "\n");
    }
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), options.runs));
    CampaignTotals totals;
    {
        WorkerPool<RunResult> pool(
            jobs, options.runs,
            [&](std::uint64_t r) { return plan.run(r, runSeed(options.seed, r)); }, "campaign",
            "run");
        Progress progress("runs", options.runs);
        for (std::uint64_t r = 0; r < options.runs; ++r) {
            const RunResult result = pool.next(r);
            totals.add(result);
            if (report) report->write(campaignReportRow(result) + "\n");
            progress.updateNow(r + 1);
        }
        if (!pool.finish()) throw ToolError("campaign: a worker process failed", exitFailure);
    }
    if (report) report->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printCampaignSummary(report && report->toStdout() ? stderr : stdout, options,
                         source->describe(), plan.stepCount(), jobs, totals, seconds);
}

namespace {

void campaignMain(const std::vector<std::string>& args) {
    CampaignOptions o;
    o.jobs = defaultJobs();
    bool runsGiven = false;
    parseArguments(
        args,
        {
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
        },
        o.scenario);
    if (!runsGiven || o.runs == 0) usageError("campaign needs --runs N with N at least 1");
    campaignCommand(o);
}

}  // namespace

const Subcommand campaignSubcommand{
    "campaign",
    R"(  vesperlanthorn campaign [SCENARIO.csv] --runs N [--seed S] [--faults K]
                     [--jobs J] [-o REPORT.csv] [--fault-script FILE]
)",
    R"(  Runs the scenario N times from the same start state (the stores as at
  load), each run with faults, and compares every run bit for bit with the
  fault-free golden run (the scenario with in7 forced to 0; two NaNs count
  as the same value). Run r seeds rand with a mix of S and r, so results
  do not depend on --jobs. Prints a
  summary: faults, share of runs and outputs masked at the outputs, NaN
  outputs, latent corruption by store.

  --runs N            number of runs (required).
  --seed S            campaign seed, 0 to 2^64-1 (default 1).
  --faults K          inject K faults in every step (in7 = 1, in8 = K),
                      instead of what the scenario's in7/in8 ask.
  --jobs J            worker processes (default: the number of cores).
  -o REPORT.csv       one row per run, in run order ("-": standard output).
  --fault-script FILE the same targeted faults in every run.
)",
    campaignMain,
};

}  // namespace vesperlanthorn::tool

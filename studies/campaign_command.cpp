// `vesperlanthorn campaign`: the options, the scenario and the plan; the study
// layer runs it.
#include "studies/campaign_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "formats/arguments.h"
#include "processes/process_options.h"
#include "studies/shard_options.h"
#include "studies/study_registry.h"
#include "formats/csv.h"
#include "simulation/default_scenario.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "simulation/scenario.h"
#include "studies/conduct.h"

namespace vesperlanthorn::studies {

using formats::Option;
using formats::ToolError;
using formats::declaredOptions;
using formats::examplesOption;
using formats::faultScriptOption;
using formats::outputOption;
using formats::parseArguments;
using formats::parseDouble;
using formats::quoted;
using formats::runsOption;
using formats::seedOption;
using formats::splitFields;
using formats::uint32Option;
using formats::usageError;
using processes::defaultJobs;
using processes::jobsOption;
using processes::progressOptions;
using simulation::CsvScenarioReader;
using simulation::DefaultScenario;
using simulation::FaultScript;
using simulation::ScenarioSource;
using simulation::StepPorts;
using simulation::expectedFaultTime;
using simulation::largeFaultCount;

// Reads the whole scenario into memory, loads the fault script if one was given, builds the plan
// from both and passes it to conductCampaign, which picks how the runs are carried out. The shard
// request goes through unread.
void campaignCommand(const CampaignOptions& options, const ShardRequest* shard) {
    // Zero runs are refused here as well as in parseCampaignOptions, so options filled in without
    // the parser are held to the same rule.
    if (options.runs == 0) throw ToolError("campaign: --runs N is required (N at least 1)");
    // The clock starts before the scenario is read, so the reported seconds include loading and
    // building the plan, not just the runs.
    const auto start = std::chrono::steady_clock::now();
    // Kept until the end of the function, because describe() is asked for the scenario's name
    // after its last step has been read.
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
    // Only a count given with --faults is checked; faults asked for by the scenario's own in7/in8
    // pass without this warning. The product is formed in 64 bits: 3,000,000,000 faults in 2 steps
    // are 6,000,000,000 per run, more than 32 bits hold.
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
    // Steps and script are moved into the plan, so neither may be read after this line; the
    // warning above needs steps.size() and has to come first.
    const CampaignPlan plan(std::move(steps), std::move(script), options.faultsPerStep,
                            options.tolerance);
    conductCampaign(commandStudies(), options, plan, source->describe(), shard, start);
}

namespace {

// --tolerance ABS[,REL]: two finite, non-negative doubles.
Tolerance toleranceOption(const std::string& text) {
    // One slot more than the option allows, so that a third field shows up in the count instead of
    // passing unnoticed.
    std::string_view fields[3];
    const std::size_t count = splitFields(text, fields, 3);
    Tolerance t;
    // Pairs field 0 with the absolute bound and field 1 with the relative one: "1e-6,1e-9" sets
    // both, while "1e-6" leaves the relative bound at its default.
    double* bounds[2] = {&t.absolute, &t.relative};
    for (std::size_t i = 0; i < count && i < 2; ++i) {
        const std::optional<double> v = parseDouble(fields[i]);
        // The test for an empty result comes first because the other two read *v. NaN and infinity
        // fail isfinite; "-0" passes, as it is not below 0.
        if (!v || !std::isfinite(*v) || *v < 0.0) {
            usageError("--tolerance: expected ABS or ABS,REL, finite numbers not below 0, found " +
                       quoted(text));
        }
        *bounds[i] = *v;
    }
    // Reached only if the first two fields were good: "1,2,3" is refused here, "1,x,3" already in
    // the loop.
    if (count > 2) usageError("--tolerance: expected ABS or ABS,REL, found " + quoted(text));
    return t;
}

// What the command line sets: the campaign's options and how it is run.
struct CampaignArgs {
    // The option table writes into this struct while the arguments are parsed; shard and
    // checkpoint stay apart from the options until requestShard takes them.
    CampaignOptions o;
    std::optional<Shard> shard;
    std::optional<Checkpoint> checkpoint;
};

// Builds the table of options whose apply functions write into the given struct. That struct must
// outlive the returned vector and must not move in the meantime.
std::vector<Option> campaignOptions(CampaignArgs& a) {
    // The lambdas capture this reference by reference, which binds them to a.o itself and not to
    // the local name, so they stay valid after the function returns.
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

// Parses into a local struct, checks the run count, then lets requestShard work out the shard
// request and the provenance. Only the options are returned; the request goes out through the
// pointer.
CampaignOptions parseCampaignOptions(const std::vector<std::string>& args,
                                     std::optional<ShardRequest>* request) {
    CampaignArgs a;
    // Set before parsing, so that a --jobs on the command line replaces it.
    a.o.jobs = defaultJobs();
    const std::vector<Option> options = campaignOptions(a);
    parseArguments(args, options, a.o.scenario);
    if (a.o.runs == 0) usageError("campaign needs --runs N with N at least 1");
    // Comes after parsing because it needs the final shard, checkpoint and examples settings. The
    // braces name the two input files a campaign can have, the scenario and the fault script.
    a.o.provenance = requestShard(request, "campaign", a.shard, a.checkpoint, a.o.examples.has_value(), args, options,
                 {a.o.scenario, a.o.faultScript});
    return a.o;
}

// Uses the same table function as the parser, so the declared options and the accepted ones cannot
// drift apart.
std::vector<Option> declaredCampaignOptions() { return declaredOptions<CampaignArgs, campaignOptions>(); }

}  // namespace vesperlanthorn::studies

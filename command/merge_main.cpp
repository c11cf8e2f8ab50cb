// `vesperlanthorn merge`, and the studies the command and the Python module
// merge, shard and check by name: each study's options parsed as its
// subcommand parses them, then handed to the study layer.
#include "command/study_registry.h"

#include "command/arguments.h"
#include "command/campaign.h"
#include "command/subcommands.h"
#include "command/sweep.h"
#include "command/upset.h"
#include "harness/csv.h"
#include "harness/error.h"
#include "harness/number_format.h"
#include "studies/merge.h"

namespace vesperlanthorn::tool {
namespace {

// The study's options as its command parses them from the first part's
// arguments; what they lack or hold wrongly is the part's fault.
template <typename Parse>
auto studyOptions(const PartReader& part, Parse parse) {
    try {
        return parse(part.header().arguments, nullptr);
    } catch (const ToolError& e) {
        throw ToolError(part.name() + ": the part's arguments: " + e.what());
    }
}

// A shard of the study with `args` run in this process, its part as text
// (no forked workers: a Dask worker process runs one shard at a time).
template <typename Options, typename Run>
std::string shardText(Options (*parse)(const std::vector<std::string>&, std::optional<ShardRequest>*),
                      Run run, const std::vector<std::string>& args, Shard shard) {
    std::vector<std::string> all = args;
    all.push_back("--shard=" + std::to_string(shard.index) + "/" + std::to_string(shard.count));
    std::optional<ShardRequest> request;
    std::string text;
    const Options o = parse(all, &request);
    request->partText = &text;
    run(o, &*request);
    return text;
}

// As a shard checks them: also the input files, and no --examples.
template <typename Options>
void checkArguments(Options (*parse)(const std::vector<std::string>&, std::optional<ShardRequest>*),
                    const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.emplace_back("--shard=1/1");
    std::optional<ShardRequest> request;
    parse(all, &request);
}

const Study campaignStudy{
    "campaign",
    [](const std::vector<std::string>& args) { checkArguments(parseCampaignOptions, args); },
    [](const std::vector<std::string>& args, Shard shard) {
        return shardText(parseCampaignOptions, campaignCommand, args, shard);
    },
    [](std::vector<std::unique_ptr<PartReader>>& parts, const MergeTarget& target) {
        mergeCampaignParts(parts, studyOptions(*parts.front(), parseCampaignOptions), target);
    },
};

const Study sweepStudy{
    "sweep",
    [](const std::vector<std::string>& args) { checkArguments(parseSweepOptions, args); },
    [](const std::vector<std::string>& args, Shard shard) {
        return shardText(parseSweepOptions, sweepCommand, args, shard);
    },
    [](std::vector<std::unique_ptr<PartReader>>& parts, const MergeTarget& target) {
        mergeSweepParts(parts, studyOptions(*parts.front(), parseSweepOptions), target);
    },
};

const Study upsetStudy{
    "upset",
    [](const std::vector<std::string>& args) { checkArguments(parseUpsetOptions, args); },
    [](const std::vector<std::string>& args, Shard shard) {
        return shardText(parseUpsetOptions, upsetCommand, args, shard);
    },
    [](std::vector<std::unique_ptr<PartReader>>& parts, const MergeTarget& target) {
        UpsetOptions o = studyOptions(*parts.front(), parseUpsetOptions);
        const PartReader& first = *parts.front();
        o.provenance.law = lawFromFacts(first);
        if (o.fly) {
            const std::optional<double> period = parseDouble(partFact(first, "control_period"));
            if (!period || !(*period > 0.0)) throw ToolError(first.name() + ": the fact control_period is not a period");
            settleUpsetRates(o, period);
        }
        mergeUpsetParts(parts, std::move(o), target);
    },
};

const StudyRegistry registry{&campaignStudy, &sweepStudy, &upsetStudy};

const Study& shardedStudy(const std::string& command) {
    const Study* study = registry.find(command);
    if (study == nullptr) {
        throw ToolError("no sharded study " + quoted(command) + " (" + registry.names() + ")");
    }
    return *study;
}

struct MergeArgs {
    std::optional<std::string> output;
};

std::vector<Option> mergeOptions(MergeArgs& a) {
    return {outputOption(a.output, "REPORT.csv", "the report (\"-\": standard output).")};
}

int mergeMain(const std::vector<std::string>& args) {
    MergeArgs a;
    std::vector<std::string> paths;
    parseArguments(args, mergeOptions(a), paths);
    const std::optional<std::string>& output = a.output;
    if (paths.empty()) usageError("merge needs the parts: merge PART... [-o REPORT.csv]");
    std::vector<std::unique_ptr<PartReader>> parts;
    for (const std::string& path : paths) {
        if (path == "-") usageError("merge reads its parts from files, not standard input");
        parts.push_back(std::make_unique<PartReader>(openInputFile(path, "part"), path));
    }
    mergeIntoReport(registry, std::move(parts), output);
    return 0;
}

}  // namespace

const StudyRegistry& commandStudies() { return registry; }

std::string shardPartText(const std::string& command, const std::vector<std::string>& args,
                          Shard shard) {
    return shardedStudy(command).shardText(args, shard);
}

void checkStudyArguments(const std::string& command, const std::vector<std::string>& args) {
    shardedStudy(command).checkArguments(args);
}

const Subcommand mergeSubcommand{
    "merge",
    "PART...",
    R"(  Joins the parts that campaign, sweep or upset wrote with --shard I/N
  into the report one unsharded run would have written, byte for byte, and
  prints that run's summary (its worker count and time are the parts'
  together). Refuses, with nothing written, parts that do not fit: of
  different commands, options, seeds or input files (each part carries a
  digest of them), split into a different number of shards, a shard missing
  or given twice, a part cut short, changed after it was written (each part
  carries a SHA-256 seal of its lines) or whose rows are not what its own
  header says, and parts written by another version of vesperlanthorn
  (parts are transient: run the shards again with this one).
)",
    declaredOptions<MergeArgs, mergeOptions>,
    mergeMain,
};

}  // namespace vesperlanthorn::tool

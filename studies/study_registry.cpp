// The studies the command and the Python module merge, shard and check by
// name: each study's options parsed as its subcommand parses them, then
// handed to the study layer.
#include "studies/study_registry.h"

#include "formats/error.h"
#include "formats/number_format.h"
#include "studies/campaign_command.h"
#include "studies/merge.h"
#include "studies/sweep_command.h"
#include "studies/upset_command.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::parseDouble;
using formats::quoted;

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
        if (o.census) {
            mergeCensusParts(parts, std::move(o), target);
            return;
        }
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

}  // namespace

const StudyRegistry& commandStudies() { return registry; }

std::string shardPartText(const std::string& command, const std::vector<std::string>& args,
                          Shard shard) {
    return shardedStudy(command).shardText(args, shard);
}

void checkStudyArguments(const std::string& command, const std::vector<std::string>& args) {
    shardedStudy(command).checkArguments(args);
}

}  // namespace vesperlanthorn::studies

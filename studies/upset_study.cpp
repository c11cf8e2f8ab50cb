// The upset study run as its options ask: whole, with its report,
// reproducers and summary; one shard into a part; or in slices kept in a
// directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "flight/controller.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "processes/workers.h"
#include "studies/checkpoint.h"
#include "studies/conduct.h"
#include "studies/part_rows.h"
#include "studies/provenance.h"
#include "studies/summaries.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using formats::ToolError;
using formats::formatDouble;
using formats::parseDouble;
using processes::workerSpeedUp;

namespace {

// An existing directory is no error for create_directories, and missing parents are made too. A
// failure becomes a ToolError that names the --examples option.
void makeDirectory(const std::string& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        throw ToolError("--examples: cannot create the directory " + formats::quoted(directory) + ": " +
                        ec.message());
    }
}


// One shard of the (rate, run) items: the totals of its runs in a part, for merge.
void upsetShard(const UpsetOptions& options, UpsetPlan& plan, const std::string& what,
                const ShardRequest& request, std::chrono::steady_clock::time_point start) {
    // Items are numbered over all (rate, run) pairs: 3 rates of 1000 runs make 3000 items.
    // conductUpsetStudy computes the same product for its slices, and both must agree or the shard
    // ranges would not cover the study.
    const std::uint64_t items = options.settings.rates.size() * options.settings.runs;
    const ItemRange range = shardRange(items, request.shard);
    // A slice run in-process takes one worker. Otherwise the jobs asked for are held between 1 and
    // the size of the range: 8 jobs over 3 items give 3. The inner max keeps the upper bound at 1
    // for an empty range, since clamp needs its low bound not above its high one.
    const unsigned jobs = static_cast<unsigned>(std::clamp<std::uint64_t>(
        request.inProcess() ? 1u : options.jobs, 1u, std::max<std::uint64_t>(range.size(), 1u)));
    PartWriter part(request, options.output);
    const UpsetResult result = runUpsetStudy(plan, jobs, range);
    const UpsetFacts facts = plan.facts();
    // The facts are strings keyed by name. Those that can be missing need a rule of their own:
    // control_period becomes "-", while the law and the time shares below are left out entirely.
    PartHeader header{request.command, request.digest, request.shard, range, items, jobs,
                           {}, request.arguments,
                           {{"what", what},
                            {"steps", std::to_string(facts.steps())},
                            {"noise_seed", std::to_string(facts.noiseSeed())},
                            {"block_doubles", spaceFact(facts.space(Implementation::tmr))},
                            {"single_copy_doubles", spaceFact(facts.space(Implementation::singleCopy))},
                            // closed loop: the mission's, which merge does not read
                            {"control_period", facts.settings().controlPeriod
                                                   ? formatDouble(*facts.settings().controlPeriod)
                                                   : std::string("-")}},
                      {}};
    // Written in the form that lawFromFacts parses, so the two must change together.
    if (options.provenance.law) addLawFacts(header.facts, *options.provenance.law);
    // The region's time share, measured by the fault-free flights: merge does not fly them.
    if (facts.settings().saaShare) {
        header.facts["block_time_inside"] = formatDouble(facts.timeInside(Implementation::tmr));
        header.facts["single_copy_time_inside"] = formatDouble(facts.timeInside(Implementation::singleCopy));
    }
    part.header(header);
    part.row(upsetPartHeader());
    // One row per rate and implementation, in that order. There is no test for a scrubbed form
    // here, so its row is written even when the plan does not scrub and the row count depends only
    // on the rates.
    for (std::size_t q = 0; q < result.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) part.row(upsetPartRow(q, i, result[q][i]));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    part.finish(seconds);
    // Slices stay quiet when they run in-process or when the request is silent; a shard run on its
    // own reports itself.
    if (!request.inProcess() && !request.silent) printShardLine("upset", request.shard, range, items, "item", jobs, seconds, part.where());
}

}  // namespace

// Picks one of three paths. A checkpoint request is also a shard request, so it is tested first; a
// plain shard writes only its part; without a shard the whole study runs here and writes report,
// examples and summary. Only this last path prints the summary.
void conductUpsetStudy(const StudyRegistry& studies, const UpsetOptions& options, UpsetPlan& plan,
                       const std::string& what, const ShardRequest* shard,
                       std::chrono::steady_clock::time_point start) {
    if (shard && shard->checkpoint) {
        const std::uint64_t items = options.settings.rates.size() * options.settings.runs;
        const unsigned jobs =
            static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), items));
        runCheckpointed(
            studies, *shard, items, jobs, options.output,
            [&](const ShardRequest& slice, const std::string& part) {
                // Each slice works on its own copy of the options, because the output is replaced
                // by the slice's part and the caller's options must keep the final one.
                UpsetOptions o = options;
                o.output = part;
                // Each slice is timed from its own beginning; the study's start goes to
                // runCheckpointed for the total.
                upsetShard(o, plan, what, slice, std::chrono::steady_clock::now());
            },
            start);
        return;
    }
    if (shard) {
        upsetShard(options, plan, what, *shard, start);
        return;
    }
    std::unique_ptr<OutputFile> report;
    // Without an output the pointer stays null, and each later use of the report tests it first.
    if (options.output) report = std::make_unique<OutputFile>(*options.output);

    const std::uint64_t items = options.settings.rates.size() * options.settings.runs;
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), items));
    const UpsetResult result = runUpsetStudy(plan, jobs);

    if (report) {
        const LineSink put = [&](std::string_view line) { report->write(line); };
        writeProvenance(put, options.provenance, options.settings.seed);
        writeUpsetReport(put, plan.facts(), result);
    }
    std::vector<WrittenExample> examples;
    if (options.examples) {
        makeDirectory(*options.examples);
        for (std::size_t q = 0; q < result.size(); ++q) {
            // A law's single form flies with fly as well; the block's single copy does not.
            for (const Implementation impl :
                 {Implementation::tmr, Implementation::tmrScrubbed, Implementation::singleCopy}) {
                if (impl == Implementation::tmrScrubbed && !plan.scrubbed()) continue;
                // The single form has examples only when a law flies.
                if (impl == Implementation::singleCopy && !plan.fliesLaw()) continue;
                const UpsetTotals& t = result[q][static_cast<std::size_t>(impl)];
                // Only the first exampleCount entries of examples are read.
                for (std::size_t e = 0; e < t.exampleCount; ++e) {
                    examples.push_back(WrittenExample{
                        q, impl, t.examples[e],
                        writeUpsetExample(*options.examples, plan, q, t.examples[e], impl)});
                }
            }
        }
    }
    // Committed after the examples are written, so an exception from makeDirectory or from writing
    // an example leaves the report uncommitted.
    if (report) report->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // When the report itself goes to standard output, the summary moves to standard error so that
    // the two do not mix in one stream.
    printUpsetSummary(report && report->toStdout() ? stderr : stdout, options, what, plan.facts(),
                      result, examples, jobs, seconds, workerSpeedUp(jobs, seconds));
}

// Returns nothing for the block, which is how the rest of the study tells a law from it. The
// plugin's file is hashed when this is called, so the digest describes the file as it is at that
// moment.
std::optional<LawProvenance> lawProvenance(const flight::Controller& law) {
    if (law.isBlock()) return std::nullopt;
    LawProvenance p;
    p.name = law.name();
    if (law.plugin()) p.plugin = InputDigest{law.plugin()->path, fileSha256(law.plugin()->path)};
    p.parameters = law.parameters();
    return p;
}

void addLawFacts(std::map<std::string, std::string>& facts, const LawProvenance& law) {
    facts["law"] = law.name;
    // The digest comes first because it holds no space: the first space then ends it, even if the
    // path has spaces of its own.
    if (law.plugin) facts["law_plugin"] = law.plugin->sha256 + " " + law.plugin->name;
    for (std::size_t k = 0; k < law.parameters.size(); ++k) {
        char key[48];
        // Numbered so that the facts' order is the law's.
        std::snprintf(key, sizeof key, "law_parameter_%04zu", k);
        // Value before key for the same reason as the plugin's digest. The padded number puts 0002
        // before 0010 in the map, where bare digits would sort 10 before 2.
        facts[key] = formatDouble(law.parameters[k].second) + " " + law.parameters[k].first;
    }
}

// The reverse of addLawFacts. A part without the fact "law" gives nullopt; a malformed plugin or
// parameter fact throws, naming where it stands in the part.
std::optional<LawProvenance> lawFromFacts(const PartReader& part) {
    const std::map<std::string, std::string>& facts = part.header().facts;
    const auto name = facts.find("law");
    if (name == facts.end()) return std::nullopt;
    LawProvenance law;
    law.name = name->second;
    const auto plugin = facts.find("law_plugin");
    if (plugin != facts.end()) {
        const std::size_t gap = plugin->second.find(' ');
        // A SHA-256 digest is 64 hex digits, so the first space must be at index 64. A missing
        // space gives npos, which fails the same test.
        if (gap != 64) throw ToolError(part.factWhere("law_plugin") + ": the fact law_plugin is not SHA256 PATH");
        law.plugin = InputDigest{plugin->second.substr(gap + 1), plugin->second.substr(0, gap)};
    }
    // The map is sorted, so all keys with this prefix are neighbours: lower_bound finds the first
    // and the loop stops at the first key without it.
    for (auto it = facts.lower_bound("law_parameter_"); it != facts.end() && it->first.starts_with("law_parameter_");
         ++it) {
        const std::size_t gap = it->second.find(' ');
        // Without a space there is no value to parse, and nullopt leads to the same error as text
        // that is not a number.
        const std::optional<double> value =
            gap == std::string::npos ? std::nullopt : parseDouble(std::string_view(it->second).substr(0, gap));
        if (!value) throw ToolError(part.factWhere(it->first) + ": the fact " + it->first + " is not VALUE KEY");
        law.parameters.emplace_back(it->second.substr(gap + 1), *value);
    }
    return law;
}

}  // namespace vesperlanthorn::studies

// `vesperlanthorn merge`: parts joined with the engines' own add and merge,
// then the report and the summary written by the commands' own code.
#include "command/merge.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "command/campaign.h"
#include "command/subcommands.h"
#include "command/sweep.h"
#include "command/upset.h"
#include "harness/csv.h"
#include "harness/error.h"
#include "harness/number_format.h"
#include "harness/output_file.h"
#include "studies/part_rows.h"

namespace vesperlanthorn::tool {
namespace {

// A merged summary has no speed-up line: the parts' workers ran elsewhere
// (each part's own summary gives theirs).
const std::string noSpeedUp;

struct Together {
    unsigned jobs = 0;
    double seconds = 0.0;
};

// The workers: those of each process that ran parts (a Dask worker runs
// many shards one after another), added up; the time: the parts' added up.
Together together(const std::vector<std::unique_ptr<PartReader>>& parts) {
    // Takes a worker count per process as the largest any of its parts recorded, then sums over
    // processes. If one process ran three shards with 8 workers each, it adds 8, not 24, while the
    // seconds of all three shards are summed.
    Together t;
    std::map<std::string, unsigned> byProcess;
    for (const auto& p : parts) {
        // A part that records no process is keyed by its own name, so it counts as a process of
        // its own.
        unsigned& jobs = byProcess[p->header().process.empty() ? p->name() : p->header().process];
        jobs = std::max(jobs, p->header().jobs);
        t.seconds += p->seconds();
    }
    for (const auto& [process, jobs] : byProcess) t.jobs += jobs;
    return t;
}

// Reads a fact that the part stores as text. Anything parseUint64 does not accept is an input
// error naming the part and the key.
std::uint64_t factNumber(const PartReader& part, const std::string& key) {
    const std::optional<std::uint64_t> v = parseUint64(partFact(part, key));
    if (!v) throw ToolError(part.name() + ": the fact " + key + " is not a whole number");
    return *v;
}

// Campaign rows are passed to the report as they stand and parsed only for the checks and the
// totals, so the report keeps the exact text the shards wrote. One pass suffices, because no row
// depends on another part.
void mergeCampaign(std::vector<std::unique_ptr<PartReader>>& parts, const LineSink* report,
                   const std::optional<std::string>& reportName, std::FILE* summary) {
    // The study's options are rebuilt from the arguments the first part recorded. The null request
    // means that no shard is asked for here.
    CampaignOptions o = parseCampaignOptions(parts.front()->header().arguments, nullptr);
    o.output = reportName;
    if (parts.front()->payloadHeader() != campaignReportHeader()) {
        throw ToolError(parts.front()->name() + ": the rows are not a campaign report's");
    }
    if (report) (*report)(campaignReportHeader() + "\n");
    CampaignTotals totals;
    // Runs on across all the parts instead of restarting in each: if the first part ends with run
    // 49, the second must begin with run 50. This catches a gap, a repeated run or a wrong order.
    std::uint64_t expected = 0;
    for (const auto& part : parts) {
        part->rewind();
        std::string_view row;
        std::string where;
        while (part->next(row, where)) {
            const RunResult r = parseCampaignRow(row, where);
            // By the time this throws, earlier rows may already have gone to the sink. The caller
            // has to discard them, as mergeMain does by never reaching commit().
            if (r.run != expected) {
                throw ToolError(where + ": run " + std::to_string(r.run) + " where run " +
                                std::to_string(expected) + " belongs");
            }
            ++expected;
            totals.add(r);
            if (report) (*report)(std::string(row) + "\n");
        }
    }
    const Together t = together(parts);
    printCampaignSummary(summary, o, partFact(*parts.front(), "what"), factNumber(*parts.front(), "steps"),
                         t.jobs, totals, {}, t.seconds, noSpeedUp);
    warnIfNothingInjected(summary, totals);
}

// The rows of every part in shard order, each part one row per cell of the
// study (a (mode, write) or a (rate, implementation)), in order.
template <typename Take>
void forEachCell(std::vector<std::unique_ptr<PartReader>>& parts, std::size_t cells, Take&& take) {
    // Each part covers the whole grid of cells, so the same cell number comes up once per part,
    // and `take` has to merge into what earlier parts left there. The cell number restarts at 0
    // with every part.
    for (const auto& part : parts) {
        part->rewind();
        std::string_view row;
        std::string where;
        std::size_t at = 0;
        while (part->next(row, where)) {
            // Tested before `take` is called, so that the callbacks can index their results by
            // cell without a bounds check of their own.
            if (at == cells) throw ToolError(where + ": more rows than the study has");
            take(at++, row, where);
        }
        if (at != cells) {
            throw ToolError(part->name() + ": " + std::to_string(at) + " rows, not the study's " +
                            std::to_string(cells));
        }
    }
}

// Every shard holds partial totals for every (mode, write), so unlike a campaign no report row can
// be written until all parts have been read.
void mergeSweep(std::vector<std::unique_ptr<PartReader>>& parts, const LineSink* report,
                const std::optional<std::string>& reportName, std::FILE* summary) {
    SweepOptions o = parseSweepOptions(parts.front()->header().arguments, nullptr);
    o.output = reportName;
    // The list of writes has to be rebuilt from the same options as in the shards, since its
    // length and order give each cell number its meaning.
    const std::vector<SweepWrite> writes = sweepWrites(o.flipBits);
    const std::uint64_t caseCount = factNumber(*parts.front(), "cases");
    // Only the first leaking cases are read: they come with the rows.
    std::vector<SweepCase> cases(caseCount);
    SweepResult result(o.modes.size(), std::vector<SiteTotals>(writes.size()));
    forEachCell(parts, o.modes.size() * writes.size(), [&](std::size_t cell, std::string_view row,
                                                           const std::string& where) {
        const SweepPartRow p = parseSweepPartRow(row, where);
        // Cells count through the writes of one mode before the next mode. With 10 writes, cell 23
        // must hold mode 2, write 3.
        if (p.mode != cell / writes.size() || p.write != cell % writes.size()) {
            throw ToolError(where + ": not the row of the mode and write expected here");
        }
        // The index comes from the file and is used to address `cases` just below, so it is
        // bounded first. A negative value means that the row has no leaking case and passes.
        if (p.totals.firstCase >= static_cast<std::int64_t>(caseCount)) {
            throw ToolError(where + ": the first leaking case is past the cases");
        }
        // Stored under its number in the whole study. Entries that no row names stay
        // default-constructed.
        if (p.totals.firstCase >= 0) cases[static_cast<std::size_t>(p.totals.firstCase)] = p.firstCase;
        result[p.mode][p.write].merge(p.totals);
    });
    if (report) writeSweepReport(*report, o, result, cases);
    const Together t = together(parts);
    printSweepSummary(summary, o, cases, factNumber(*parts.front(), "random_cases"), result, t.jobs,
                      t.seconds, noSpeedUp);
}

upsets::UpsetSpace spaceOf(const PartReader& part, const std::string& key) {
    upsets::UpsetSpace space;
    // One slot more than there are stores, which leaves room to notice a surplus field instead of
    // taking an overlong list for a complete one.
    std::string_view f[storeCount + 1];
    if (splitFields(partFact(part, key), f, storeCount + 1) != storeCount) {
        throw ToolError(part.name() + ": the fact " + key + " is not one count per store");
    }
    for (std::size_t s = 0; s < storeCount; ++s) {
        const UintParse n = parseUint32(f[s]);
        if (n.problem != UintProblem::none) throw ToolError(part.name() + ": the fact " + key + " is not counts");
        space.doubles[s] = n.value;
    }
    return space;
}

// Like the sweep, adds up partial totals per cell and writes the report at the end. The step
// count, noise seed and store sizes come from the first part's facts, so nothing is simulated
// again.
void mergeUpset(std::vector<std::unique_ptr<PartReader>>& parts, const LineSink* report,
                const std::optional<std::string>& reportName, std::FILE* summary) {
    UpsetOptions o = parseUpsetOptions(parts.front()->header().arguments, nullptr);
    o.output = reportName;
    const PartReader& first = *parts.front();
    // In the closed loop the control period comes from the recorded fact. The rates have to be
    // settled with it before the facts and the result below are built, as both are made from
    // `o.settings`.
    if (o.fly) {
        const std::optional<double> period = parseDouble(partFact(first, "control_period"));
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // periods.
        if (!period || !(*period > 0.0)) throw ToolError(first.name() + ": the fact control_period is not a period");
        settleUpsetRates(o, period);
    }
    const UpsetFacts facts(o.settings, factNumber(first, "steps"), o.fly, factNumber(first, "noise_seed"),
                           spaceOf(first, "block_doubles"), spaceOf(first, "single_copy_doubles"));
    UpsetResult result(o.settings.rates.size());
    for (auto& perRate : result) {
        // Rows are accepted only with this same step count, so the empty totals they are merged
        // into start out with it too.
        for (UpsetTotals& t : perRate) t.steps = facts.steps();
    }
    forEachCell(parts, result.size() * implementationCount, [&](std::size_t cell, std::string_view row,
                                                                const std::string& where) {
        const UpsetPartRow p = parseUpsetPartRow(row, where);
        // Cells count through the implementations of one rate before the next rate. With two
        // implementations, cell 5 must hold rate 2, implementation 1.
        if (p.rate != cell / implementationCount || p.implementation != cell % implementationCount ||
            p.totals.steps != facts.steps()) {
            throw ToolError(where + ": not the row of the rate and implementation expected here");
        }
        result[p.rate][p.implementation].merge(p.totals);
    });
    if (report) writeUpsetReport(*report, facts, result);
    const Together t = together(parts);
    printUpsetSummary(summary, o, partFact(first, "what"), facts, result, {}, t.jobs, t.seconds,
                      noSpeedUp);
}

// Opens all the parts before creating the output, merges into the uncommitted report and a summary
// held in memory, then commits the one and prints the other. Without -o only the summary is
// produced.
int mergeMain(const std::vector<std::string>& args) {
    std::optional<std::string> output;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) usageError("option -o needs a value");
            // The value is consumed here, so it is not taken for a part. If -o is repeated, the
            // last one counts.
            output = fileOption("-o", args[++i]);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            usageError("unknown option '" + args[i] + "'");
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.empty()) usageError("merge needs the parts: merge PART... [-o REPORT.csv]");
    std::vector<std::unique_ptr<PartReader>> parts;
    for (const std::string& path : paths) {
        if (path == "-") usageError("merge reads its parts from files, not standard input");
        parts.push_back(std::make_unique<PartReader>(openInputFile(path, "part"), path));
    }
    std::unique_ptr<OutputFile> report;
    if (output) report = std::make_unique<OutputFile>(*output);
    // Dereferences `report`, which is null without -o. The sink is therefore passed on only when a
    // report exists.
    const LineSink sink = [&](std::string_view line) { report->write(line); };
    // When the report itself goes to standard output, the summary moves to standard error so that
    // the two do not mix.
    std::FILE* out = report && report->toStdout() ? stderr : stdout;
    // The summary waits until the report is in place, as the commands' does.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* held = open_memstream(&text, &size);
    if (held == nullptr) throw ToolError("merge: out of memory", exitFailure);
    try {
        mergeParts(std::move(parts), report ? &sink : nullptr, output, held);
    } catch (...) {
        // The stream must be closed before its buffer is freed, since closing still flushes into
        // it and sets `text`. The buffer belongs to the caller, hence the free() on this path as
        // well.
        std::fclose(held);
        std::free(text);
        throw;
    }
    // `text` and `size` are only dependable after a flush or close, so the copy is made after
    // this.
    std::fclose(held);
    const std::string summary(text, size);
    std::free(text);
    if (report) report->commit();
    std::fputs(summary.c_str(), out);
    return 0;
}

}  // namespace

void mergeParts(std::vector<std::unique_ptr<PartReader>> parts, const LineSink* report,
                const std::optional<std::string>& reportName, std::FILE* summary) {
    // Has to come first: the merges below read options and most facts from the first part alone
    // and apply them to all the others.
    checkPartsFitTogether(parts);
    const std::string& command = parts.front()->header().command;
    if (command == "campaign") {
        mergeCampaign(parts, report, reportName, summary);
    } else if (command == "sweep") {
        mergeSweep(parts, report, reportName, summary);
    } else if (command == "upset") {
        mergeUpset(parts, report, reportName, summary);
    } else {
        throw ToolError(parts.front()->name() + ": a part of an unknown command " + quoted(command));
    }
}

// Runs one shard of a study within this process and returns the text of its part, which
// mergePartTexts can take.
std::string shardPartText(const std::string& command, const std::vector<std::string>& args,
                          Shard shard) {
    std::vector<std::string> all = args;
    // The shard goes in as an ordinary argument, for example --shard=2/8, so the command's own
    // parser builds the request.
    all.push_back("--shard=" + std::to_string(shard.index) + "/" + std::to_string(shard.count));
    std::optional<ShardRequest> request;
    std::string text;
    // Dereferences the request, which is empty until a parser has filled it. It must therefore be
    // called between parsing and running the study.
    auto prepare = [&] {
        request->text = &text;
        request->inProcess = true;
    };
    if (command == "campaign") {
        const CampaignOptions o = parseCampaignOptions(all, &request);
        prepare();
        campaignCommand(o, &*request);
    } else if (command == "sweep") {
        const SweepOptions o = parseSweepOptions(all, &request);
        prepare();
        sweepCommand(o, &*request);
    } else if (command == "upset") {
        const UpsetOptions o = parseUpsetOptions(all, &request);
        prepare();
        upsetCommand(o, &*request);
    } else {
        throw ToolError("no sharded study " + quoted(command) + " (campaign, sweep or upset)");
    }
    return text;
}

void checkStudyArguments(const std::string& command, const std::vector<std::string>& args) {
    // As a shard checks them: also the input files, and no --examples.
    std::vector<std::string> all = args;
    // The one shard of an undivided study, which brings in a shard's checks without leaving any
    // work out. The parsed options are dropped; a problem shows only as an exception.
    all.emplace_back("--shard=1/1");
    std::optional<ShardRequest> request;
    if (command == "campaign") {
        parseCampaignOptions(all, &request);
    } else if (command == "sweep") {
        parseSweepOptions(all, &request);
    } else if (command == "upset") {
        parseUpsetOptions(all, &request);
    } else {
        throw ToolError("no sharded study " + quoted(command) + " (campaign, sweep or upset)");
    }
}

// Merges parts held in memory and returns the report as a string, with the summary going to
// `summary`. If the merge throws, the partly built report is lost with the local string.
std::string mergePartTexts(const std::vector<std::string>& texts, std::FILE* summary) {
    std::vector<std::unique_ptr<PartReader>> parts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // These parts have no path, so messages call them by position, counted from 1.
        parts.push_back(std::make_unique<PartReader>(std::make_unique<std::istringstream>(texts[i]),
                                                     "part " + std::to_string(i + 1)));
    }
    std::string report;
    const LineSink sink = [&](std::string_view line) { report.append(line); };
    mergeParts(std::move(parts), &sink, std::nullopt, summary);
    return report;
}

const Subcommand mergeSubcommand{
    "merge",
    R"(  vesperlanthorn merge PART... [-o REPORT.csv]
)",
    R"(  Joins the parts that campaign, sweep or upset wrote with --shard I/N
  into the report one unsharded run would have written, byte for byte, and
  prints that run's summary (its worker count and time are the parts'
  together). Refuses, with nothing written, parts that do not fit: of
  different commands, options, seeds or input files (each part carries a
  digest of them), split into a different number of shards, a shard missing
  or given twice, or a part cut short.

  -o REPORT.csv       the report ("-": standard output).
)",
    mergeMain,
};

}  // namespace vesperlanthorn::tool

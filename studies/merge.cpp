// Parts joined with the engines' own add and merge, then the report and the
// summary written by the studies' own code.
#include "studies/merge.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "studies/part_rows.h"
#include "studies/provenance.h"
#include "studies/summaries.h"
#include "studies/words.h"
#include "studies/study.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using formats::ToolError;
using formats::UintParse;
using formats::UintProblem;
using formats::exitFailure;
using formats::parseDouble;
using formats::parseUint32;
using formats::parseUint64;
using formats::quoted;
using formats::splitFields;

namespace {

// A merged summary has no speed-up line: the parts' workers ran elsewhere
// (each part's own summary gives theirs).
const std::string noSpeedUp;

// speedUp points at noSpeedUp or into the caller's StudyRun and owns nothing, so a StudyRun must
// outlive the Together made from it.
struct Together {
    unsigned jobs = 0;
    double seconds = 0.0;
    const std::string* speedUp = &noSpeedUp;
};

// The workers: those of each process that ran parts (a Dask worker runs
// many shards one after another), added up; the time: the parts' added up,
// or the wall time of the whole study when the caller measured it.
Together together(const std::vector<std::unique_ptr<PartReader>>& parts,
                  std::optional<double> wallSeconds, const StudyRun* run) {
    Together t;
    // A StudyRun from the caller replaces everything the parts say, and wallSeconds as well.
    if (run) return Together{run->jobs, run->seconds, &run->speedUp};
    std::map<std::string, unsigned> byProcess;
    for (const auto& p : parts) {
        // Parts of one process share its workers, so the largest count stands for them all: three
        // parts from one process with 4 jobs and one part from another with 8 make 12 workers, not
        // 20. A part that names no process counts as a process of its own, under its own name.
        unsigned& jobs = byProcess[p->header().process.empty() ? p->name() : p->header().process];
        jobs = std::max(jobs, p->header().jobs);
        t.seconds += p->seconds();
    }
    for (const auto& [process, jobs] : byProcess) t.jobs += jobs;
    if (wallSeconds) t.seconds = *wallSeconds;
    return t;
}

// Facts are text in the part, so a number is parsed on every call and a bad one is reported at the
// place where the fact stands.
std::uint64_t factNumber(const PartReader& part, const std::string& key) {
    const std::optional<std::uint64_t> v = parseUint64(partFact(part, key));
    if (!v) throw ToolError(part.factWhere(key) + ": the fact " + key + " is not a whole number");
    return *v;
}

// The part's items against what its own arguments make of the study.
void checkTotalItems(const PartReader& part, std::uint64_t expected, const std::string& what) {
    const PartHeader& h = part.header();
    if (h.totalItems != expected) {
        throw ToolError(part.itemsWhere() + ": the part counts " + std::to_string(h.totalItems) +
                        " items of the study, its arguments make " + std::to_string(expected) + " " +
                        what);
    }
}

// Before anything is sized by the study's cells: every part holds one row per
// cell, so no count in a file asks for more memory than its rows fill.
void checkCellRows(const std::vector<std::unique_ptr<PartReader>>& parts, std::uint64_t cells,
                   const std::string& cell) {
    for (const auto& part : parts) {
        if (part->rows() != cells) {
            throw ToolError(part->endWhere() + ": " + std::to_string(part->rows()) + " rows, not the study's " +
                            std::to_string(cells) + " (one per " + cell + ")");
        }
    }
}

// How many of the items [block * size, (block + 1) * size) the slice holds.
std::uint64_t overlap(ItemRange slice, std::uint64_t block, std::uint64_t size) {
    // With blocks of 100 the slice [150, 320) holds 50 items of block 1, 100 of block 2 and 20 of
    // block 3.
    const std::uint64_t begin = block * size;
    const std::uint64_t end = begin + size;
    const std::uint64_t from = std::max(slice.begin, begin);
    const std::uint64_t to = std::min(slice.end, end);
    // Compared before subtracting, as the unsigned difference would wrap around for a slice that
    // misses the block.
    return to > from ? to - from : 0;
}

}  // namespace

// A campaign part's rows are already report rows, so they are copied as they stand and parsed only
// to check and total them. The parts must come in the order of their runs, since the report is
// written while they are read.
void mergeCampaignParts(std::vector<std::unique_ptr<PartReader>>& parts, CampaignOptions o,
                        const MergeTarget& target) {
    o.output = target.reportName;
    // Equal headers are what allows the rows to be copied into the report without rewriting them.
    if (parts.front()->payloadHeader() != campaignReportHeader()) {
        throw ToolError(parts.front()->name() + ": the rows are not a campaign report's");
    }
    checkTotalItems(*parts.front(), o.runs, "runs");
    if (target.report) {
        writeProvenance(*target.report, partsProvenance(o.provenance, parts.front()->header()), o.seed);
        (*target.report)(campaignReportHeader() + "\n");
    }
    CampaignTotals totals;
    std::uint64_t expected = 0;
    for (const auto& part : parts) {
        const ItemRange items = part->header().items;
        // Catches a part whose end line and slice disagree before any of its rows reaches the
        // report.
        if (part->rows() != items.size()) {
            throw ToolError(part->itemsWhere() + ": the part's slice is " +
                            std::to_string(items.size()) + " runs, its end line counts " +
                            std::to_string(part->rows()) + " rows");
        }
        part->rewind();
        std::string_view row;
        std::string where;
        while (part->next(row, where)) {
            const RunResult r = parseCampaignRow(row, where);
            // expected runs on across the parts and is not reset, so a gap, a repeated run or a
            // part out of place stops the merge at the row concerned. After a part with runs 0 to
            // 499, the next must open with run 500.
            if (r.run != expected) {
                throw ToolError(where + ": run " + std::to_string(r.run) + " where run " +
                                std::to_string(expected) + " belongs");
            }
            ++expected;
            totals.add(r);
            // Rows go out before the later ones are checked, so an error can leave the sink with
            // part of a report; mergeIntoReport() therefore commits its file only after the merge
            // has returned.
            if (target.report) (*target.report)(std::string(row) + "\n");
        }
    }
    const Together t = together(parts, target.wallSeconds, target.run);
    printCampaignSummary(target.summary, o, partFact(*parts.front(), "what"), factNumber(*parts.front(), "steps"),
                         t.jobs, totals, {}, t.seconds, *t.speedUp);
    warnIfNothingInjected(target.summary, totals);
}

namespace {

// The rows of every part in shard order, each part one row per cell of the
// study (a (mode, write) or a (rate, implementation)), in order.
template <typename Take>
void forEachCell(std::vector<std::unique_ptr<PartReader>>& parts, std::size_t cells, Take&& take) {
    // Each part carries the whole grid of cells with the counts of its own slice, so the cell
    // number starts again at 0 for every part.
    for (const auto& part : parts) {
        part->rewind();
        std::string_view row;
        std::string where;
        std::size_t at = 0;
        while (part->next(row, where)) {
            // Checked before take(), which uses the cell number as an index into the result
            // tables.
            if (at == cells) throw ToolError(where + ": more rows than the study has");
            take(*part, at++, row, where);
        }
        if (at != cells) {
            throw ToolError(part->name() + ": " + std::to_string(at) + " rows, not the study's " +
                            std::to_string(cells));
        }
    }
}

}  // namespace

// Adds the parts' totals per mode and write. The cases themselves are not rebuilt: their number
// comes from the facts, and the few that the report and the summary spell out come from the rows.
void mergeSweepParts(std::vector<std::unique_ptr<PartReader>>& parts, SweepOptions o,
                     const MergeTarget& target) {
    o.output = target.reportName;
    const PartReader& first = *parts.front();
    // Worked out from the options again; a row's write number is an index into this list, so the
    // order of the list matters.
    const std::vector<SweepWrite> writes = sweepWrites(o.flipBits);
    // A count, never a size: the merge holds only the first leaking cases.
    const std::uint64_t caseCount = factNumber(first, "cases");
    const std::uint64_t random = factNumber(first, "random_cases");
    // Also keeps the casts of caseCount to a signed 64-bit number further down within range.
    if (caseCount > UINT32_MAX || random > caseCount) {
        throw ToolError(first.factWhere(caseCount > UINT32_MAX ? "cases" : "random_cases") +
                        ": " + std::to_string(caseCount) + " cases of which " + std::to_string(random) +
                        " random: not a sweep's (at most 2^32 - 1 cases, the random among them)");
    }
    const std::uint64_t unitsPerMode = sweepUnitsPerMode(caseCount);
    // Ties the case count, which is a fact in the file, to the item count in the header. The
    // slices are measured in units, so the arithmetic per row below holds only when the two agree.
    if (const std::uint64_t units = o.modes.size() * unitsPerMode; units != first.header().totalItems) {
        throw ToolError(first.factWhere("cases") + ": " + counted(caseCount, "case") + " in " +
                        counted(o.modes.size(), "mode") + " are " + counted(units, "unit") + ", the part's items (" +
                        first.itemsWhere() + ") count " + std::to_string(first.header().totalItems));
    }
    checkCellRows(parts, o.modes.size() * writes.size(), "mode and write");
    SweepResult result(o.modes.size(), std::vector<SiteTotals>(writes.size()));
    std::map<std::int64_t, SweepCase> leaking;  // the first leaking cases the rows spell out
    forEachCell(parts, o.modes.size() * writes.size(), [&](const PartReader& part, std::size_t cell,
                                                           std::string_view row, const std::string& where) {
        const SweepPartRow p = parseSweepPartRow(row, where);
        // Cells run through all writes of a mode before the next mode: with 5 writes, cell 12 is
        // mode 2, write 2.
        if (p.mode != cell / writes.size() || p.write != cell % writes.size()) {
            throw ToolError(where + ": not the row of the mode and write expected here");
        }
        // The cases of the mode's units in the part's slice (the last unit may be short).
        const ItemRange items = part.header().items;
        // Units of this mode that lie ahead of the slice; together with held they place the slice
        // within the mode.
        const std::uint64_t before = overlap({0, items.begin}, p.mode, unitsPerMode);
        const std::uint64_t held = overlap(items, p.mode, unitsPerMode);
        // Both ends are cut at caseCount because the last unit may be short. If a unit had 40
        // cases and the study 100, a slice with the last two of a mode's three units would have
        // before = 1 and held = 2, so 100 - 40 = 60 cases.
        const std::uint64_t cases = std::min((before + held) * casesPerUnit, caseCount) -
                                    std::min(before * casesPerUnit, caseCount);
        if (p.totals.cases != cases) {
            throw ToolError(where + ": " + std::to_string(p.totals.cases) + " cases, the part's slice holds " +
                            std::to_string(cases) + " of mode " + std::to_string(o.modes[p.mode]));
        }
        // A negative firstCase means that nothing leaked, so only the upper bound is checked here.
        if (p.totals.firstCase >= static_cast<std::int64_t>(caseCount)) {
            throw ToolError(where + ": the first leaking case is past the cases");
        }
        // Keyed by the study's case number, so a case that leaks in several cells or parts is kept
        // once.
        if (p.totals.firstCase >= 0) leaking[p.totals.firstCase] = p.firstCase;
        result[p.mode][p.write].merge(p.totals);
    });
    // The report and the summary read the first leaking cases only: number
    // them among themselves.
    std::vector<SweepCase> cases;
    // From here firstCase is a place in cases and no longer a case number: first leaks at cases 7
    // and 912 become 0 and 1. Two cells with the same first case get an entry each. This has to
    // wait until all parts are merged, as the merging and the map work with the study's numbers.
    for (auto& perMode : result) {
        for (SiteTotals& t : perMode) {
            if (t.firstCase < 0) continue;
            cases.push_back(leaking.at(t.firstCase));
            t.firstCase = static_cast<std::int64_t>(cases.size() - 1);
        }
    }
    if (target.report) {
        writeProvenance(*target.report, partsProvenance(o.provenance, first.header()), std::nullopt);
        writeSweepReport(*target.report, o, result, cases);
    }
    const Together t = together(parts, target.wallSeconds, target.run);
    printSweepSummary(target.summary, o, caseCount, cases, random, result, t.jobs, t.seconds, *t.speedUp);
}

namespace {

// Reads one count of doubles per store, in the order of the stores; flagBits is left for the
// caller to set.
upsets::UpsetSpace spaceOf(const PartReader& part, const std::string& key) {
    upsets::UpsetSpace space;
    // Room for one field more than there are stores, so that a fact with too many counts is told
    // apart from a complete one.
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

}  // namespace

// Rebuilds the study's facts from the first part, then adds up the totals per rate and
// implementation. Nothing is simulated again: the steps, the noise seed and the sizes of the
// stores all come from the part.
void mergeUpsetParts(std::vector<std::unique_ptr<PartReader>>& parts, UpsetOptions o,
                     const MergeTarget& target) {
    o.output = target.reportName;
    const PartReader& first = *parts.front();
    upsets::UpsetSpace block = spaceOf(first, "block_doubles");
    block.flagBits = upsets::blockSpace().flagBits;  // the block's one flag, in every study
    UpsetFacts facts(o.settings, factNumber(first, "steps"), o.fly, factNumber(first, "noise_seed"),
                           block, spaceOf(first, "single_copy_doubles"));
    // The two shares of time are asked for only when the options set saaShare, so parts of other
    // studies need not carry these facts.
    if (o.settings.saaShare) {
        double inside[2] = {};
        const char* keys[2] = {"block_time_inside", "single_copy_time_inside"};
        for (int k = 0; k < 2; ++k) {
            const std::optional<double> f = parseDouble(partFact(first, keys[k]));
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too.
            if (!f || !(*f >= 0.0 && *f <= 1.0)) {
                throw ToolError(first.name() + ": the fact " + keys[k] + " is not a share of time");
            }
            inside[k] = *f;
        }
        facts.setTimeInside(inside[0], inside[1]);
    }
    const std::uint64_t runs = o.settings.runs;  // per rate; the parse bounds rates times runs
    checkTotalItems(first, o.settings.rates.size() * runs, "(rate, run) items");
    checkCellRows(parts, o.settings.rates.size() * implementationCount, "rate and implementation");
    UpsetResult result(o.settings.rates.size());
    for (auto& perRate : result) {
        // Set before the rows are merged, so a cell that ran nothing still knows the length of a
        // run. Each row has to bring the same number, which is checked below.
        for (UpsetTotals& t : perRate) t.steps = facts.steps();
    }
    forEachCell(parts, result.size() * implementationCount, [&](const PartReader& part, std::size_t cell,
                                                                std::string_view row, const std::string& where) {
        const UpsetPartRow p = parseUpsetPartRow(row, where);
        // Cells run through the implementations of one rate before the next rate, so quotient and
        // remainder give the row's place.
        if (p.rate != cell / implementationCount || p.implementation != cell % implementationCount ||
            p.totals.steps != facts.steps()) {
            throw ToolError(where + ": not the row of the rate and implementation expected here");
        }
        // Without --scrub-every the scrubbed implementation runs nothing.
        const bool runsHere = p.implementation != static_cast<std::size_t>(Implementation::tmrScrubbed) ||
                              facts.scrubbed();
        // Items are numbered rate by rate, and each item counts once for every implementation that
        // runs. With 1000 runs per rate the slice [1500, 2500) holds 500 runs at rate 1, 500 at
        // rate 2 and none elsewhere; a row for such a rate is still there, with 0 runs.
        const std::uint64_t held = runsHere ? overlap(part.header().items, p.rate, runs) : 0;
        if (p.totals.runs != held) {
            throw ToolError(where + ": " + std::to_string(p.totals.runs) + " runs, the part's slice holds " +
                            std::to_string(held) + " at this rate");
        }
        result[p.rate][p.implementation].merge(p.totals);
    });
    if (target.report) {
        writeProvenance(*target.report, partsProvenance(o.provenance, first.header()), o.settings.seed);
        writeUpsetReport(*target.report, facts, result);
    }
    const Together t = together(parts, target.wallSeconds, target.run);
    printUpsetSummary(target.summary, o, partFact(first, "what"), facts, result, {}, t.jobs, t.seconds,
                      *t.speedUp);
}

// Unlike the other studies' parts, a census part holds rows only for its own slice.
// forEachCensusPartRow() walks the items that the slice must contain, and the rows are read in
// step with it.
void mergeCensusParts(std::vector<std::unique_ptr<PartReader>>& parts, UpsetOptions o, const MergeTarget& target) {
    o.output = target.reportName;
    const PartReader& first = *parts.front();
    if (first.payloadHeader() != censusPartHeader()) {
        throw ToolError(first.name() + ": the rows are not a census's");
    }
    const std::uint64_t steps = factNumber(first, "steps");
    // Comes before the segments are laid out, since their layout is computed from the number of
    // steps.
    if (steps == 0 || steps > UINT32_MAX) {
        throw ToolError(first.factWhere("steps") + ": " + std::to_string(steps) + " steps: not a scenario's");
    }
    const std::size_t ks = o.censusKs.size();
    const std::uint64_t runs = o.censusRuns;
    // The items are numbered through the segments one after another, so the end of the last one is
    // the study's item count. A scrub search changes the layout, which is why the options are
    // asked for it here.
    const std::vector<CensusSegment> segments =
        censusSegments(steps, o.settings.scrubEvery, ks, runs, censusScrubSearch(o));
    checkTotalItems(first, segments.back().end(), "census items (doubles and k-upset runs)");
    // The rows each part's slice makes, before any is read.
    for (const auto& part : parts) {
        // A first walk that only counts, over all parts, so a part of the wrong length is refused
        // before the tables for the outcome are made.
        std::uint64_t rows = 0;
        forEachCensusPartRow(segments, ks, runs, part->header().items,
                             [&](std::size_t, bool, std::uint64_t, std::uint64_t) { ++rows; });
        if (part->rows() != rows) {
            throw ToolError(part->endWhere() + ": " + std::to_string(part->rows()) + " rows, its slice makes " +
                            std::to_string(rows));
        }
    }
    CensusOutcome outcome = emptyCensusOutcome(segments, o.censusKs, runs, o.settings.seed);
    for (const auto& part : parts) {
        part->rewind();
        forEachCensusPartRow(segments, ks, runs, part->header().items,
                             [&](std::size_t g, bool isDouble, std::uint64_t item, std::uint64_t held) {
                                 std::string_view row;
                                 std::string where;
                                 // The walk sets the pace and asks for one row per expected item;
                                 // a part that runs out early must not leave the previous row to
                                 // be read again.
                                 if (!part->next(row, where)) throw ToolError(part->name() + ": fewer rows than its slice");
                                 const CensusPartRow p = parseCensusPartRow(row, where, steps);
                                 // A row must match the walk in kind, segment and item. Only rows
                                 // of k-upset runs carry a number of runs to compare with held.
                                 if (p.isDouble != isDouble || p.segment != g || p.item != item ||
                                     (!isDouble && p.runs != held)) {
                                     throw ToolError(where + ": not the row of the census item expected here (" +
                                                     (isDouble ? "d," : "k,") + std::to_string(g) + "," +
                                                     std::to_string(item) +
                                                     (isDouble ? "" : "," + std::to_string(held)) + ")");
                                 }
                                 if (isDouble) {
                                     // The item counts doubles through the whole segment; this
                                     // turns it into the two indices under which the census keeps
                                     // them.
                                     const auto [k, d] = censusDoubleAt(segments[g].facts, item);
                                     // Assigned, not added: a double is a single item and lies in
                                     // one part's slice.
                                     outcome.census[g].doubles[k][d] = p.counts;
                                 } else {
                                     // Added, because the runs of one cell can be spread over
                                     // several parts. The remainder is the place in censusKs: with
                                     // two ks, item 3 goes to [1][1].
                                     outcome.sampled[g].failed[item / ks][item % ks] += p.failed;
                                 }
                             });
    }
    // The sums are taken over the doubles, so they wait until every part has filled in its own.
    for (CensusResult& census : outcome.census) sumCensus(census);
    if (target.report) {
        writeProvenance(*target.report, partsProvenance(o.provenance, first.header()), o.settings.seed);
        (*target.report)(censusReportHeader() + "\n");
        // The report lists the first segment alone; the others reach only the summary, which is
        // given all segments.
        forEachCensusRow(segments.front().facts, outcome.census.front(),
                         [&](const std::string& row) { (*target.report)(row + "\n"); });
    }
    const Together t = together(parts, target.wallSeconds, target.run);
    printCensusSummary(target.summary, o, partFact(first, "what"), segments, outcome, t.jobs, t.seconds, *t.speedUp);
}

// Merges into a report file, or only into a summary when no output is named. The order is merge,
// commit, print, so a failed merge neither commits the report nor prints a summary.
void mergeIntoReport(const StudyRegistry& studies, std::vector<std::unique_ptr<PartReader>> parts,
                     const std::optional<std::string>& output, const StudyRun* run) {
    std::unique_ptr<OutputFile> report;
    if (output) report = std::make_unique<OutputFile>(*output);
    // Uses report without a check, so it is handed on below only when there is a report.
    const LineSink sink = [&](std::string_view line) { report->write(line); };
    // A report on standard output has that stream to itself, and the summary moves to standard
    // error.
    std::FILE* out = report && report->toStdout() ? stderr : stdout;
    // The summary waits until the report is in place, as the commands' does.
    char* text = nullptr;
    std::size_t size = 0;
    // The stream allocates text and sets text and size when it is flushed or closed; the buffer
    // must be released with free().
    std::FILE* held = open_memstream(&text, &size);
    if (held == nullptr) throw ToolError("merge: out of memory", exitFailure);
    try {
        mergeParts(studies, std::move(parts), report ? &sink : nullptr, output, held, std::nullopt, run);
    } catch (...) {
        // Neither the stream nor its buffer has a destructor to release it, so both are released
        // by hand before the error goes on. Closing comes first, because it can still move the
        // buffer.
        std::fclose(held);
        std::free(text);
        throw;
    }
    // Only after closing are text and size final and fit to be read.
    std::fclose(held);
    const std::string summary(text, size);
    std::free(text);
    // Committed before the summary is printed, so that an error here leaves no summary of a report
    // that is not in place.
    if (report) report->commit();
    std::fputs(summary.c_str(), out);
}

void mergeParts(const StudyRegistry& studies, std::vector<std::unique_ptr<PartReader>> parts, const LineSink* report,
                const std::optional<std::string>& reportName, std::FILE* summary,
                std::optional<double> wallSeconds, const StudyRun* run) {
    // Comes first because the merges take their facts and their provenance from the first part and
    // apply them to all.
    checkPartsFitTogether(parts);
    const std::string& command = parts.front()->header().command;
    const Study* study = studies.find(command);
    if (study == nullptr) {
        throw ToolError(parts.front()->name() + ": a part of an unknown command " + quoted(command));
    }
    // The study found by its command picks the merge. The target only points at the sink, the run
    // and the summary stream, which belong to the caller and must last until the merge returns.
    study->merge(parts, MergeTarget{report, reportName, summary, wallSeconds, run});
}

// The same merge for parts held in memory, with the report returned as a string. Nothing is
// written to a file, so an error simply discards what was gathered.
std::string mergePartTexts(const StudyRegistry& studies, const std::vector<std::string>& texts, std::FILE* summary,
                           std::optional<double> wallSeconds) {
    std::vector<std::unique_ptr<PartReader>> parts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each reader owns a stream with a copy of its text. Having no file name, the parts are
        // called "part 1", "part 2" and so on in messages, by their place in texts.
        parts.push_back(std::make_unique<PartReader>(std::make_unique<std::istringstream>(texts[i]),
                                                     "part " + std::to_string(i + 1)));
    }
    std::string report;
    const LineSink sink = [&](std::string_view line) { report.append(line); };
    mergeParts(studies, std::move(parts), &sink, std::nullopt, summary, wallSeconds);
    return report;
}

}  // namespace vesperlanthorn::studies

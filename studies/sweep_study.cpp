// The sweep run as its options ask: whole, with its report, reproducers and
// summary; one shard into a part; or in slices kept in a directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "formats/output_file.h"
#include "processes/workers.h"
#include "studies/checkpoint.h"
#include "studies/conduct.h"
#include "studies/part_rows.h"
#include "studies/provenance.h"
#include "studies/summaries.h"
#include "studies/sweep_examples.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using processes::workerSpeedUp;

namespace {

// One shard of the units: the totals of its cases in a part, for merge.
void sweepShard(const SweepOptions& options, const std::vector<SweepCase>& cases,
                const ShardRequest& request, std::chrono::steady_clock::time_point start) {
    // The units are counted over all modes together, the same product conductSweep gives a
    // checkpointed run, and the shard's range is cut from that total.
    const std::uint64_t units = options.modes.size() * sweepUnitsPerMode(cases.size());
    const ItemRange range = shardRange(units, request.shard);
    // An empty range would make the upper bound 0, below the lower one, which std::clamp does not
    // allow; hence the inner max. With 8 jobs a range of 3 units gets 3 workers, and an empty
    // range gets 1.
    const unsigned jobs = static_cast<unsigned>(std::clamp<std::uint64_t>(
        request.inProcess() ? 1u : options.jobs, 1u, std::max<std::uint64_t>(range.size(), 1u)));
    PartWriter part(request, options.output);
    const std::vector<SweepWrite> writes = sweepWrites(options.flipBits);
    const SweepResult result = runSweep(options.modes, cases, options.settings, jobs, writes, range);
    part.header(PartHeader{request.command, request.digest, request.shard, range, units, jobs,
                           {}, request.arguments,
                           {{"cases", std::to_string(cases.size())},
                            {"random_cases", std::to_string(randomCases(cases))}}});
    part.row(sweepPartHeader());
    // A row is written for every (mode, write) pair, whatever the range covered; m and w are the
    // pair's positions in options.modes and writes, which also index the result.
    for (std::size_t m = 0; m < options.modes.size(); ++m) {
        for (std::size_t w = 0; w < writes.size(); ++w) part.row(sweepPartRow(m, w, result[m][w], cases));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    part.finish(seconds);
    if (!request.inProcess() && !request.silent) printShardLine("sweep", request.shard, range, units, "unit", jobs, seconds, part.where());
}

}  // namespace

// The checkpoint is tested first because it comes inside a shard request: tested second, such a
// request would run at once as one plain part. Neither kind of shard writes a report, examples or
// a summary here.
void conductSweep(const StudyRegistry& studies, const SweepOptions& options, const std::vector<SweepCase>& cases,
                  const ShardRequest* shard, std::chrono::steady_clock::time_point start) {
    if (shard && shard->checkpoint) {
        const std::uint64_t units = options.modes.size() * sweepUnitsPerMode(cases.size());
        const unsigned jobs =
            static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), units));
        runCheckpointed(
            studies, *shard, units, jobs, options.output,
            [&](const ShardRequest& slice, const std::string& part) {
                // Each slice works on its own copy of the options, so that its part can replace
                // the output without touching the caller's. The slice times itself from now;
                // `start` stays the clock of the whole run.
                SweepOptions o = options;
                o.output = part;
                sweepShard(o, cases, slice, std::chrono::steady_clock::now());
            },
            start);
        return;
    }
    if (shard) {
        sweepShard(options, cases, *shard, start);
        return;
    }
    std::unique_ptr<SweepExamples> examples;
    if (options.examples) examples = std::make_unique<SweepExamples>(*options.examples);
    const std::size_t unitsPerMode = sweepUnitsPerMode(cases.size());
    const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(
        std::max(options.jobs, 1u), options.modes.size() * unitsPerMode));
    const std::vector<SweepWrite> writes = sweepWrites(options.flipBits);
    const SweepResult result = runSweep(options.modes, cases, options.settings, jobs, writes);

    std::unique_ptr<OutputFile> report;
    if (options.output) {
        report = std::make_unique<OutputFile>(*options.output);
        // The sink holds `report` by reference, so it may be used only while the file object
        // lives.
        const LineSink put = [&](std::string_view line) { report->write(line); };
        writeProvenance(put, options.provenance, std::nullopt);
        writeSweepReport(put, options, result, cases);
    }
    if (examples) {
        for (std::size_t m = 0; m < options.modes.size(); ++m) {
            for (std::size_t w = 0; w < writes.size(); ++w) {
                const SiteTotals& t = result[m][w];
                // A negative firstCase means the pair has no case to replay; cast to an index it
                // would point far outside `cases`.
                if (t.firstCase < 0) continue;
                examples->add(options.modes[m], writes[w],
                              cases[static_cast<std::size_t>(t.firstCase)], t.firstVariant,
                              options.settings);
            }
        }
    }
    // The commit waits until every example has been added, so an exception thrown in the loop
    // above leaves the report uncommitted.
    if (report) report->commit();
    if (examples) examples->finish();  // the report and the examples, or neither
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With the report on standard output the summary moves to standard error, which keeps the CSV
    // rows free of it.
    printSweepSummary(report && report->toStdout() ? stderr : stdout, options, cases.size(), cases,
                      randomCases(cases), result, jobs, seconds, workerSpeedUp(jobs, seconds));
}

}  // namespace vesperlanthorn::studies

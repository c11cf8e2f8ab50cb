// The campaign run as its options ask: whole, with its report, reproducers
// and summary; one shard into a part; or in slices kept in a directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "formats/error.h"
#include "formats/output_file.h"
#include "processes/workers.h"
#include "studies/checkpoint.h"
#include "studies/conduct.h"
#include "studies/provenance.h"
#include "studies/summaries.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using processes::workerSpeedUp;

namespace {

// One shard of the runs: their report rows in a part, for merge.
void campaignShard(const CampaignOptions& options, const CampaignPlan& plan, const std::string& what,
                   const ShardRequest& request, std::chrono::steady_clock::time_point start) {
    // The range can be empty; the part then holds its header and no run rows.
    const ItemRange range = shardRange(options.runs, request.shard);
    // At least one worker and no more than there are runs: 8 jobs for 3 runs become 3. The inner
    // max keeps the upper bound at 1 for an empty range, since std::clamp is undefined when its
    // bounds are reversed.
    const unsigned jobs = static_cast<unsigned>(
        std::clamp<std::uint64_t>(options.jobs, 1u, std::max<std::uint64_t>(range.size(), 1u)));
    PartWriter part(request, options.output);
    // The part describes itself before its rows: the command, digest, shard, range and total run
    // count. An in-process shard records 1 job, because runCampaign then ignores the job count.
    part.header(PartHeader{request.command, request.digest, request.shard, range, options.runs,
                           request.inProcess() ? 1u : jobs, {}, request.arguments,
                           {{"what", what}, {"steps", std::to_string(plan.stepCount())}}});
    part.row(campaignReportHeader());
    runCampaign(plan, options.seed, range, jobs, request.inProcess(),
                [&](const RunResult& r) { part.row(campaignReportRow(r)); });
    // Measured before finish, which takes the time as its argument.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    part.finish(seconds);
    if (!request.inProcess() && !request.silent) printShardLine("campaign", request.shard, range, options.runs, "run", jobs, seconds, part.where());
}

}  // namespace

// Chooses between three ways to run: sliced with a checkpoint, a single shard, or the whole
// campaign. Only the whole campaign writes reproducers and prints the summary.
void conductCampaign(const StudyRegistry& studies, const CampaignOptions& options, const CampaignPlan& plan,
                     const std::string& what, const ShardRequest* shard,
                     std::chrono::steady_clock::time_point start) {
    // Has to be tested before the plain shard case, which would also accept a request that carries
    // a checkpoint.
    if (shard && shard->checkpoint) {
        // With at least one run, as campaignCommand ensures, the result lies between 1 and the
        // number of runs.
        const unsigned jobs =
            static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), options.runs));
        runCheckpointed(
            studies, *shard, options.runs, jobs, options.output,
            [&](const ShardRequest& slice, const std::string& part) {
                // Each slice works on a copy of the options whose output is its own part file, and
                // is timed from its own start; the start of the whole command goes to
                // runCheckpointed.
                CampaignOptions o = options;
                o.output = part;
                campaignShard(o, plan, what, slice, std::chrono::steady_clock::now());
            },
            start);
        return;
    }
    if (shard) {
        campaignShard(options, plan, what, *shard, start);
        return;
    }

    std::unique_ptr<OutputFile> report;
    // Provenance lines come first, then the column names, then one row per run as the results
    // arrive.
    if (options.output) {
        report = std::make_unique<OutputFile>(*options.output);
        writeProvenance([&](std::string_view line) { report->write(line); }, options.provenance, options.seed);
        report->write(campaignReportHeader() + "\n");
    }
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), options.runs));
    CampaignTotals totals;
    ExampleChoice choice(campaignExampleLimit);
    // The callback runs in this process and in run order, which both the totals and the choice of
    // examples depend on. Only the chosen results are kept, so memory does not grow with the
    // number of runs.
    runCampaign(plan, options.seed, ItemRange{0, options.runs}, jobs, false, [&](const RunResult& result) {
        totals.add(result);
        choice.consider(result);
        if (report) report->write(campaignReportRow(result) + "\n");
    });
    std::vector<CampaignExample> examples;
    const std::vector<RunResult> chosen = choice.runs();
    // Done before the report is committed: if a reproducer cannot be written or a run does not
    // repeat, the exception leaves the report uncommitted.
    if (options.examples && !chosen.empty()) {
        examples = writeCampaignExamples(*options.examples, plan, chosen);
    }
    if (report) report->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // When the report itself goes to standard output, the summary moves to standard error so that
    // the two do not mix.
    std::FILE* out = report && report->toStdout() ? stderr : stdout;
    printCampaignSummary(out, options, what, plan.stepCount(), jobs, totals,
                         examples, seconds, workerSpeedUp(jobs, seconds));
    // Comes last, so the warning follows the summary instead of being buried above it.
    warnIfNothingInjected(out, totals);
}

}  // namespace vesperlanthorn::studies

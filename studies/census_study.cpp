// The census run as its options ask: whole, with its report and summary;
// one shard of its items into a part; or in slices kept in a directory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "formats/output_file.h"
#include "processes/workers.h"
#include "studies/census_curves.h"
#include "studies/checkpoint.h"
#include "studies/conduct.h"
#include "studies/part_rows.h"
#include "studies/provenance.h"
#include "studies/summaries.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using processes::workerSpeedUp;

namespace {

// Runs a census through a CensusRunner and turns its outcome into output. conductCensus takes one
// of three paths: a shard with a checkpoint goes slice by slice through runCheckpointed, a plain
// shard goes straight to censusShard, and with no shard the full item range becomes report, curves
// and summary. censusInProcess runs the full range too, but returns the report text and
// coefficients in a CensusStudy. The report and the coefficients come from the first segment,
// while a part's rows carry their segment's number. Times are measured from a start the caller
// passes in.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One shard of the census's items: each double's counts and each cell's
// failing runs in a part, for merge.
void censusShard(const UpsetOptions& options, CensusRunner& runner, const std::string& what,
                 const ShardRequest& request, std::chrono::steady_clock::time_point start) {
    const std::uint64_t items = runner.items();
    const ItemRange range = shardRange(items, request.shard);
    // Never more workers than items and never fewer than one: 8 jobs on 3 items give 3, and 0 jobs
    // give 1. The inner max keeps the upper bound at 1 for an empty range, since std::clamp needs
    // its bounds in order.
    const unsigned jobs = static_cast<unsigned>(std::clamp<std::uint64_t>(
        request.inProcess() ? 1u : options.jobs, 1u, std::max<std::uint64_t>(range.size(), 1u)));
    PartWriter part(request, options.output);
    const CensusOutcome outcome = runner.run(range, jobs);
    const std::vector<CensusSegment>& segments = runner.segments();
    part.header(PartHeader{request.command, request.digest, request.shard, range, items, jobs, {}, request.arguments,
                           {{"what", what}, {"steps", std::to_string(segments.front().facts.steps())}}, {}});
    part.row(censusPartHeader());
    const std::size_t ks = options.censusKs.size();
    forEachCensusPartRow(segments, ks, options.censusRuns, range,
                         [&](std::size_t g, bool isDouble, std::uint64_t item, std::uint64_t runs) {
                             // The item means two things here. For a double it counts within
                             // segment g, and censusDoubleAt splits it into implementation and
                             // double. For runs it is the number of an (implementation, k) cell:
                             // with two ks, cell 5 is implementation 2 and the second k.
                             if (isDouble) {
                                 const auto [k, d] = censusDoubleAt(segments[g].facts, item);
                                 part.row(censusDoubleRow(g, item, outcome.census[g].doubles[k][d]));
                             } else {
                                 part.row(censusRunsRow(g, item, runs,
                                                        outcome.sampled[g].failed[item / ks][item % ks]));
                             }
                         });
    // Read before finish, so the time recorded in the part leaves out finishing it.
    const double seconds = secondsSince(start);
    part.finish(seconds);
    if (!request.inProcess() && !request.silent) {
        printShardLine("upset", request.shard, range, items, "item", jobs, seconds, part.where());
    }
}

}  // namespace

void conductCensus(const StudyRegistry& studies, const UpsetOptions& options, CensusRunner& runner,
                   const std::string& what, const ShardRequest* shard, std::chrono::steady_clock::time_point start) {
    // Tested before the plain shard, because a checkpointed request is a shard too and would
    // otherwise be run in one go.
    if (shard && shard->checkpoint) {
        const std::uint64_t items = runner.items();
        const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), items));
        runCheckpointed(
            studies, *shard, items, jobs, options.output,
            [&](const ShardRequest& slice, const std::string& part) {
                // Each slice works on its own copy of the options with the output turned to its
                // part, and on its own clock. The caller's start goes to runCheckpointed instead,
                // for the whole.
                UpsetOptions o = options;
                o.output = part;
                censusShard(o, runner, what, slice, std::chrono::steady_clock::now());
            },
            start);
        return;
    }
    if (shard) {
        censusShard(options, runner, what, *shard, start);
        return;
    }
    std::unique_ptr<OutputFile> report;
    if (options.output) report = std::make_unique<OutputFile>(*options.output);
    std::unique_ptr<OutputFile> curves;
    if (options.censusCurves) curves = std::make_unique<OutputFile>(*options.censusCurves);
    const std::vector<CensusSegment>& segments = runner.segments();
    // As many workers as the census has doubles, at most.
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), segments.front().doubles));
    // The range is half open and covers the items of all segments, those of the scrub search
    // included, though the report below prints only the first.
    const CensusOutcome outcome = runner.run({0, runner.items()}, jobs);
    if (report) {
        // The sink adds no newline to what it is given, unlike the header and the rows, which get
        // theirs here.
        const LineSink put = [&](std::string_view line) { report->write(line); };
        writeProvenance(put, options.provenance, options.settings.seed);
        report->write(censusReportHeader() + "\n");
        forEachCensusRow(segments.front().facts, outcome.census.front(),
                         [&](const std::string& row) { report->write(row + "\n"); });
        // Committed before the curves and the summary, so an exception from either finds the
        // report already complete.
        report->commit();
    }
    const double seconds = secondsSince(start);
    // When the report or the curves go to stdout, the summary moves to stderr so that its text
    // does not mix with their rows.
    std::FILE* out = (report && report->toStdout()) || (curves && curves->toStdout()) ? stderr : stdout;
    if (curves) writeCensusCurves(*curves, runner, outcome, options, jobs);
    if (!options.censusMissionDays) {
        printCensusSummary(out, options, what, segments, outcome, jobs, seconds, workerSpeedUp(jobs, seconds));
        return;
    }
    // The mission's model runs censuses of its own: the speed-up over them too.
    printCensusSummary(out, options, what, segments, outcome, jobs, seconds, "", &runner);
    // The clock is read again after the summary, while the headline keeps the earlier seconds.
    // That is why the summary got an empty speed-up and the line is printed here.
    const std::string speedUp = workerSpeedUp(jobs, secondsSince(start));
    if (!speedUp.empty()) std::fprintf(out, "%s\n", speedUp.c_str());
}

CensusStudy censusInProcess(const UpsetOptions& options, CensusRunner& runner) {
    const CensusFacts& plan = runner.segments().front().facts;
    const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), plan.items()));
    const CensusOutcome outcome = runner.run({0, runner.items()}, jobs);
    const CensusResult& census = outcome.census.front();
    const KSampling& sampled = outcome.sampled.front();
    CensusStudy study;
    const LineSink put = [&](std::string_view line) { study.report += line; };
    writeProvenance(put, options.provenance, options.settings.seed);
    study.report += censusReportHeader() + "\n";
    forEachCensusRow(plan, census, [&](const std::string& row) { study.report += row + "\n"; });
    // One k indexes the plan's implementations, the census's counts and the sampled failures
    // alike, so all three must stay in the same order.
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        CensusCoefficients c;
        c.implementation = std::string(implementationName(impl));
        c.bits = plan.bits(impl);
        c.steps = plan.steps();
        c.c1 = census.failing[k];
        c.zeroSignOnly = census.zeroSignOnly[k];
        c.latent = census.latent[k];
        // Zero stands for no scrubbing, in the implementations other than the scrubbed one.
        c.scrubEvery = impl == Implementation::tmrScrubbed ? plan.scrubEvery() : 0;
        c.ks = sampled.ks;
        c.failed = sampled.failed[k];
        c.runs = sampled.runs;
        c.seed = sampled.seed;
        study.implementations.push_back(std::move(c));
    }
    if (options.censusMissionDays) {
        // The mission gets read by pointer and the scrub search then takes it over by move, so the
        // mission has to come first and read must not be used afterwards.
        ReadBits read;
        study.mission = censusMission(options, runner, outcome, jobs, &read);
        study.scrubForTarget = censusScrubForTarget(options, runner, outcome, jobs, std::move(read));
    }
    return study;
}

}  // namespace vesperlanthorn::studies

// `vesperlanthorn upset --census`: the census report, the sampled k-upset
// runs and the summary with the extrapolation to the rates asked for.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "studies/upset_command.h"
#include "studies/summaries.h"
#include "harness/default_scenario.h"
#include "harness/error.h"
#include "harness/output_file.h"
#include "harness/scenario.h"
#include "harness/workers.h"
#include "studies/census.h"
#include "studies/provenance.h"
#include "studies/words.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::tool {

CensusStudy censusStudy(const UpsetOptions& options) {
    std::string what;
    CensusPlan plan(readScenarioSteps(options.scenario, what), options.settings.scrubEvery);
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), plan.items()));
    const CensusResult census = runCensus(plan, jobs);
    const KSampling sampled =
        sampleKUpsets(plan, options.censusKs, options.censusRuns, options.settings.seed, jobs);
    CensusStudy study;
    const LineSink put = [&](std::string_view line) { study.report += line; };
    writeProvenance(put, options.provenance, options.settings.seed);
    study.report += censusReportHeader() + "\n";
    forEachCensusRow(plan, census, [&](const std::string& row) { study.report += row + "\n"; });
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        CensusCoefficients c;
        c.implementation = std::string(implementationName(impl));
        c.bits = plan.bits(impl);
        c.steps = plan.steps();
        c.c1 = census.failing[k];
        c.zeroSignOnly = census.zeroSignOnly[k];
        c.latent = census.latent[k];
        c.scrubEvery = impl == Implementation::tmrScrubbed ? plan.scrubEvery() : 0;
        c.ks = sampled.ks;
        c.failed = sampled.failed[k];
        c.runs = sampled.runs;
        c.seed = sampled.seed;
        study.implementations.push_back(std::move(c));
    }
    return study;
}

void censusCommand(const UpsetOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    std::string what;
    const std::vector<StepPorts> scenario = readScenarioSteps(options.scenario, what);
    CensusPlan plan(scenario, options.settings.scrubEvery);
    std::unique_ptr<OutputFile> report;
    if (options.output) report = std::make_unique<OutputFile>(*options.output);
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), plan.items()));
    const CensusResult census = runCensus(plan, jobs);
    const KSampling sampled =
        sampleKUpsets(plan, options.censusKs, options.censusRuns, options.settings.seed, jobs);
    if (report) {
        const LineSink put = [&](std::string_view line) { report->write(line); };
        writeProvenance(put, options.provenance, options.settings.seed);
        report->write(censusReportHeader() + "\n");
        forEachCensusRow(plan, census, [&](const std::string& row) { report->write(row + "\n"); });
        report->commit();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printCensusSummary(report && report->toStdout() ? stderr : stdout, options, what, scenario, plan, census,
                       sampled, jobs, seconds, start);
}

}  // namespace vesperlanthorn::tool

// `vesperlanthorn upset --census`: the census report, the sampled k-upset
// runs and the summary with the extrapolation to the rates asked for.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "command/upset.h"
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
namespace {

// Three significant digits. The longest such text, like -1.23e-308, fits the buffer with room to
// spare.
std::string g(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

// Takes a share from 0 to 1: 0.01234 becomes "1.23 %".
std::string percent(double share) { return g(100.0 * share) + " %"; }

// Reads the whole scenario into memory, since the census goes through its steps many times. The
// description comes back through what, and is set before the check for no steps so that the error
// can name the source.
std::vector<StepPorts> censusScenario(const std::optional<std::string>& path, std::string& what) {
    std::unique_ptr<ScenarioSource> source;
    if (path) {
        source = std::make_unique<CsvScenarioReader>(*path);
    } else {
        source = std::make_unique<DefaultScenario>();
    }
    std::vector<StepPorts> steps;
    StepPorts ports;
    while (source->next(ports)) steps.push_back(ports);
    what = source->describe();
    if (steps.empty()) throw ToolError(what + ": the scenario has no steps");
    return steps;
}

// Prints one line for each implementation at one rate. The index k is the position in
// plan.implementations(), and census.failing and sampled.failed are indexed by the same position.
void printExtrapolation(std::FILE* out, const CensusPlan& plan, const CensusResult& census,
                        const KSampling& sampled, double rate, const std::string& label) {
    std::fprintf(out, "    at %s:\n", label.c_str());
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        const Extrapolation x = extrapolate(rate, plan.bits(impl), plan.steps(), census.failing[k],
                                            sampled.ks, sampled.failed[k], sampled.runs);
        // The tail is mentioned only where it exceeds a thousandth of the upper end: with an upper
        // end of 0.02, from just above 2e-5. The temporary strings behind the c_str() calls live
        // until the print returns.
        std::fprintf(out, "      %-13s %s upsets per run, failure probability per run %s [%s, %s]%s\n",
                     std::string(implementationName(impl)).c_str(), g(x.mean).c_str(),
                     g(x.estimate).c_str(), g(x.low).c_str(), g(x.high).c_str(),
                     x.tail > 1e-3 * x.high ? (" (more than the largest k: " + g(x.tail) + ")").c_str() : "");
    }
}

}  // namespace

// Runs in a fixed order: load the scenario, open the report, count the single upsets, sample the
// k-upset runs, write and commit the report, then print the summary. The summary therefore appears
// only after the report has been committed.
void censusCommand(const UpsetOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    std::string what;
    // Fills what while the plan is being built, so what has to be declared first and can be
    // printed afterwards.
    CensusPlan plan(censusScenario(options.scenario, what), options.settings.scrubEvery);
    std::unique_ptr<OutputFile> report;
    // Opened before the long computation, so a path refused at this point costs no census time.
    if (options.output) report = std::make_unique<OutputFile>(*options.output);
    // At least one worker and no more than there are items: 16 jobs for 5 items become 5. The
    // minimum is taken in 64 bits so that a large item count is not cut, and the result fits
    // unsigned because it never exceeds the jobs asked for.
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(options.jobs, 1u), plan.items()));
    const CensusResult census = runCensus(plan, jobs);
    const KSampling sampled =
        sampleKUpsets(plan, options.censusKs, options.censusRuns, options.settings.seed, jobs);
    if (report) {
        // The sink refers to report through its captured reference, so it must not outlive this
        // block.
        const LineSink put = [&](std::string_view line) { report->write(line); };
        writeProvenance(put, options.provenance, options.settings.seed);
        report->write(censusReportHeader() + "\n");
        forEachCensusRow(plan, census, [&](const std::string& row) { report->write(row + "\n"); });
        // Comes after the last row, so an exception while writing leaves the report uncommitted.
        report->commit();
    }
    // The time covers loading, both sets of runs and writing the report, but not the summary.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // When the report itself goes to standard output, the summary moves to standard error so that
    // the two do not mix.
    std::FILE* out = report && report->toStdout() ? stderr : stdout;

    std::fprintf(out, "vesperlanthorn upset --census: every bit of every double flipped alone at every step of %s "
                      "(%llu steps, open loop), %s, %.2f s\n",
                 what.c_str(), static_cast<unsigned long long>(plan.steps()), counted(jobs, "worker").c_str(), seconds);
    std::fprintf(out, "  census             one run per (double, bit, step), judged as the upset study judges "
                      "a run: failed on any wrong output against the fault-free run (two NaNs count as equal)\n");
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        // Every (bit, step) pair is one census run, so this is the denominator of P(fail | 1
        // upset): 640 bits over 100 steps make 64000 pairs, and 1600 failing ones give 0.025. The
        // failing count is also the slope printed last: for a small lambda each failing pair is
        // hit with probability about lambda, so 1600 pairs at 1e-9 give about 1.6e-6.
        const std::uint64_t cells = plan.bits(impl) * plan.steps();
        std::fprintf(out,
                     "    %-13s %llu bits x %llu steps: c1 = %llu failing (bit, step) pairs (%llu of zero signs "
                     "only); P(fail | 1 upset) = %s; P_fail(lambda) ~ %llu x lambda per run\n",
                     std::string(implementationName(impl)).c_str(),
                     static_cast<unsigned long long>(plan.bits(impl)),
                     static_cast<unsigned long long>(plan.steps()),
                     static_cast<unsigned long long>(census.failing[k]),
                     static_cast<unsigned long long>(census.zeroSignOnly[k]),
                     g(static_cast<double>(census.failing[k]) / static_cast<double>(cells)).c_str(),
                     static_cast<unsigned long long>(census.failing[k]));
    }
    // Without sampled k values the whole block is left out, its heading included.
    if (!sampled.ks.empty()) {
        std::fprintf(out, "  k upsets           %llu runs per k and implementation, each upset uniform over bits x "
                          "steps (seed %llu); failing share with its 95 %% interval (Clopper-Pearson):\n",
                     static_cast<unsigned long long>(sampled.runs),
                     static_cast<unsigned long long>(sampled.seed));
        for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
            for (std::size_t j = 0; j < sampled.ks.size(); ++j) {
                // Here k selects the implementation and j the number of upsets; the "k =" in the
                // printed line is sampled.ks[j], not the loop variable k.
                const std::uint64_t f = sampled.failed[k][j];
                const ShareInterval ci = shareInterval95(f, sampled.runs);
                std::fprintf(out, "    %-13s k = %u   %llu of %llu   %s [%s, %s]\n",
                             std::string(implementationName(plan.implementations()[k])).c_str(),
                             sampled.ks[j], static_cast<unsigned long long>(f),
                             static_cast<unsigned long long>(sampled.runs), percent(share(f, sampled.runs)).c_str(),
                             percent(ci.low).c_str(), percent(ci.high).c_str());
            }
        }
    }
    // The method is explained once, ahead of all the rates, and only if there is a rate to
    // extrapolate to.
    const bool any = options.settings.operatingRate || !options.settings.rates.empty();
    if (any) {
        std::fprintf(out, "  extrapolation      P_fail = sum over k of Poisson(k; lambda x bits x steps) x P(fail | k): "
                          "k = 1 exact from the census, the sampled k with Clopper-Pearson intervals at 95 %% "
                          "together (Bonferroni), every other k as anything from 0 to 1 (the tail above the "
                          "largest k added to the upper end)\n");
    }
    if (options.settings.operatingRate) {
        std::string label = g(*options.settings.operatingRate) + "/bit/step, the operating rate";
        printExtrapolation(out, plan, census, sampled, *options.settings.operatingRate, label);
    }
    for (std::size_t q = 0; q < options.settings.rates.size(); ++q) {
        printExtrapolation(out, plan, census, sampled, options.settings.rates[q],
                           g(options.settings.rates[q]) + "/bit/step");
    }
    if (options.censusTarget) {
        std::fprintf(out, "  target             the highest rate whose failure probability per run stays at or below %s "
                          "(the upper end of its interval):\n",
                     g(*options.censusTarget).c_str());
        for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
            const Implementation impl = plan.implementations()[k];
            // Works from the same census count and samples as the extrapolation above, but goes
            // from a failure probability back to a rate.
            const double rate = rateForTarget(*options.censusTarget, plan.bits(impl), plan.steps(),
                                              census.failing[k], sampled.ks, sampled.failed[k], sampled.runs);
            // A result of 1 or more means the target sets no limit, so no number is printed.
            std::string text = rate >= 1.0 ? "any rate" : g(rate) + "/bit/step";
            // A figure per day needs the length of a step, so it is added only when a control
            // period was given.
            if (rate < 1.0 && options.settings.controlPeriod) {
                text += " (" + g(upsets::perBitPerDay(rate, *options.settings.controlPeriod)) + "/bit/day)";
            }
            std::fprintf(out, "    %-13s %s\n", std::string(implementationName(impl)).c_str(), text.c_str());
        }
    }
    // An empty text means there is nothing to say about the speed-up, and no blank line is printed
    // for it.
    const std::string speedUp = workerSpeedUp(jobs, seconds);
    if (!speedUp.empty()) std::fprintf(out, "%s\n", speedUp.c_str());
}

}  // namespace vesperlanthorn::tool

// `vesperlanthorn upset --census --fly`: the strata's report, and the
// summary with c1 and the extrapolation to the rates asked for.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/error.h"
#include "formats/output_file.h"
#include "processes/workers.h"
#include "studies/census_flight.h"
#include "studies/provenance.h"
#include "studies/summaries.h"
#include "studies/words.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using processes::workerSpeedUp;

namespace {

// Three significant digits, with trailing zeros dropped and an exponent where the number is large
// or small: 0.012345 gives "0.0123", 1234.5 gives "1.23e+03". Any double fits the buffer with room
// to spare.
std::string g(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

// Takes a share from 0 to 1, not a percentage: 0.01234 gives "1.23 %".
std::string percent(double share) { return g(100.0 * share) + " %"; }

// Starts from the mission's own choice and lets the command line override it. Law and parameters
// are overridden independently: a law given alone keeps the mission's parameters, and parameters
// given alone apply to the mission's law.
flight::Controller controllerOf(const UpsetOptions& options, const flight::Mission& mission) {
    flight::ControllerChoice choice = mission.controller;
    if (options.law) {
        choice.law = *options.law;
        // The place and key came with the mission's law, so they are replaced together with it;
        // otherwise the choice would pair the new law with the old one's origin.
        choice.place.clear();
        choice.key = "--law";
    }
    if (options.lawParameters) choice.parameters = *options.lawParameters;
    return flight::Controller::resolve(choice);
}

// The scrub interval and the seed come from the settings shared with the upset study, the rest
// from the census's own options. writeReport takes its seed from the same field, so the report
// names the seed the draws were made with.
FlightCensusSettings settingsOf(const UpsetOptions& options) {
    FlightCensusSettings s;
    s.scrubEvery = options.settings.scrubEvery;
    s.draws = options.censusDraws;
    s.ks = options.censusKs;
    s.kRuns = options.censusRuns;
    s.seed = options.settings.seed;
    return s;
}

// One population per stratum, in the order of plan.strata(k). The estimators pair these with the
// result's counts by position, so the order must not change and no stratum may be skipped.
std::vector<std::uint64_t> populations(const FlightCensusPlan& plan, std::size_t k) {
    std::vector<std::uint64_t> out;
    for (const FlightStratum& h : plan.strata(k)) out.push_back(h.population());
    return out;
}

// A plan with the result of flying it. The result's counts are indexed by the plan's
// implementations and strata, so the two are only meaningful together. The pointer lets conduct
// begin with an empty value and build the plan in place.
struct Conducted {
    std::unique_ptr<FlightCensusPlan> plan;
    FlightCensusResult result;
    unsigned jobs = 1;
};

// The rates per bit per step at the mission's control period.
void settle(UpsetOptions& options, const flight::Mission& mission, const flight::Controller& controller) {
    options.provenance.law = lawProvenance(controller);
    // Needs the mission's period, so settle has to run before the mission is moved into conduct.
    settleUpsetRates(options, mission.spacecraft.period);
}

// Takes the mission by value and hands it to the plan, which serves every later question about
// bits, steps and strata.
Conducted conduct(const UpsetOptions& options, flight::Mission mission, const flight::Controller& controller) {
    Conducted c;
    c.plan = std::make_unique<FlightCensusPlan>(std::move(mission), controller, settingsOf(options));
    // Zero jobs becomes one. The raised number is kept, so the summary shows the workers asked of
    // the run.
    c.jobs = std::max(options.jobs, 1u);
    c.result = runFlightCensus(*c.plan, c.jobs);
    return c;
}

// Provenance first, then the header, then the rows. The sink decides where the text goes: the
// command passes a file, flightCensusStudy a string, and both get the same report.
void writeReport(const LineSink& put, const UpsetOptions& options, const Conducted& c) {
    writeProvenance(put, options.provenance, options.settings.seed);
    put(flightCensusReportHeader() + "\n");
    forEachFlightCensusRow(*c.plan, c.result, [&](const std::string& row) { put(row + "\n"); });
}

// The rate is per bit per step, so the mean grows with bits x steps: at 1e-9, 64000 bits over 350
// steps meet 0.0224 upsets per run.
void printExtrapolation(std::FILE* out, const Conducted& c, double rate, const std::string& label) {
    const FlightCensusPlan& plan = *c.plan;
    std::fprintf(out, "    at %s:\n", label.c_str());
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Extrapolation x =
            extrapolateSampled(rate, plan.bits(k), plan.steps(k), populations(plan, k), c.result.strata[k],
                               c.result.sampled.ks, c.result.sampled.failed[k], c.result.sampled.runs);
        // The tail is mentioned only where it exceeds a thousandth of the upper end: with an upper
        // end of 0.02, from above 2e-5. The temporary strings behind the c_str() calls live until
        // fprintf returns.
        std::fprintf(out, "      %-13s %s upsets per run, failure probability per run %s [%s, %s]%s\n",
                     std::string(implementationName(plan.implementations()[k])).c_str(), g(x.mean).c_str(),
                     g(x.estimate).c_str(), g(x.low).c_str(), g(x.high).c_str(),
                     x.tail > 1e-3 * x.high ? (" (more than the largest k: " + g(x.tail) + ")").c_str() : "");
    }
}

}  // namespace

void flightCensusCommand(const UpsetOptions& given) {
    const auto start = std::chrono::steady_clock::now();
    // A copy, because settle writes the law's provenance and the rates into it.
    UpsetOptions options = given;
    flight::Mission mission =
        options.scenario ? flight::readMission(*options.scenario) : flight::builtinMission();
    // Copied now, since the mission is moved away before the summary prints its source.
    const std::string what = mission.source;
    const flight::Controller controller = controllerOf(options, mission);
    settle(options, mission, controller);
    // Left behind only once committed.
    std::unique_ptr<OutputFile> report;
    // Constructed before the flights, so that an error raised here costs no flying time.
    if (options.output) report = std::make_unique<OutputFile>(*options.output);
    const Conducted c = conduct(options, std::move(mission), controller);
    if (report) {
        writeReport([&](std::string_view line) { report->write(line); }, options, c);
        report->commit();
    }
    // Covers reading the mission, the flights and writing the report, but not the summary below.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // When the report itself goes to standard output, the summary moves to stderr so that the two
    // don't mix.
    std::FILE* out = report && report->toStdout() ? stderr : stdout;
    const FlightCensusPlan& plan = *c.plan;
    const FlightCensusResult& r = c.result;
    std::fprintf(out, "vesperlanthorn upset --census --fly: single flips sampled by strata (store x element x bit "
                      "field x phase), %s per stratum, on %s (closed loop, %s), %s, %.2f s\n",
                 counted(plan.settings().draws, "draw").c_str(), what.c_str(), controller.name().c_str(),
                 counted(c.jobs, "worker").c_str(), seconds);
    std::fprintf(out, "  census             one flight per draw, judged as the closed-loop upset study judges a "
                      "run: failed when its mission fails; c1 = sum over strata of population x failing share, "
                      "95 %% interval (Fay-Feuer gamma)\n");
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        std::uint64_t draws = 0;
        std::uint64_t failing = 0;
        std::uint64_t zero = 0;
        for (const StratumCount& s : r.strata[k]) {
            draws += s.draws;
            failing += s.failing;
            zero += s.zeroSignOnly;
        }
        // 0.025 is left out at each end, giving the 95 % interval. Each failing draw stands for
        // population / draws cells: two strata of 1000 cells with 3 of 10 draws failing each give
        // c1 = 600.
        const C1Estimate c1 = estimateC1(populations(plan, k), r.strata[k], 0.025);
        // All (bit, step) pairs. Dividing c1 by them turns a number of failing pairs into the
        // chance that one uniformly placed upset fails the run: 600 of 2000 gives 0.3.
        const double cells = static_cast<double>(plan.bits(k) * plan.steps(k));
        std::fprintf(out,
                     "    %-13s %llu bits x %llu steps in %zu strata: %llu of %llu draws failing (%llu of zero "
                     "signs only); c1 = %s [%s, %s] failing (bit, step) pairs; P(fail | 1 upset) = %s [%s, %s]\n",
                     std::string(implementationName(plan.implementations()[k])).c_str(),
                     static_cast<unsigned long long>(plan.bits(k)), static_cast<unsigned long long>(plan.steps(k)),
                     plan.strata(k).size(), static_cast<unsigned long long>(failing),
                     static_cast<unsigned long long>(draws), static_cast<unsigned long long>(zero),
                     g(c1.estimate).c_str(), g(c1.low).c_str(), g(c1.high).c_str(), g(c1.estimate / cells).c_str(),
                     g(c1.low / cells).c_str(), g(c1.high / cells).c_str());
    }
    const KSampling& sampled = r.sampled;
    if (!sampled.ks.empty()) {
        std::fprintf(out, "  k upsets           %llu flights per k and implementation, each upset uniform over bits x "
                          "steps (seed %llu); failing share with its 95 %% interval (Clopper-Pearson):\n",
                     static_cast<unsigned long long>(sampled.runs), static_cast<unsigned long long>(sampled.seed));
        for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
            for (std::size_t j = 0; j < sampled.ks.size(); ++j) {
                // Indexed by implementation, then by position in ks, not by the number of upsets
                // itself.
                const std::uint64_t f = sampled.failed[k][j];
                const ShareInterval ci = shareInterval95(f, sampled.runs);
                std::fprintf(out, "    %-13s k = %u   %llu of %llu   %s [%s, %s]\n",
                             std::string(implementationName(plan.implementations()[k])).c_str(), sampled.ks[j],
                             static_cast<unsigned long long>(f), static_cast<unsigned long long>(sampled.runs),
                             percent(share(f, sampled.runs)).c_str(), percent(ci.low).c_str(),
                             percent(ci.high).c_str());
            }
        }
    }
    // The method is explained once, and only if at least one rate follows.
    if (options.settings.operatingRate || !options.settings.rates.empty()) {
        std::fprintf(out, "  extrapolation      P_fail = sum over k of Poisson(k; lambda x bits x steps) x P(fail | k): "
                          "k = 1 from c1, the sampled k with Clopper-Pearson intervals, c1's and theirs at 95 %% "
                          "together (Bonferroni), every other k as anything from 0 to 1 (the tail above the "
                          "largest k added to the upper end)\n");
    }
    if (options.settings.operatingRate) {
        printExtrapolation(out, c, *options.settings.operatingRate,
                           g(*options.settings.operatingRate) + "/bit/step, the operating rate");
    }
    for (const double rate : options.settings.rates) printExtrapolation(out, c, rate, g(rate) + "/bit/step");
    // Reads the clock again, so this time includes the estimates and the printing above. An empty
    // answer prints no line.
    const std::string speedUp =
        workerSpeedUp(c.jobs, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!speedUp.empty()) std::fprintf(out, "%s\n", speedUp.c_str());
}

// The command's counterpart for callers that want values: the same settling, flights and report
// text, but the report is collected in a string and the coefficients are returned per
// implementation instead of printed.
FlightCensusStudy flightCensusStudy(const UpsetOptions& given, flight::Mission mission,
                                    const flight::Controller& controller) {
    UpsetOptions options = given;
    settle(options, mission, controller);
    const Conducted c = conduct(options, std::move(mission), controller);
    FlightCensusStudy study;
    writeReport([&](std::string_view line) { study.report += line; }, options, c);
    const FlightCensusPlan& plan = *c.plan;
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        FlightCensusCoefficients f;
        f.implementation = std::string(implementationName(plan.implementations()[k]));
        f.bits = plan.bits(k);
        f.steps = plan.steps(k);
        f.strata = plan.strata(k).size();
        for (const StratumCount& s : c.result.strata[k]) f.draws += s.draws;
        f.c1 = estimateC1(populations(plan, k), c.result.strata[k], 0.025);
        // The interval applies to the scrubbed implementation alone; the others carry 0, for no
        // scrubbing.
        f.scrubEvery = plan.implementations()[k] == Implementation::tmrScrubbed ? plan.settings().scrubEvery : 0;
        // The sampled ks, run count and seed are repeated in each entry, so one implementation's
        // coefficients can be used without the others.
        f.ks = c.result.sampled.ks;
        f.failed = c.result.sampled.failed[k];
        f.runs = c.result.sampled.runs;
        f.seed = c.result.sampled.seed;
        study.implementations.push_back(std::move(f));
    }
    return study;
}

}  // namespace vesperlanthorn::studies

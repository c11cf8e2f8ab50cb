// The census's summary: the extrapolation to the rates asked for, the
// mission and the scrub interval for a failure target.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "studies/census.h"
#include "formats/error.h"
#include "studies/interval.h"
#include "studies/mission_duration.h"
#include "studies/summaries.h"
#include "studies/words.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using simulation::StepPorts;

namespace {

// Prints a census as text: its counts, the sampled failing shares, the failure probability at each
// rate asked for and, on request, the mission, the highest rate for a target and the search for a
// scrub interval. printCensusSummary is the entry and calls the other printers in that reading
// order. It takes its figures from the first segment, except in the scrub search, which walks the
// segments after it. The mission's ReadBits is handed on to that search, so the mission must come
// first. Within a segment, one index k stands for the same implementation in the plan, the counts
// and the samples. Probabilities, rates and times are rounded to three significant digits.
std::string g(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", v);
    return text;
}

// Takes a share from 0 to 1: 0.005 becomes "0.5 %".
std::string percent(double share) { return g(100.0 * share) + " %"; }

// An infinite time, as a failure probability of zero gives, prints as "never". From 365.25 days on
// the unit is years: 864000 s print as "10 days", 730.5 days as "2 years".
std::string duration(double seconds) {
    if (!std::isfinite(seconds)) return "never";
    const double days = seconds / 86400.0;
    if (days >= 365.25) return g(days / 365.25) + " years";
    return g(days) + " days";
}

void printExtrapolation(std::FILE* out, const CensusFacts& plan, const CensusResult& census,
                        const KSampling& sampled, double rate, const std::string& label) {
    std::fprintf(out, "    at %s:\n", label.c_str());
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        // Joins the exact count of failing single flips with the sampled runs for larger k. The
        // mean is rate x bits x steps: 1e-7 over 1000 bits and 100 steps is 0.01 upsets per run.
        const Extrapolation x = extrapolate(rate, plan.bits(impl), plan.steps(), census.failing[k],
                                            sampled.ks, sampled.failed[k], sampled.runs);
        // The note on the tail appears only when upsets beyond the largest sampled k make up more
        // than a thousandth of the upper end; at an upper end of 2e-6 the tail must pass 2e-9. The
        // temporary strings behind the c_str() calls live until the whole call is done.
        std::fprintf(out, "      %-13s %s upsets per run, failure probability per run %s [%s, %s]%s\n",
                     std::string(implementationName(impl)).c_str(), g(x.mean).c_str(),
                     g(x.estimate).c_str(), g(x.low).c_str(), g(x.high).c_str(),
                     x.tail > 1e-3 * x.high ? (" (more than the largest k: " + g(x.tail) + ")").c_str() : "");
    }
}

// The mission: the scenario is one pass; what heals within a pass fails pass
// by pass, the copies nothing rewrites collect upsets over the whole mission.
ReadBits printMission(std::FILE* out, const CensusPlan& plan, const CensusResult& census, const KSampling& sampled,
                      const std::vector<StepPorts>& scenario, unsigned jobs, double rate, double days,
                      double period) {
    ReadBits read;
    // The period is in seconds per step and must not be zero. 1825 days at 0.2 s are 788400000
    // steps, or 1971000 passes of 400 steps; neither number has to be whole.
    const double missionSteps = days * 86400.0 / period;
    // One entry per implementation in the plan's order, which is why the loop below can index it
    // with k. This call may run censuses of its own, hence the jobs.
    const std::vector<ImplementationDuration> durations =
        missionDurations(plan, census, scenario, sampled, jobs, rate, missionSteps, &read);
    const double passSeconds = static_cast<double>(plan.steps()) * period;
    std::fprintf(out, "  mission            %s days at the operating rate: the scenario is one pass of %llu steps x "
                      "%s s; %s passes; what heals within a pass fails pass by pass (independent), the copies "
                      "nothing rewrites collect upsets over the whole mission (Poisson arrivals into each copy, "
                      "the vote's verdict on the copies wrong at once, pairs of values from a pair census)\n",
                 g(days).c_str(), static_cast<unsigned long long>(plan.steps()), g(period).c_str(),
                 g(days * 86400.0 / passSeconds).c_str());
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        const DurationModel& model = durations[k].model;
        const DurationFailure& f = durations[k].failure;
        // A figure for comparison only: the failure probability of one pass carried over all
        // passes, as if each began with every copy right. Its distance from the mission's
        // probability shows what the lasting wrong copies add.
        const MissionFailure alone =
            missionFailure(extrapolate(rate, plan.bits(impl), plan.steps(), census.failing[k], sampled.ks,
                                       sampled.failed[k], sampled.runs),
                           days, plan.steps(), period);
        std::fprintf(out, "    %-13s failure probability over the mission %s [%s, %s]; %llu latent (bit, step) "
                          "pairs (no failure in the pass, a wrong state at its end)\n",
                     std::string(implementationName(impl)).c_str(), g(f.estimate).c_str(), g(f.low).c_str(),
                     g(f.high).c_str(), static_cast<unsigned long long>(census.latent[k]));
        // Sorts the doubles by how long a wrong copy of them survives, then splits the mission's
        // probability into its two sources: what each pass adds by itself and what the lasting
        // copies collect.
        std::fprintf(out, "                  a wrong copy stays wrong: within the pass in %llu doubles, until the "
                          "next scrub in %llu, for good in %llu; per pass %s [%s, %s], the lasting copies over "
                          "the mission %s [%s, %s]\n",
                     static_cast<unsigned long long>(model.doublesFor[static_cast<int>(WrongFor::pass)]),
                     static_cast<unsigned long long>(model.doublesFor[static_cast<int>(WrongFor::scrub)]),
                     static_cast<unsigned long long>(model.doublesFor[static_cast<int>(WrongFor::never)]),
                     g(f.perPass).c_str(), g(f.perPassLow).c_str(), g(f.perPassHigh).c_str(), g(f.lasting).c_str(),
                     g(f.lastingLow).c_str(), g(f.lastingHigh).c_str());
        std::fprintf(out, "                  passes alone (independent, as if nothing lasted): %s [%s, %s]\n",
                     g(alone.estimate).c_str(), g(alone.low).c_str(), g(alone.high).c_str());
        // A mean time to failure needs a rate that stays the same from pass to pass. Where lasting
        // copies make it grow, the scrub line and the mean time are both skipped.
        if (!f.constantRate) {
            std::fprintf(out, "                  the failure rate grows with the wrong copies that last: no mean "
                              "time to failure, the probability over the stated duration\n");
            continue;
        }
        if (impl == Implementation::tmrScrubbed) {
            std::fprintf(out, "                  renewed at every scrub (every %u steps, %s s): a wrong copy "
                              "lives at most one scrub interval\n",
                         plan.scrubEvery(), g(static_cast<double>(plan.scrubEvery()) * period).c_str());
        }
        // The ends of the interval swap here: the highest probability per pass gives the shortest
        // time, so perPassHigh fills the lower end. With passes of 80 s, 2e-12 per pass is 4e13 s,
        // printed as "1.27e+06 years". A lower end of zero prints as "never".
        std::fprintf(out, "                  constant failure rate: mean time to failure %s [%s, %s]\n",
                     duration(meanTimeToFailure(f.perPass, plan.steps(), period)).c_str(),
                     duration(meanTimeToFailure(f.perPassHigh, plan.steps(), period)).c_str(),
                     duration(meanTimeToFailure(f.perPassLow, plan.steps(), period)).c_str());
    }
    return read;
}

// The longest scrub interval that keeps the scrubbed block's failure
// probability over the mission (the upper end) at or below the target: the
// census and the k-upset runs of the scrubbed block at every interval tried
// (the segments after the first), its mission from its plan.
void printScrubForTarget(std::FILE* out, CensusRunner& runner, const CensusOutcome& outcome, unsigned jobs,
                         double target, double rate, double days, double period, ReadBits read) {
    const std::vector<CensusSegment>& segments = runner.segments();
    // The first segment is the scenario's own census, not a tried interval. There must be at least
    // that one, or the unsigned subtraction would wrap.
    const std::size_t triedCount = segments.size() - 1;
    std::fprintf(out, "  scrub for target   the longest scrub interval whose block keeps the failure probability over "
                      "the mission at or below %s (the upper end), of %zu tried, each from its own census and "
                      "k-upset runs:\n",
                 g(target).c_str(), triedCount);
    std::optional<std::uint32_t> longest;
    // Above any probability, so the first interval tried replaces it.
    double best = 2.0;
    std::uint32_t bestEvery = 0;
    // The plan, the census and the samples of a tried interval share the index t, which starts at
    // 1 to pass over the scenario's own census.
    for (std::size_t t = 1; t < segments.size(); ++t) {
        const CensusPlan& plan = runner.plan(t);
        const std::uint32_t every = plan.scrubEvery();
        const CensusResult& census = outcome.census[t];
        const KSampling& sampled = outcome.sampled[t];
        // Entry 0 is the scrubbed block, the only implementation these segments hold. The same
        // read goes into each call, starting with what the mission left in it.
        const DurationFailure m = missionDurations(plan, census, runner.scenario(), sampled, jobs, rate,
                                                   days * 86400.0 / period, &read)[0]
                                      .failure;
        std::string shares;
        // Builds the text for the sampled k, for example ", P(fail | 2) 10 of 1000, P(fail | 3) 30
        // of 1000"; it stays empty when none was sampled.
        for (std::size_t j = 0; j < sampled.ks.size(); ++j) {
            shares += ", P(fail | " + std::to_string(sampled.ks[j]) + ") " + std::to_string(sampled.failed[0][j]) +
                      " of " + std::to_string(sampled.runs);
        }
        std::fprintf(out, "    every %u steps (%s s): c1 = %llu%s; over the mission %s [%s, %s]%s\n", every,
                     g(static_cast<double>(every) * period).c_str(),
                     static_cast<unsigned long long>(census.failing[0]), shares.c_str(), g(m.estimate).c_str(),
                     g(m.low).c_str(), g(m.high).c_str(), m.high <= target ? "" : ", above the target");
        // The upper end decides, not the estimate. A later segment overwrites an earlier one, so
        // this ends at the longest interval only as long as the segments come with rising
        // intervals, such as 1, 2, 5.
        if (m.high <= target) longest = every;
        // Kept for the case where no interval meets the target, to show how close the search came.
        // On a tie the earlier interval stays.
        if (m.high < best) {
            best = m.high;
            bestEvery = every;
        }
    }
    if (longest) {
        std::fprintf(out, "    scrub every %u steps (%s s) or more often\n", *longest,
                     g(static_cast<double>(*longest) * period).c_str());
    } else {
        std::fprintf(out, "    none of them: the lowest upper end is %s, every %u steps\n", g(best).c_str(), bestEvery);
    }
}

}  // namespace

// The runner may be null unless censusMissionDays is set, since only the mission and the scrub
// search use it. An empty speedUp prints no line, which lets a caller measure it after the mission
// has run.
void printCensusSummary(std::FILE* out, const UpsetOptions& options, const std::string& what,
                        const std::vector<CensusSegment>& segments, const CensusOutcome& outcome, unsigned jobs,
                        double seconds, const std::string& speedUp, CensusRunner* runner) {
    const CensusFacts& plan = segments.front().facts;
    const CensusResult& census = outcome.census.front();
    const KSampling& sampled = outcome.sampled.front();

    std::fprintf(out, "vesperlanthorn upset --census: every bit of every double flipped alone at every step of %s "
                      "(%llu steps, open loop), %s, %.2f s\n",
                 what.c_str(), static_cast<unsigned long long>(plan.steps()), counted(jobs, "worker").c_str(), seconds);
    std::fprintf(out, "  census             one run per (double, bit, step), judged as the upset study judges "
                      "a run: failed on any wrong output against the fault-free run (two NaNs count as equal)\n");
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        // The census ran each (bit, step) pair once, so failing pairs over cells is an exact share
        // and gets no interval: 500 of 1000 x 100 is 0.005.
        const std::uint64_t cells = plan.bits(impl) * plan.steps();
        // The last figure is the low-rate approximation. One upset comes with a probability near
        // lambda x cells and fails the run with c1 / cells, so the cells cancel: c1 = 500 at
        // lambda = 1e-9 gives about 5e-7.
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
    if (!sampled.ks.empty()) {
        std::fprintf(out, "  k upsets           %llu runs per k and implementation, each upset uniform over bits x "
                          "steps (seed %llu); failing share with its 95 %% interval (Clopper-Pearson):\n",
                     static_cast<unsigned long long>(sampled.runs),
                     static_cast<unsigned long long>(sampled.seed));
        for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
            for (std::size_t j = 0; j < sampled.ks.size(); ++j) {
                const std::uint64_t f = sampled.failed[k][j];
                // This interval holds at 95 % for this k alone. The extrapolation needs its
                // intervals to hold together, so the two are not the same width.
                const ShareInterval ci = shareInterval95(f, sampled.runs);
                std::fprintf(out, "    %-13s k = %u   %llu of %llu   %s [%s, %s]\n",
                             std::string(implementationName(plan.implementations()[k])).c_str(),
                             sampled.ks[j], static_cast<unsigned long long>(f),
                             static_cast<unsigned long long>(sampled.runs), percent(share(f, sampled.runs)).c_str(),
                             percent(ci.low).c_str(), percent(ci.high).c_str());
            }
        }
    }
    // The method is explained once, ahead of whichever rates follow. The operating rate counts
    // too, though it is printed apart from the others.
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
    // Declared outside the branch so that it outlives the mission and reaches the scrub search at
    // the end.
    ReadBits read;
    if (options.censusMissionDays) {
        // The mission needs the first segment's full plan and the scenario, which only the runner
        // gives; the facts in the segments are not enough. By the time this throws, the sections
        // above are already printed. Options with mission days must also carry the operating rate
        // and the control period, as both are dereferenced here.
        if (runner == nullptr) throw ToolError("upset --census: the mission's model needs the scenario's census");
        read = printMission(out, runner->plan(0), census, sampled, runner->scenario(), jobs,
                            *options.settings.operatingRate, *options.censusMissionDays,
                            *options.settings.controlPeriod);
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
            // The inverse of the extrapolation: it looks for the rate whose upper end just reaches
            // the target. Each implementation gets its own, because the bits and the failing
            // counts differ.
            const double rate = rateForTarget(*options.censusTarget, plan.bits(impl), plan.steps(),
                                              census.failing[k], sampled.ks, sampled.failed[k], sampled.runs);
            // A rate is a probability per bit and step, so 1 or more means that no rate breaks the
            // target.
            std::string text = rate >= 1.0 ? "any rate" : g(rate) + "/bit/step";
            // The rate per day depends on how many steps a day holds, so it is added only when the
            // control period is known; at 0.2 s a day has 432000 steps.
            if (rate < 1.0 && options.settings.controlPeriod) {
                text += " (" + g(upsets::perBitPerDay(rate, *options.settings.controlPeriod)) + "/bit/day)";
            }
            std::fprintf(out, "    %-13s %s\n", std::string(implementationName(impl)).c_str(), text.c_str());
        }
    }
    // Needs the target and the mission together. The mission days in the condition also mean that
    // the null check above has already passed, so the runner can be dereferenced.
    if (options.censusTarget && options.censusMissionDays) {
        printScrubForTarget(out, *runner, outcome, jobs, *options.censusTarget, *options.settings.operatingRate,
                            *options.censusMissionDays, *options.settings.controlPeriod, read);
    }
    if (!speedUp.empty()) std::fprintf(out, "%s\n", speedUp.c_str());
}

}  // namespace vesperlanthorn::studies

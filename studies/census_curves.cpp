// `upset --census --curves FILE`: every point from the census's own
// functions, so that a page draws what the summary prints.
#include "studies/census_curves.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "formats/csv.h"
#include "formats/number_format.h"
#include "studies/provenance.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::studies {

using formats::FieldWriter;
using formats::OutputFile;
using formats::parseDouble;
using simulation::StepPorts;

namespace {

// A rounded R10 series: ten steps a decade, each written as a reader would.
constexpr const char* mantissas[] = {"1", "1.25", "1.6", "2", "2.5", "3.15", "4", "5", "6.3", "8"};

// Bit patterns are compared so that curveRates drops a rate only when it is exactly the same
// double; two rates that differ in the last bit both stay.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// One line of the CSV. An unset days or target becomes an empty field, which says that the curve
// has no such quantity. The implementation is only a view, so its text must outlive the call to
// put.
struct Row {
    const char* curve;
    std::string_view implementation;
    std::uint32_t scrubEvery;
    double rate;
    std::optional<double> days;
    std::optional<double> target;
    double estimate, low, high;
};

class CurveWriter {
public:
    CurveWriter(OutputFile& file, std::optional<double> period) : file_(file), period_(period) {}

    // The order of the adds is the order of the columns in censusCurvesHeader; change both
    // together. The rate per bit per day is derived here from the control period, and stays empty
    // without one.
    void put(const Row& r) {
        FieldWriter w;
        w.add(std::string_view(r.curve));
        w.add(r.implementation);
        w.add(r.scrubEvery);
        w.add(r.rate);
        optional(w, period_ ? std::optional<double>(upsets::perBitPerDay(r.rate, *period_)) : std::nullopt);
        optional(w, r.days);
        optional(w, r.target);
        w.add(r.estimate);
        w.add(r.low);
        w.add(r.high);
        file_.write(w.take() + "\n");
    }

private:
    // An empty field is still added, as skipping it would shift the later columns to the left.
    static void optional(FieldWriter& w, std::optional<double> v) {
        if (v) {
            w.add(*v);
        } else {
            w.add(std::string_view());
        }
    }
    OutputFile& file_;
    std::optional<double> period_;
};

}  // namespace

std::string censusCurvesHeader() {
    return "curve,implementation,scrub_every,rate,rate_per_bit_per_day,days,target,estimate,low,high";
}

// The grid runs from the decade below the lowest given rate to the decade above the highest, and
// the given rates are merged in. For a single 3e-7, floor(log10) is -7, so the decades are -8 to
// -6: thirty grid points from 1e-8 to 8e-6, and 3e-7 itself. The rates must be above zero for the
// logarithm.
std::vector<double> curveRates(const std::vector<double>& given) {
    std::vector<double> out;
    if (given.empty()) return out;
    const auto [lo, hi] = std::minmax_element(given.begin(), given.end());
    const int first = static_cast<int>(std::floor(std::log10(*lo))) - 1;
    // No grid point lies above a rate of 1: the last decade is at most 0, and there only the
    // mantissa 1 passes the test below.
    const int last = std::min(0, static_cast<int>(std::floor(std::log10(*hi))) + 1);
    for (int j = first; j <= last; ++j) {
        for (const char* m : mantissas) {
            // Parsed from text such as 1.25e-7 instead of multiplied by a power of ten, whose
            // rounding could miss the same rate read from text by one bit and leave both in the
            // list.
            const double rate = *parseDouble(std::string(m) + "e" + std::to_string(j));
            if (rate <= 1.0) out.push_back(rate);
        }
    }
    out.insert(out.end(), given.begin(), given.end());
    std::sort(out.begin(), out.end());
    // unique removes only neighbours, so it relies on the sort just before.
    out.erase(std::unique(out.begin(), out.end(), sameBits), out.end());
    return out;
}

std::vector<ScrubPoint> scrubCurve(CensusRunner& runner, const CensusOutcome& outcome, unsigned jobs, double rate,
                                   std::optional<double> days, std::optional<double> period, ReadBits* read) {
    // The runner's scrub search: segment 0 is the census itself, each later
    // one the scrubbed block alone at one interval tried.
    std::vector<ScrubPoint> out;
    // With segment 0 alone the loop does not run, and the curve is empty.
    for (std::size_t t = 1; t < runner.segments().size(); ++t) {
        const CensusPlan& plan = runner.plan(t);
        const CensusResult& census = outcome.census[t];
        ScrubPoint p;
        p.every = plan.scrubEvery();
        // Index 0 is the scrubbed block here, as it is the segment's only implementation; in
        // segment 0 the index follows the plan's list.
        p.c1 = census.failing[0];
        p.sampled = outcome.sampled[t];
        const Implementation impl = Implementation::tmrScrubbed;
        p.pass = extrapolate(rate, plan.bits(impl), plan.steps(), p.c1, p.sampled.ks, p.sampled.failed[0],
                             p.sampled.runs);
        // Days become control steps: one day at a period of 0.01 s is 86400 / 0.01 = 8,640,000
        // steps. Without both values the point carries only its one-pass estimate.
        if (days && period) {
            p.mission = missionDurations(plan, census, runner.scenario(), p.sampled, jobs, rate,
                                         *days * 86400.0 / *period, read)[0]
                            .failure;
        }
        out.push_back(std::move(p));
    }
    return out;
}

void writeCensusCurves(OutputFile& file, CensusRunner& runner, const CensusOutcome& outcome,
                       const UpsetOptions& options, unsigned jobs) {
    const CensusPlan& plan = runner.plan(0);
    const CensusResult& census = outcome.census.front();
    const KSampling& sampled = outcome.sampled.front();
    const std::vector<StepPorts>& scenario = runner.scenario();
    const UpsetSettings& s = options.settings;
    const LineSink put = [&](std::string_view line) { file.write(line); };
    writeProvenance(put, options.provenance, s.seed);
    file.write(censusCurvesHeader() + "\n");
    CurveWriter rows(file, s.controlPeriod);
    // One object serves both the mission rows and the scrub rows, handed by pointer to each
    // missionDurations call.
    ReadBits read;
    const auto& impls = plan.implementations();
    const auto scrubOf = [&](Implementation i) {
        return i == Implementation::tmrScrubbed ? plan.scrubEvery() : 0u;
    };
    // The index k must mean the same implementation in impls, census.failing and sampled.failed.
    const auto at = [&](std::size_t k, double rate) {
        return extrapolate(rate, plan.bits(impls[k]), plan.steps(), census.failing[k], sampled.ks,
                           sampled.failed[k], sampled.runs);
    };
    // The operating rate joins the list so that the curve spans it and has a point exactly there.
    // Rates of 2e-9 with an operating rate of 3e-6 give the decades -10 to -5.
    std::vector<double> given = s.rates;
    if (s.operatingRate) given.push_back(*s.operatingRate);
    for (const double rate : curveRates(given)) {
        for (std::size_t k = 0; k < impls.size(); ++k) {
            const Extrapolation x = at(k, rate);
            rows.put({"rate", implementationName(impls[k]), scrubOf(impls[k]), rate, {}, {}, x.estimate, x.low,
                      x.high});
        }
    }
    if (s.operatingRate) {
        const double rate = *s.operatingRate;
        for (std::size_t k = 0; k < impls.size(); ++k) {
            const Extrapolation x = at(k, rate);
            rows.put({"operating", implementationName(impls[k]), scrubOf(impls[k]), rate, {}, {}, x.estimate,
                      x.low, x.high});
        }
        if (options.censusMissionDays) {
            // The mission as the summary gives it: the duration model.
            const std::vector<ImplementationDuration> durations =
                missionDurations(plan, census, scenario, sampled, jobs, rate,
                                 *options.censusMissionDays * 86400.0 / *s.controlPeriod, &read);
            for (std::size_t k = 0; k < impls.size(); ++k) {
                const DurationFailure& m = durations[k].failure;
                rows.put({"mission", implementationName(impls[k]), scrubOf(impls[k]), rate,
                          options.censusMissionDays, {}, m.estimate, m.low, m.high});
            }
        }
    }
    // The rate is solved from the target, then put through the same extrapolation as the other
    // curves, so the row shows the estimate and interval that this rate really gives beside the
    // target asked for. No operating rate is needed.
    if (options.censusTarget) {
        for (std::size_t k = 0; k < impls.size(); ++k) {
            const double rate = rateForTarget(*options.censusTarget, plan.bits(impls[k]), plan.steps(),
                                              census.failing[k], sampled.ks, sampled.failed[k], sampled.runs);
            const Extrapolation x = at(k, rate);
            rows.put({"target", implementationName(impls[k]), scrubOf(impls[k]), rate, {}, options.censusTarget,
                      x.estimate, x.low, x.high});
        }
    }
    if (s.operatingRate) {
        for (const ScrubPoint& p :
             scrubCurve(runner, outcome, jobs, *s.operatingRate, options.censusMissionDays, s.controlPeriod, &read)) {
            // The mission's figures take precedence over the single pass's. The days field is
            // filled only in that case, which tells a reader which of the two a row holds.
            const double estimate = p.mission ? p.mission->estimate : p.pass.estimate;
            const double low = p.mission ? p.mission->low : p.pass.low;
            const double high = p.mission ? p.mission->high : p.pass.high;
            rows.put({"scrub", implementationName(Implementation::tmrScrubbed), p.every, *s.operatingRate,
                      p.mission ? options.censusMissionDays : std::nullopt, options.censusTarget, estimate, low,
                      high});
        }
    }
    // Comes last, so an exception while the rows are computed leaves the file uncommitted.
    file.commit();
}

}  // namespace vesperlanthorn::studies

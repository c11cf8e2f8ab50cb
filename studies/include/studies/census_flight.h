// `vesperlanthorn upset --census --fly`: the census in closed loop, by
// sampled strata.
//
// Flown, a run lasts the whole mission and the plant is part of its state,
// so the single flips are sampled, not exhausted: the (double, bit, step)
// cells of each implementation fall into strata by store, element, bit
// field and mission phase, and each stratum gets uniform draws in
// proportion to its cells. Every draw is one flight with one flip, judged as the
// closed-loop upset study judges a run (the mission's verdict, the same
// fault point). c1, the failing (bit, step) pairs, is estimated as the sum
// over strata of population x failing share, with a 95 % interval for a
// weighted sum of counts (Fay and Feuer's gamma interval). Runs with
// exactly k upsets are sampled as the open-loop census samples them, and
// P_fail(lambda) is the same Poisson sum over k, its interval now taking in
// c1's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flight/controller.h"
#include "flight/mission.h"
#include "studies/census.h"
#include "studies/upset.h"
#include "studies/upset_command.h"
#include "studies/upset_options.h"

namespace vesperlanthorn::studies {

// The bits of a double by field: the sign (63), the exponent (52 to 62), the
// fraction's high half (26 to 51) and its low half (0 to 25).
enum class BitField : std::uint8_t { sign, exponent, highFraction, lowFraction };
inline constexpr std::size_t bitFieldCount = 4;
std::string_view bitFieldName(BitField f);  // "sign", "exponent", "high-fraction", "low-fraction"
int bitFieldFirst(BitField f);
int bitFieldWidth(BitField f);

// One stratum: every copy of one element's doubles (the block's SignalStore
// doubles without a name make one "#unnamed" element), the bits of one
// field, the steps of one phase of the implementation's fault-free flight.
struct FlightStratum {
    StoreId store = StoreId::input;
    std::string element;
    std::vector<std::uint32_t> doubles;  // in its store, as the upsets number them
    BitField field = BitField::sign;
    std::size_t phase = 0;  // the mission's phase, from 0
    std::uint64_t firstStep = 0;
    std::uint64_t steps = 0;
    // Its share of the draws: the draws asked for times its population over
    // the implementation's mean stratum's, rounded up (at least one), so
    // that every draw stands for about as many cells.
    std::uint64_t draws = 0;

    std::uint64_t population() const;
};

// What the draws of one stratum came to.
struct StratumCount {
    std::uint64_t draws = 0;
    std::uint64_t failing = 0;
    std::uint64_t zeroSignOnly = 0;  // failing runs whose wrong outputs were signs of zeros only
};

struct FlightCensusSettings {
    std::uint32_t scrubEvery = 0;  // 0: no scrubbed block
    std::uint64_t draws = 8;       // per stratum of the mean population
    std::vector<std::uint32_t> ks{2, 3};
    std::uint64_t kRuns = 1000;
    std::uint64_t seed = 1;
};

// c1 estimated from the strata: sum of population x failing / draws, and its
// interval at 1 - 2 tailEach (Fay and Feuer's gamma interval for a weighted
// sum of Poisson counts; the draws' counts are binomial, less spread, so it
// stays at least as wide as it must be), at most the population.
struct C1Estimate {
    double estimate = 0.0;
    double low = 0.0;
    double high = 0.0;
};
C1Estimate estimateC1(const std::vector<std::uint64_t>& populations, const std::vector<StratumCount>& counts,
                      double tailEach);

// P_fail(lambda) as in the open-loop census with c1 sampled: k = 1 weighs
// c1 / (bits steps) with c1's interval; c1's and every sampled k's
// intervals each at 1 - 5 %/(m + 1) (Bonferroni, m sampled k).
Extrapolation extrapolateSampled(double lambda, std::uint64_t bits, std::uint64_t steps,
                                 const std::vector<std::uint64_t>& populations,
                                 const std::vector<StratumCount>& counts, const std::vector<std::uint32_t>& ks,
                                 const std::vector<std::uint64_t>& failed, std::uint64_t runs);

// The implementations flown (the block or a kit law in its triple form, the
// scrubbed one with a scrub interval, the single copy or the law's single
// form), their strata, and the sampled runs.
class FlightCensusPlan {
public:
    FlightCensusPlan(flight::Mission mission, const flight::Controller& controller, FlightCensusSettings settings);
    ~FlightCensusPlan();
    FlightCensusPlan(const FlightCensusPlan&) = delete;
    FlightCensusPlan& operator=(const FlightCensusPlan&) = delete;

    const FlightCensusSettings& settings() const { return settings_; }
    const flight::Mission& mission() const { return *mission_; }
    // In report order: tmr, tmr-scrubbed (with a scrub interval), single-copy.
    const std::vector<Implementation>& implementations() const { return implementations_; }
    // Of implementation k (as implementations()): the fault-free flight's
    // steps, the bits its doubles hold, its strata in report order.
    std::uint64_t steps(std::size_t k) const;
    std::uint64_t bits(std::size_t k) const;
    const std::vector<FlightStratum>& strata(std::size_t k) const;

    // Draw `draw` of stratum s of implementation k: its double, bit and step
    // (uniform over the stratum's cells, from splitmix64 keyed by the seed,
    // the implementation's family, the stratum and the draw: the scrubbed
    // block takes the block's draws).
    struct Cell {
        StoreId store;
        std::uint32_t index;
        int bit;
        std::uint64_t step;
    };
    Cell cell(std::size_t k, std::size_t s, std::uint64_t draw) const;

    // Bit 0: the flight with that one flip fails its mission; bit 1: and its
    // wrong outputs were signs of zeros only.
    std::uint8_t flyFlip(std::size_t k, const Cell& c);
    // Run `run` with exactly k upsets (KUpsets over the implementation's
    // doubles and fault-free steps) fails its mission.
    bool flyKUpsets(std::size_t k, std::uint32_t upsets, std::uint64_t run);

    // One implementation in the loop (census_flight.cpp).
    struct Flown;

private:
    std::uint8_t fly(Flown& f, const upsets::UpsetSchedule& upsets, std::uint64_t lastUpsetStep);

    FlightCensusSettings settings_;
    std::shared_ptr<const flight::Mission> mission_;
    std::vector<Implementation> implementations_;
    std::vector<std::unique_ptr<Flown>> flown_;  // per implementation
    upsets::UpsetLanding landing_;
};

struct FlightCensusResult {
    std::vector<std::vector<StratumCount>> strata;  // [implementation][stratum]
    KSampling sampled;
};

// Every draw and k-upset run in process (jobs 1) or over forked workers;
// the result does not depend on jobs. Leaves the block's stores as it found
// them.
FlightCensusResult runFlightCensus(FlightCensusPlan& plan, unsigned jobs);

// The report: the header, and one row per implementation and stratum,
// without line ends.
std::string flightCensusReportHeader();
void forEachFlightCensusRow(const FlightCensusPlan& plan, const FlightCensusResult& result,
                            const std::function<void(const std::string&)>& put);

// `upset --census --fly`: the mission and the law as `upset --fly` takes them.
void flightCensusCommand(const UpsetOptions& options);
// The same for the module, with the mission and the law given: the report
// (as -o writes it) and, per implementation, c1 with its interval.
struct FlightCensusCoefficients {
    std::string implementation;
    std::uint64_t bits = 0;
    std::uint64_t steps = 0;
    std::uint64_t strata = 0;
    std::uint64_t draws = 0;  // all strata's
    C1Estimate c1;
    std::uint32_t scrubEvery = 0;
    std::vector<std::uint32_t> ks;
    std::vector<std::uint64_t> failed;  // per k
    std::uint64_t runs = 0;
    std::uint64_t seed = 0;
};
struct FlightCensusStudy {
    std::string report;
    std::vector<FlightCensusCoefficients> implementations;
};
FlightCensusStudy flightCensusStudy(const UpsetOptions& options, flight::Mission mission,
                                    const flight::Controller& controller);

}  // namespace vesperlanthorn::studies

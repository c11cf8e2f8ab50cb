// The failure probability over a mission far longer than the scenario, from
// the census: not as independent passes alone, since copies that nothing
// rewrites collect upsets over the whole mission.
//
// The census tells, for every bit of every double and copy, whether its flip
// heals within the pass (rewritten at the next step or the next vote), stays
// until the next scrub, or stays for good (latent at the scenario's end). The
// mission is then
//   - the transient part: each pass failing independently, as the
//     extrapolation per run gives it, without the pairs of lasting copies
//     inside one pass (counted below);
//   - the lone doubles (the single copy's, a SignalStore double without
//     copies) whose flip lasts: a failure deferred to the next read of that
//     bit, where a flip of it fails at some step; one per pass as well;
//   - the lasting part: for each value held in three copies, Poisson arrivals
//     of lasting flips into each copy at lambda x its lasting bits, over the
//     time since the mission's start (a scrub renews what it reaches), and
//     the vote's verdict on the copies wrong at once: copy 2 with copy 1 or
//     copy 3 hands on a wrong value; copies 1 and 3 do only when they are
//     wrong alike (the same bit).
// The interval: the transient part's ends; the lasting part counts, at its
// low end and estimate, each value alone and only the bits whose flip fails
// the single copy (the value is read); at its high end every lasting bit and
// every value as if all were combined before one vote (wrong copies of two
// values meeting in a computation), which no census run rules out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/elements.h"
#include "studies/census.h"

namespace vesperlanthorn::studies {

// The failure probability over a mission of `passes` passes of the scenario
// (not a whole number in general), each failing independently with the
// probability per run: 1 - (1 - p)^passes, as -expm1(passes log1p(-p)) so
// that it keeps its digits where p passes is small. Grows with p, so an
// interval for p carries over end by end.
double overPasses(double p, double passes);

// The mission: days of passes of `steps` control steps of `period` seconds,
// at the rate of `pass` (its estimate and interval), the passes independent.
struct MissionFailure {
    double passes = 0.0;  // days 86400 / (steps period)
    double estimate = 0.0;
    double low = 0.0;
    double high = 0.0;
};
MissionFailure missionFailure(const Extrapolation& pass, double days, std::uint64_t steps, double period);

// The mean time to failure in seconds where the failure probability per
// pass p is the same in every pass (a constant failure rate): the pass's
// duration over -log1p(-p); infinite for p = 0.
double meanTimeToFailure(double p, std::uint64_t steps, double period);

// How long a wrong copy of one double stays wrong, from its census row.
enum class WrongFor {
    pass,   // rewritten within the pass: the next step or the next vote
    scrub,  // until the next scrub: latent only after the pass's last scrub
    never,  // nothing rewrites it: latent at flips before the last scrub too
};

// One value of an implementation as the mission sees it: an element's
// three copies (the block), or a lone double.
struct LastingValue {
    std::uint32_t copies = 3;  // 3, or 1 for a lone double
    // Per copy and bit: the share of the pass's steps at which its flip is
    // latent (wrong at the pass's end without failing it).
    std::array<std::array<double, 64>, 3> latent{};
    // Per copy and bit: nothing rewrites it (every flip of it either fails
    // the pass or is latent) and no scrub renews it: its flips last for good.
    std::array<std::array<bool, 64>, 3> forGood{};
    // Per bit: a wrong value is read (its flip fails the single copy, or
    // the lone double itself, at some step). All true where nothing tells.
    std::array<bool, 64> read{};
    // Three copies: the double of each copy as the upsets address it.
    StoreId store = StoreId::input;
    std::array<std::uint32_t, 3> index{};
};

struct DurationModel {
    std::uint64_t steps = 0;       // of one pass
    std::uint32_t scrubEvery = 0;  // of this implementation, 0: none
    std::vector<LastingValue> values;  // those with a lasting copy only
    // Doubles (copies) by how long a wrong one stays wrong.
    std::uint64_t doublesFor[3] = {0, 0, 0};  // indexed by WrongFor
    // The values of three copies among `values`, and from the pair census
    // (meetPairs) meets[a][b]: value a wrong in copy 1 and value b wrong in
    // copy 2 from the pass's start fail it (the two meet before a vote);
    // empty: each value alone.
    std::vector<std::size_t> triples;
    std::vector<std::vector<std::uint8_t>> meets;
};

// The scenario twice: the census of its second pass (CensusPlan's
// firstFlip at the pass's length) tells what lasts in the mission's later
// passes, which start from the state the pass before left, not from the
// first step's values (a state first written in the pass heals a flip
// before it in the first pass only).
std::vector<simulation::StepPorts> twoPasses(const std::vector<simulation::StepPorts>& pass);

// Per element, the bits whose flip fails the single copy at some step (the
// value is read): from the single copy's rows of a census; empty without.
using ReadBits = std::map<const ElementInfo*, std::array<bool, 64>>;
ReadBits readBits(const CensusPlan& plan, const CensusResult& census);

// The model of implementation `k` (as plan.implementations()) from its
// census (of the flips from plan.firstFlip() on, one pass); the single
// copy's census, where the plan has it, tells which bits of an element are
// read.
// `read` stands in where the plan has no single copy (the scrubbed block
// alone); without either, every bit counts as read.
DurationModel durationModel(const CensusPlan& plan, const CensusResult& census, std::size_t k,
                            const ReadBits* read = nullptr);

// The pair census of the lasting values: for every ordered pair (a, b) of
// values of three copies, one run of the pass with a read bit of a flipped
// in copy 1 and one of b in copy 2 at its first step, judged as the study
// judges it (copy 3 stands to copy 2 as copy 1 does: the vote hands on copy
// 2 when copy 1 agrees with neither). Fills model.meets.
void meetPairs(CensusPlan& plan, Implementation impl, DurationModel& model);

// The parts at rate lambda (per bit per step) over `missionSteps` control
// steps, with the pass's extrapolation.
struct DurationFailure {
    double passes = 0.0;
    // Per pass, independent: the transient part and the deferred lone
    // doubles; its ends.
    double perPass = 0.0, perPassLow = 0.0, perPassHigh = 0.0;
    // The lasting values over the whole mission.
    double lasting = 0.0, lastingLow = 0.0, lastingHigh = 0.0;
    double estimate = 0.0, low = 0.0, high = 0.0;
    // No lasting values: every pass fails alike, the mean time to failure
    // stands on perPass.
    bool constantRate = true;
};
// `firstPass`: the first pass's own extrapolation (from the first step's
// values), counted once, the other passes as `pass`; without it every pass
// is `pass`.
DurationFailure durationFailure(const DurationModel& model, const Extrapolation& pass, double lambda,
                                double missionSteps, const Extrapolation* firstPass = nullptr);

// Every implementation of a census over a mission of `missionSteps` control
// steps at rate lambda: the later pass's census of `scenario` (the
// scenario the plan was made of, with the plan's scrub interval and
// implementations), each implementation's model with its pair census, the
// later passes' extrapolation with the later pass's single flips, the first
// pass's with its own census (`firstCensus`, of the plan), both with the
// sampled k of `sampled`; as plan.implementations().
struct ImplementationDuration {
    DurationModel model;
    DurationFailure failure;
};
// `read`: given to a plan without a single copy (see durationModel); filled
// from a plan with one.
std::vector<ImplementationDuration> missionDurations(const CensusPlan& plan, const CensusResult& firstCensus,
                                                     const std::vector<simulation::StepPorts>& scenario,
                                                     const KSampling& sampled, unsigned jobs, double lambda,
                                                     double missionSteps, ReadBits* read = nullptr);

// The failure probability at time `t` (steps since the mission's start) of
// the lasting values: low, each value alone with its read bits; estimate,
// the pairs that meet (meets) with their read bits; high, the pairs that
// meet with every lasting bit.
struct LastingFailure {
    double low = 0.0;
    double estimate = 0.0;
    double high = 0.0;
};
LastingFailure lastingFailure(const DurationModel& model, double lambda, double t);

}  // namespace vesperlanthorn::studies

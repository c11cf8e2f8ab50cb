// `vesperlanthorn upset --census`: every single bit flip, exhaustively, and
// the failure probability per run extrapolated from it to real upset rates.
//
// The census flips one bit of one double at one step, for every bit of every
// double an implementation holds and every step of the scenario (open loop),
// and judges each run as the upset study does. For small rates lambda (per
// bit per step) a run meets at most one upset, so P_fail(lambda) ~ c1 lambda
// with c1 the number of (bit, step) pairs whose flip fails the run.
//
// A census run starts from the fault-free run's state before its step (a
// checkpoint) and ends as soon as its state is known: equal to the
// fault-free state at a fault point (nothing more can go wrong), equal to
// the state of the same double with one bit flipped at that fault point (the
// run of that flip, already counted: the steps go from last to first), or
// failed in a way that is not a zero's sign.
//
// Runs with exactly k upsets (k >= 2) are sampled, each upset uniform over
// bits x steps, as the study's Poisson upsets are once their number is given.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simulation/ports.h"
#include "studies/interval.h"
#include "studies/shard.h"
#include "studies/upset.h"

namespace vesperlanthorn::studies {

// What the census found for one double: per bit, the steps at which its flip
// fails the run, and of those the ones that differ only in signs of zeros.
// `latent`: the steps at which its flip does not fail the run but leaves the
// state wrong at the end of the scenario (no fault point, nor the end, where
// it is the fault-free state again): a wrong copy nothing rewrites.
struct CensusDouble {
    std::array<std::uint32_t, 64> failing{};
    std::array<std::uint32_t, 64> zeroSignOnly{};
    std::array<std::uint32_t, 64> latent{};
};

class KUpsets;

// The implementations of a census: the block, the scrubbed block (with a scrub
// interval; the same doubles as the block), the single copy; and its items,
// every double of each. What the report and the summary stand on besides the
// counts, known from the number of steps alone (as a merge knows it).
// With `flag` the block's firstCallFlag is an item too (its 32 bits, after
// the block's doubles), as --store-factors firstCallFlag=1 counts it.
class CensusFacts {
public:
    // With scrubbedOnly (and a scrub interval) the scrubbed block alone.
    CensusFacts(std::uint64_t steps, std::uint32_t scrubEvery, bool scrubbedOnly = false, bool flag = false);

    std::uint64_t steps() const { return steps_; }
    std::uint32_t scrubEvery() const { return scrubEvery_; }
    // In report order: tmr, tmr-scrubbed (with a scrub interval), single-copy.
    const std::vector<Implementation>& implementations() const { return implementations_; }
    upsets::UpsetSpace space(Implementation i) const;
    bool flag() const { return flag_; }
    // The flag's bits the census flips in an implementation: 32 in the
    // block's (scrubbed or not) when counted, else 0.
    std::uint32_t flagBits(Implementation i) const;
    // The bits an implementation holds, the counted flag's included.
    std::uint64_t bits(Implementation i) const;
    // An implementation's census items: its doubles, and the flag when counted.
    std::uint64_t itemsOf(Implementation i) const;

    // The census items: every double of every implementation, in report order.
    std::uint64_t items() const;
    struct Item {
        Implementation implementation;
        StoreId store;
        std::uint32_t index;  // the double in its store, as the upsets number them
        bool flag = false;    // firstCallFlag (store and index unused)
    };
    Item item(std::uint64_t n) const;

private:
    std::uint64_t steps_;
    std::uint32_t scrubEvery_;
    bool flag_;
    std::vector<Implementation> implementations_;
};

class CensusPlan {
public:
    // The steps as the upset study takes them (the injector off). With
    // scrubbedOnly (and a scrub interval) the scrubbed block alone. With
    // firstFlip, flips only at that step and later (the steps before it
    // bring the state there, fault-free): the census of a later pass.
    // With `flag` firstCallFlag is counted (CensusFacts).
    CensusPlan(std::vector<simulation::StepPorts> scenario, std::uint32_t scrubEvery, bool scrubbedOnly = false,
               std::uint64_t firstFlip = 0, bool flag = false);
    ~CensusPlan();
    CensusPlan(const CensusPlan&) = delete;
    CensusPlan& operator=(const CensusPlan&) = delete;

    const CensusFacts& facts() const { return facts_; }
    std::uint64_t steps() const { return facts_.steps(); }
    std::uint64_t firstFlip() const { return firstFlip_; }
    std::uint32_t scrubEvery() const { return scrubEvery_; }
    const std::vector<Implementation>& implementations() const { return facts_.implementations(); }
    upsets::UpsetSpace space(Implementation i) const { return facts_.space(i); }
    std::uint64_t bits(Implementation i) const { return facts_.bits(i); }
    std::uint64_t items() const { return facts_.items(); }
    using Item = CensusFacts::Item;
    Item item(std::uint64_t n) const { return facts_.item(n); }
    // Every bit of one item's double at every step.
    CensusDouble run(std::uint64_t n);

    // One run with exactly these upsets, judged as the study judges it
    // (the study's own run, every step).
    bool failsWith(Implementation i, const upsets::UpsetSchedule& upsets);
    // The same from the checkpoints: from the step of the first upset, and
    // on from the next upset's step wherever the state is the fault-free
    // one at a fault point without upsets; ended at the first wrong output.
    bool failsWith(Implementation i, const KUpsets& upsets);

    const std::vector<simulation::StepPorts>& scenario() const { return *steps_; }

private:
    struct Block;
    struct Single;
    std::uint32_t scrubEvery_;
    std::uint64_t firstFlip_;
    std::shared_ptr<const std::vector<simulation::StepPorts>> steps_;
    CensusFacts facts_;
    std::unique_ptr<Block> block_;
    std::unique_ptr<Single> single_;
    // The study's simulations, for the sampled runs.
    std::unique_ptr<UpsetSimulation> blockStudy_;
    std::unique_ptr<UpsetSimulation> singleStudy_;
    UpsetRunOutcome blockTwin_;
    UpsetRunOutcome singleTwin_;
    upsets::UpsetLanding landing_;
};

// Per implementation (indexed as plan.implementations()), per double in store
// order.
struct CensusResult {
    std::vector<std::vector<CensusDouble>> doubles;
    // The sums over rows: failing (bit, step) pairs, c1, and those of zero
    // signs only.
    std::vector<std::uint64_t> failing;
    std::vector<std::uint64_t> zeroSignOnly;
    // The (bit, step) pairs whose flip is latent (not in the report).
    std::vector<std::uint64_t> latent;
};

// Every item in process (jobs 1) or over forked workers; the result does not
// depend on jobs. Leaves the block's stores as it found them. With `range`,
// only those items: the others' doubles stay zero, out of the sums.
CensusResult runCensus(CensusPlan& plan, unsigned jobs);
CensusResult runCensus(CensusPlan& plan, unsigned jobs, ItemRange range);
// The sums of `result`'s doubles into its failing, zeroSignOnly and latent.
void sumCensus(CensusResult& result);

// The report: the header and one row per implementation, double and bit
// (element and copy as the block names them; a SignalStore double without a
// name is "#INDEX" with copy "-"), without line ends.
std::string censusReportHeader();
void forEachCensusRow(const CensusFacts& facts, const CensusResult& result,
                      const std::function<void(const std::string&)>& put);
void forEachCensusRow(const CensusPlan& plan, const CensusResult& result,
                      const std::function<void(const std::string&)>& put);

// The upsets of sampled run `run` with exactly k upsets of implementation i:
// each at a uniform (double, bit, step), from splitmix64 keyed by the seed,
// k, the implementation and the run. With flagBits (32, the flag counted)
// the bits are the doubles' then the flag's, as the study's draws weigh them.
class KUpsets final : public upsets::UpsetSchedule {
public:
    KUpsets(const upsets::UpsetSpace& space, std::uint64_t steps, std::uint32_t k,
            std::uint64_t seed, Implementation i, std::uint64_t run, std::uint32_t flagBits = 0);
    std::uint32_t count(std::uint64_t step) const override;
    upsets::Upset upset(std::uint64_t step, std::uint32_t j) const override;
    std::uint32_t flagCount(std::uint64_t step) const override;
    upsets::Upset flagUpset(std::uint64_t step, std::uint32_t j) const override;
    // The first step with an upset at or after `step`; none: UINT64_MAX.
    std::uint64_t nextStep(std::uint64_t step) const;

private:
    struct Placed {
        std::uint64_t step;
        upsets::Upset upset;
    };
    std::vector<Placed> placed_;  // by step, then draw order
};

// Sampled P(fail | exactly k upsets): failing runs of `runs`, per
// implementation (as plan.implementations()) and k.
struct KSampling {
    std::vector<std::uint32_t> ks;
    std::uint64_t runs = 0;
    std::uint64_t seed = 1;
    std::vector<std::vector<std::uint64_t>> failed;  // [implementation][k]
};
KSampling sampleKUpsets(CensusPlan& plan, std::vector<std::uint32_t> ks, std::uint64_t runs,
                        std::uint64_t seed, unsigned jobs);
// Only the runs `range` of the implementations x ks x runs, numbered
// implementation first, then k, then run.
KSampling sampleKUpsets(CensusPlan& plan, std::vector<std::uint32_t> ks, std::uint64_t runs,
                        std::uint64_t seed, unsigned jobs, ItemRange range);

// The census as a study's items, in order, a segment each: the census of
// every implementation (a double an item), then its k-upset runs (as
// sampleKUpsets numbers them); with a scrub search (--target and
// --mission-days), for each scrub interval tried (scrubCandidates), the
// scrubbed block's census and its k-upset runs. Shards slice them.
struct CensusSegment {
    CensusFacts facts;
    std::uint64_t begin = 0;    // its first item
    std::uint64_t doubles = 0;  // its census items
    std::uint64_t runs = 0;     // its k-upset runs
    std::uint64_t end() const { return begin + doubles + runs; }
};
std::vector<CensusSegment> censusSegments(std::uint64_t steps, std::uint32_t scrubEvery, std::size_t ks,
                                          std::uint64_t runs, bool scrubSearch, bool flag = false);

// The scrub intervals tried for a target: 1, 2, 5 times the powers of 10
// up to the pass, and the one given.
std::vector<std::uint32_t> scrubCandidates(std::uint64_t steps, std::uint32_t given);

// What the census study's items found, per segment: what a slice of them
// holds (its census's doubles and its k-upset counts; zero outside the
// slice), or, added up over every slice, the whole study.
struct CensusOutcome {
    std::vector<CensusResult> census;
    std::vector<KSampling> sampled;
};
// Zero counts of the segments' shape: what a slice that reaches none of
// them holds, and where a merge adds its parts up.
CensusOutcome emptyCensusOutcome(const std::vector<CensusSegment>& segments, const std::vector<std::uint32_t>& ks,
                                 std::uint64_t runs, std::uint64_t seed);

// What a part of the items `range` holds, in order: for each segment its
// doubles in the range (`take(segment, true, item, 0)`, the item counted
// from the segment's first double), then each of its (implementation, k)
// cells whose runs the range reaches (`take(segment, false, cell, runs in
// the range)`, cell = implementation x ks + k).
void forEachCensusPartRow(const std::vector<CensusSegment>& segments, std::size_t ks, std::uint64_t runs,
                          ItemRange range,
                          const std::function<void(std::size_t, bool, std::uint64_t, std::uint64_t)>& take);

// A segment's double `item` (from its first) as its implementation (in
// facts.implementations()) and the double's place among that one's.
std::pair<std::size_t, std::size_t> censusDoubleAt(const CensusFacts& facts, std::uint64_t item);

// Runs the census study's items: each segment's plan made once, when a
// slice first reaches it.
class CensusRunner {
public:
    // With `flag` firstCallFlag is counted (CensusFacts).
    CensusRunner(std::vector<simulation::StepPorts> scenario, std::uint32_t scrubEvery, std::vector<std::uint32_t> ks,
                 std::uint64_t runs, std::uint64_t seed, bool scrubSearch, bool flag = false);
    ~CensusRunner();
    const std::vector<CensusSegment>& segments() const { return segments_; }
    std::uint64_t items() const { return segments_.back().end(); }
    const std::vector<simulation::StepPorts>& scenario() const { return scenario_; }
    // Segment g's plan, made now if no slice has reached it yet.
    const CensusPlan& plan(std::size_t g);
    // The items of `range` over `jobs` workers (each segment's census, then
    // its runs).
    CensusOutcome run(ItemRange range, unsigned jobs);

private:
    std::vector<simulation::StepPorts> scenario_;
    std::vector<std::uint32_t> ks_;
    std::uint64_t runs_;
    std::uint64_t seed_;
    bool flag_;
    std::vector<CensusSegment> segments_;
    std::vector<std::unique_ptr<CensusPlan>> plans_;
};

// The census for the module: its report (as -o writes it) and, per
// implementation in report order, what the extrapolation stands on.
struct CensusCoefficients {
    std::string implementation;
    std::uint64_t bits = 0;
    std::uint64_t steps = 0;
    std::uint64_t c1 = 0;
    std::uint64_t zeroSignOnly = 0;
    std::uint64_t latent = 0;
    std::uint32_t scrubEvery = 0;
    std::vector<std::uint32_t> ks;
    std::vector<std::uint64_t> failed;  // per k
    std::uint64_t runs = 0;
    std::uint64_t seed = 0;
};
// The mission's figures of one implementation, as the summary prints them
// (--mission-days): the duration model's failure probability over the
// mission, its parts, the passes alone, and the mean time to failure in
// seconds where the rate is constant (infinite where it never fails).
struct CensusMissionRow {
    std::string implementation;
    double estimate = 0.0, low = 0.0, high = 0.0;
    double perPass = 0.0, perPassLow = 0.0, perPassHigh = 0.0;
    double lasting = 0.0, lastingLow = 0.0, lastingHigh = 0.0;
    double passesAlone = 0.0, passesAloneLow = 0.0, passesAloneHigh = 0.0;
    std::uint64_t latent = 0;
    bool constantRate = true;
    double mttf = 0.0, mttfLow = 0.0, mttfHigh = 0.0;  // seconds; constantRate only
};
struct CensusStudy {
    std::string report;
    std::vector<CensusCoefficients> implementations;
    // With mission days: per implementation in report order.
    std::vector<CensusMissionRow> mission;
    // With a target too: the longest scrub interval tried that keeps the
    // scrubbed block's upper end at or below it (steps; 0: none does).
    std::uint32_t scrubForTarget = 0;
};

// P_fail(lambda) = sum over k of Poisson(k; lambda bits steps) P(fail | k):
// k = 0 never fails, k = 1 exact from the census, k >= 2 sampled. The
// interval: each sampled share's Clopper-Pearson interval at 1 - 5 %/m (m
// sampled k, so that all hold together with at least 95 %, Bonferroni), the
// lower ends weighted for the low end, the upper ends weighted plus the
// Poisson probability of more upsets than the largest k (each of which may
// fail) for the high end. The k not sampled between 2 and the largest count
// as the tail does: anything from 0 to 1.
struct Extrapolation {
    double mean = 0.0;      // upsets per run: lambda bits steps
    double estimate = 0.0;  // the sampled shares weighted, the tail left out
    double low = 0.0;
    double high = 0.0;
    double tail = 0.0;  // P(more upsets than the largest sampled k)
};
Extrapolation extrapolate(double lambda, std::uint64_t bits, std::uint64_t steps,
                          std::uint64_t censusFailing, const std::vector<std::uint32_t>& ks,
                          const std::vector<std::uint64_t>& failed, std::uint64_t runs);

// The terms k >= 2 of that sum added to x at x.mean upsets per run: each
// sampled share with its Clopper-Pearson interval missing with at most
// tailEach on each side, a k not sampled up to the largest as anything from
// 0 to 1, then the Poisson tail beyond the largest k in x.high (x.tail).
void addSampledUpsets(Extrapolation& x, const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed,
                      std::uint64_t runs, double tailEach);

// The highest rate (per bit per step) at which the upper end of the
// extrapolation stays at or below a failure probability per run `target`
// (0 < target < 1), by bisection in the logarithm of the rate between 1e-30
// and 1 (the upper end grows with the rate); 1 when it stays below even there.
double rateForTarget(double target, std::uint64_t bits, std::uint64_t steps, std::uint64_t censusFailing,
                     const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed,
                     std::uint64_t runs);

}  // namespace vesperlanthorn::studies

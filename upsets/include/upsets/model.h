// Single-event upsets as radiation makes them: bit flips at a rate per bit
// per control step, landing anywhere in the doubles an implementation
// holds. A tool-side model; the block's own injector is not involved.
//
// In step i of a run the number of upsets is Poisson(rate x bits), bits
// being the targeted bits weighted by the per-store factors; each upset
// picks a store in proportion to its weighted bits, a double uniformly in
// it, and a bit (or the first of k adjacent bits) uniformly in the double.
//
// Every draw comes from splitmix64 keyed by (run seed, step, upset number),
// so an upset depends on nothing but those: not on the order in which runs
// are computed, nor on the other steps. The count of a step comes from one
// uniform number by inversion while the mean is at most 256, so a run at a
// lower rate sees the first of the upsets it sees at a higher rate.
#pragma once

#include <array>
#include <cstdint>

#include "core/elements.h"

namespace vesperlanthorn::upsets {

// The doubles an implementation holds, per store (indexed by StoreId), and
// the bits of its firstCallFlag: the block keeps one int32 (one value, not
// three copies); the twin has none (it starts initialised).
struct UpsetSpace {
    std::array<std::uint32_t, storeCount> doubles{};
    std::uint32_t flagBits = 0;

    std::uint64_t totalDoubles() const;
};

// Every double of the block's five stores, the SignalStore's 1910 included,
// and firstCallFlag's 32 bits.
UpsetSpace blockSpace();
// The single copy's: one copy of each element, six SignalStore doubles.
UpsetSpace singleCopySpace();

struct UpsetModel {
    // The rate in store s is storeFactor[s] x the rate; 0 spares the store.
    std::array<double, storeCount> storeFactor{1.0, 1.0, 1.0, 1.0, 1.0};
    // The rate in firstCallFlag is flagFactor x the rate. Its upsets are
    // drawn apart from the stores' (their own stream), so a flag factor
    // leaves every store upset of a run as it was; 0 (the default) leaves
    // the flag out.
    double flagFactor = 0.0;
    // Bits one upset flips: k adjacent bits of one double (1 to 64), unless
    // there is a size mix.
    int adjacentBits = 1;
    // The size mix: sizeShare[k] is the share of upsets of k bits (1 to
    // maxUpsetBits); all zero for none. An upset of k bits flips k adjacent
    // bits from its bit upwards, on into the next double of its store (bit
    // 63 of a double lies next to bit 0 of the next in memory).
    static constexpr int maxUpsetBits = 8;
    std::array<double, maxUpsetBits + 1> sizeShare{};
    bool sizeMixed() const;
    // The share of upsets whose bits stay stuck at their flipped value.
    double stuckShare = 0.0;
    // Stuck bits are forced again after the law too (UpsetLanding::restick).
    bool stuckAfterLaw = false;
};

// One upset: `bitCount` bits from `firstBit` of double `index` of a store
// (element index x 3 + copy in a Triple store; the twin's element index in
// its own stores). Bits past 63 go on in the next double of the store (none
// past its last). Of firstCallFlag (`flag`; store and index unused) only bits
// below 32 exist.
struct Upset {
    StoreId store;
    std::uint32_t index;
    std::uint8_t firstBit;
    std::uint8_t bitCount;
    bool stuck;
    bool flag = false;
};

// The bits the upsets of one step are drawn over: the space's bits, each
// store's weighted by its factor.
double weightedBits(const UpsetModel& model, const UpsetSpace& space);

// The upsets of one run, step by step.
class UpsetSchedule {
public:
    virtual ~UpsetSchedule() = default;
    // The number of upsets in a step.
    virtual std::uint32_t count(std::uint64_t step) const = 0;
    // Upset j (0 to count - 1) of a step.
    virtual Upset upset(std::uint64_t step, std::uint32_t j) const = 0;
    // The upsets of firstCallFlag in a step, and upset j of them.
    virtual std::uint32_t flagCount(std::uint64_t) const { return 0; }
    virtual Upset flagUpset(std::uint64_t, std::uint32_t) const { return Upset{StoreId::input, 0, 0, 1, false, true}; }
};

// The upsets of one run of one implementation at one rate, drawn.
class UpsetSource final : public UpsetSchedule {
public:
    // rate: per bit per step, 0 to 1.
    UpsetSource(const UpsetModel& model, const UpsetSpace& space, double rate,
                std::uint64_t seed);

    // The Poisson mean of one step: rate x weighted bits.
    double meanPerStep() const { return mean_; }
    std::uint32_t count(std::uint64_t step) const override;
    Upset upset(std::uint64_t step, std::uint32_t j) const override;
    std::uint32_t flagCount(std::uint64_t step) const override;
    Upset flagUpset(std::uint64_t step, std::uint32_t j) const override;

private:
    // The bits of upset j of a step, from the stream `key`: one size drawn
    // from the mix, or the model's adjacent bits.
    int sizeOf(std::uint64_t key, std::uint32_t j) const;

    UpsetModel model_;
    UpsetSpace space_;
    std::uint64_t seed_;
    double mean_;
    std::uint32_t chunks_;     // the mean is split into this many equal parts
    double chunkZero_;         // exp(-mean / chunks): the chance of no upset in a part
    std::array<double, storeCount> cumulative_{};  // weighted doubles, running sum
    std::array<double, UpsetModel::maxUpsetBits + 1> sizeCumulative_{};  // the mix, running sum
    std::uint64_t flagSeed_;
    double flagMean_;  // rate x the flag's weighted bits (at most 32)
    double flagZero_;  // exp(-flagMean_)
};

// The seed of one implementation's upsets in run r of a study with seed S:
// the campaign's mixing of S and r, then the implementation's number
// (0 the block, 1 the single copy) mixed in, so the two draw independently.
std::uint64_t upsetSeed(std::uint64_t studySeed, std::uint64_t run, std::uint64_t implementation);

}  // namespace vesperlanthorn::upsets

#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/snapshot.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "upsets/landing.h"
#include "upsets/model.h"
#include "upsets/region_rate.h"

namespace vesperlanthorn::upsets {
namespace {

TEST(UpsetSpace, EveryDoubleOfEachImplementation) {
    const UpsetSpace block = blockSpace();
    const UpsetSpace single = singleCopySpace();
    // The first four stores hold three copies of each of the twin's elements, as in 63 = 3 x 21.
    // The last one has 1910 doubles, of which 3 x 6 = 18 belong to named elements.
    EXPECT_EQ((std::array<std::uint32_t, 5>{63, 18, 45, 132, 1910}), block.doubles);
    EXPECT_EQ((std::array<std::uint32_t, 5>{21, 6, 15, 44, 6}), single.doubles);
    // 2168 doubles x 64 bits; the twin's 92 doubles give 5888.
    EXPECT_EQ(138752.0, weightedBits(UpsetModel{}, block));
    EXPECT_EQ(5888.0, weightedBits(UpsetModel{}, single));
    UpsetModel noSignal;
    noSignal.storeFactor[4] = 0.0;
    noSignal.storeFactor[3] = 0.5;
    // Half weight turns the 132 parameter doubles into 66, and the SignalStore drops out.
    EXPECT_EQ(64.0 * (63 + 18 + 45 + 66), weightedBits(noSignal, block));
}

TEST(UpsetSource, RateZeroGivesNoUpset) {
    for (const UpsetSpace& space : {blockSpace(), singleCopySpace()}) {
        const UpsetSource source(UpsetModel{}, space, 0.0, 7);
        EXPECT_EQ(0.0, source.meanPerStep());
        for (std::uint64_t i = 0; i < 10000; ++i) ASSERT_EQ(0u, source.count(i));
    }
}

// Counts over 20000 steps: mean and variance of a Poisson law, also past
// the mean at which one step's count is drawn in parts. The draws are
// seeded, so the bounds (five standard errors) are checked once and for all.
TEST(UpsetSource, CountsPerStepArePoisson) {
    // The mean of 700 is above 256, so count() adds up three draws of about 233.3 each.
    for (const double mean : {0.05, 2.0, 40.0, 700.0}) {
        const UpsetSource source(UpsetModel{}, blockSpace(), mean / 138752.0, 11);
        EXPECT_DOUBLE_EQ(mean, source.meanPerStep());
        constexpr int steps = 20000;
        double sum = 0.0, squares = 0.0;
        for (int i = 0; i < steps; ++i) {
            const double n = source.count(static_cast<std::uint64_t>(i));
            sum += n;
            squares += n * n;
        }
        const double m = sum / steps;
        const double variance = squares / steps - m * m;
        EXPECT_NEAR(mean, m, 5.0 * std::sqrt(mean / steps)) << "mean " << mean;
        // The variance of a Poisson law equals its mean. The added 0.01 makes room for small
        // means, where the standard error of the variance is well above mean x sqrt(2 / steps).
        EXPECT_NEAR(mean, variance, 5.0 * mean * std::sqrt(2.0 / steps) + 0.01) << "mean " << mean;
    }
}

// The same seed at a lower rate: never more upsets in a step, and the ones
// it has are the first ones of the higher rate.
TEST(UpsetSource, ALowerRateSeesTheFirstUpsetsOfAHigherOne) {
    const UpsetSource low(UpsetModel{}, blockSpace(), 1e-6, 3);
    const UpsetSource high(UpsetModel{}, blockSpace(), 1e-5, 3);
    std::uint64_t lowTotal = 0, highTotal = 0;
    for (std::uint64_t i = 0; i < 5000; ++i) {
        const std::uint32_t a = low.count(i), b = high.count(i);
        // Both sources derive the same uniform number for a step, and inverting it at a larger
        // mean cannot give a smaller count.
        ASSERT_LE(a, b) << "step " << i;
        lowTotal += a;
        highTotal += b;
        for (std::uint32_t j = 0; j < a; ++j) {
            // upset() depends on the seed, the step and j but not on the rate, so equal j must
            // give equal positions.
            const Upset x = low.upset(i, j), y = high.upset(i, j);
            ASSERT_EQ(x.index, y.index);
            ASSERT_EQ(x.firstBit, y.firstBit);
            ASSERT_EQ(x.store, y.store);
        }
    }
    // The means per step are about 0.139 and 1.39, so some 694 and 6938 upsets are expected over
    // 5000 steps. The factor of 8 leaves room below the expected 10.
    EXPECT_GT(lowTotal, 500u);
    EXPECT_GT(highTotal, 8 * lowTotal);
}

// Positions are uniform over the weighted doubles: each store gets its
// share, every double and every bit is reached, multi-bit upsets stay in
// one double, a factor 0 spares a store.
TEST(UpsetSource, UpsetsLandUniformlyOverTheWeightedDoubles) {
    UpsetModel model;
    model.storeFactor = {1.0, 1.0, 2.0, 1.0, 0.0};
    model.adjacentBits = 3;
    model.stuckShare = 0.25;
    const UpsetSpace space = singleCopySpace();
    const UpsetSource source(model, space, 0.01, 5);
    std::array<std::uint64_t, 5> byStore{};
    std::set<std::pair<int, std::uint32_t>> doubles;
    std::array<std::uint64_t, 64> byBit{};
    std::uint64_t total = 0, stuck = 0;
    for (std::uint64_t i = 0; i < 4000; ++i) {
        for (std::uint32_t j = 0, n = source.count(i); j < n; ++j) {
            const Upset u = source.upset(i, j);
            ASSERT_LT(u.index, space.doubles[static_cast<std::size_t>(u.store)]);
            ASSERT_EQ(3, u.bitCount);
            // With three adjacent bits the first one is drawn from 65 - 3 = 62 positions, 0 to 61,
            // so the last bit is at most 63.
            ASSERT_LE(u.firstBit + u.bitCount, 64);
            ++byStore[static_cast<std::size_t>(u.store)];
            doubles.insert({static_cast<int>(u.store), u.index});
            ++byBit[u.firstBit];
            stuck += u.stuck ? 1 : 0;
            ++total;
        }
    }
    // 0.01 x 64 x (21 + 6 + 2 x 15 + 44) per step.
    EXPECT_NEAR(4000 * 64.64, static_cast<double>(total), 5 * std::sqrt(4000 * 64.64));
    EXPECT_EQ(0u, byStore[4]);
    // The state store has 15 doubles but factor 2, so it should receive 30 of 101 upsets.
    const double weighted = 21 + 6 + 30 + 44;
    const double expected[] = {21 / weighted, 6 / weighted, 30 / weighted, 44 / weighted};
    for (std::size_t s = 0; s < 4; ++s) {
        const double share = static_cast<double>(byStore[s]) / static_cast<double>(total);
        EXPECT_NEAR(expected[s], share, 0.01) << storeName(static_cast<StoreId>(s));
    }
    // Weights change how often a double is hit, not which ones can be: all 86 doubles outside the
    // spared store must turn up.
    EXPECT_EQ(21u + 6 + 15 + 44, doubles.size());
    for (int b = 0; b < 62; ++b) EXPECT_NEAR(total / 62.0, byBit[b], 0.15 * total / 62.0) << b;
    // These bits can be flipped as the second or third of an upset, but none can start there.
    EXPECT_EQ(0u, byBit[62] + byBit[63]);
    EXPECT_NEAR(0.25, static_cast<double>(stuck) / static_cast<double>(total), 0.01);
}

TEST(UpsetSource, EachRunAndImplementationDrawsItsOwnUpsets) {
    std::set<std::uint64_t> seeds;
    for (std::uint64_t run = 0; run < 100; ++run) {
        seeds.insert(upsetSeed(1, run, 0));
        seeds.insert(upsetSeed(1, run, 1));
        seeds.insert(upsetSeed(2, run, 0));
    }
    // Three seeds for each of 100 runs; a collision would make the set smaller.
    EXPECT_EQ(300u, seeds.size());
    const UpsetSource a(UpsetModel{}, blockSpace(), 1e-4, upsetSeed(1, 0, 0));
    const UpsetSource b(UpsetModel{}, blockSpace(), 1e-4, upsetSeed(1, 1, 0));
    int same = 0;
    for (std::uint64_t i = 0; i < 200; ++i) same += a.count(i) == b.count(i) ? 1 : 0;
    // Two runs sharing a stream would agree in all 200 steps. At a mean of about 13.9 per step,
    // independent counts agree only now and then.
    EXPECT_LT(same, 100);
}

// The two rates of an orbit average, on values whose results are exact.
TEST(RegionRates, KeepTheOrbitAverageAndTheShareInside) {
    const double r = 0x1p-20;
    const struct {
        double share, f, inside, outside;
    } cases[] = {
        {0.75, 0.5, 1.5 * r, 0.5 * r},
        {0.75, 0.25, 3.0 * r, r / 3.0},
        {0.5, 0.5, r, r},        // the share the time gives: one rate everywhere
        {0.0, 0.0, 0.0, r},      // never inside: all outside
        {1.0, 1.0, r, 0.0},      // never outside: all inside
        {0.0, 0.5, 0.0, 2.0 * r},
        {1.0, 0.125, 8.0 * r, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        SCOPED_TRACE(c.f);
        const RegionRates got = regionRates(r, c.share, c.f);
        EXPECT_SAME_BITS(c.inside, got.inside);
        EXPECT_SAME_BITS(c.outside, got.outside);
    }
    const std::uint8_t flags[] = {0, 1, 1, 0, 0, 0, 0, 1};
    EXPECT_SAME_BITS(0.375, timeInside(flags));
    EXPECT_SAME_BITS(0.0, timeInside({}));
}

// Each step draws as the plain source at its side's rate (the same seed),
// past the flags at the average; every upset lands where the plain one does.
TEST(RegionUpsetSource, EachStepDrawsAtItsSidesRate) {
    const UpsetModel model;
    const UpsetSpace space = blockSpace();
    const std::uint64_t seed = upsetSeed(3, 7, 0);
    const double rate = 1e-5;
    const RegionRates rates{4e-5, 2e-6};
    std::vector<std::uint8_t> flags(400);
    for (std::size_t i = 100; i < 250; ++i) flags[i] = 1;
    const RegionUpsetSource source(model, space, rate, rates, flags, seed);
    const UpsetSource in(model, space, rates.inside, seed), out(model, space, rates.outside, seed),
        average(model, space, rate, seed);
    std::uint64_t inside = 0, outside = 0;
    for (std::uint64_t step = 0; step < 600; ++step) {
        const std::uint32_t n = source.count(step);
        const UpsetSource& expected = step >= flags.size() ? average : flags[step] != 0 ? in : out;
        ASSERT_EQ(expected.count(step), n) << step;
        if (step < flags.size()) (flags[step] != 0 ? inside : outside) += n;
        for (std::uint32_t j = 0; j < n; ++j) {
            const Upset a = source.upset(step, j), b = average.upset(step, j);
            EXPECT_EQ(a.store, b.store);
            EXPECT_EQ(a.index, b.index);
            EXPECT_EQ(a.firstBit, b.firstBit);
        }
    }
    // The sides differ (150 steps at 5.6 upsets each against 250 at 0.28),
    // so a swap of them would show.
    EXPECT_GT(inside, 5 * outside);
}

TEST(BlockTarget, NamesEveryDoubleThatHasAName) {
    testing::freshStores();
    BlockTarget target;
    std::uint64_t named = 0, unnamed = 0;
    const UpsetSpace space = blockSpace();
    for (std::size_t s = 0; s < storeCount; ++s) {
        const auto store = static_cast<StoreId>(s);
        for (std::uint32_t i = 0; i < space.doubles[s]; ++i) {
            int copy = -1;
            const ElementInfo* e = target.element(store, i, copy);
            if (e == nullptr) {
                ++unnamed;
                continue;
            }
            ++named;
            EXPECT_EQ(store, e->store);
            // Comparing addresses proves that element() and at() mean the same double, which equal
            // values would not.
            EXPECT_EQ(&elementCopy(*e, copy), &target.at(store, i)) << e->name << " " << copy;
        }
    }
    EXPECT_EQ(3 * elementTable().size(), named);
    EXPECT_EQ(1910u - 18u, unnamed);
}

// Lands the upsets of 300 steps in the block's stores with a record, then
// replays the record as fault-script writes on the same start: the stores
// come out the same bit for bit. Stuck bits are forced again every step.
TEST(UpsetLanding, TheRecordReplaysTheLanding) {
    UpsetModel model;
    model.adjacentBits = 2;
    model.stuckShare = 0.5;
    model.storeFactor[4] = 0.02;  // mostly the named elements
    const UpsetSource source(model, blockSpace(), 2e-4, 9);
    testing::freshStores();
    modelInitialize();
    const auto start = std::make_unique<StoreSnapshot>(takeSnapshot());
    BlockTarget target;
    UpsetLanding landing;
    LandingRecord record;
    for (std::uint64_t i = 0; i < 300; ++i) {
        if (i % 7 == 0) stateStore[mode1Integrator0] = Triple{{1.0, 1.0, 1.0}};  // a law's write
        landing.land(source, i, target, &record);
    }
    const auto landed = std::make_unique<StoreSnapshot>(takeSnapshot());
    EXPECT_GT(landing.landed(), 1000u);
    EXPECT_GT(record.unnamedFlips, 0u);
    restoreSnapshot(*start);
    std::size_t next = 0;
    for (std::uint64_t i = 0; i < 300; ++i) {
        if (i % 7 == 0) stateStore[mode1Integrator0] = Triple{{1.0, 1.0, 1.0}};
        std::size_t end = next;
        while (end < record.writes.size() && record.writes[end].step == i) ++end;
        simulation::applyWrites({record.writes.data() + next, end - next});
        next = end;
    }
    EXPECT_EQ(record.writes.size(), next);
    const auto replayed = std::make_unique<StoreSnapshot>(takeSnapshot());
    for (const ElementInfo& e : elementTable()) {
        for (int c = 0; c < copyCount; ++c) {
            restoreSnapshot(*replayed);
            const double again = elementCopy(e, c);
            restoreSnapshot(*landed);
            EXPECT_IDENTICAL_BITS(elementCopy(e, c), again) << e.name << " copy " << c + 1;
        }
    }
}

TEST(UpsetLanding, AStuckBitStaysAtItsFlippedValue) {
    UpsetModel model;
    model.stuckShare = 1.0;
    const UpsetSource source(model, singleCopySpace(), 1.0 / 5888.0, 4);  // one a step on average
    std::uint64_t first = 0;
    while (source.count(first) == 0) ++first;
    const Upset u = source.upset(first, 0);
    single_copy::SingleCopyStores stores;
    SingleCopyTarget target(stores);
    UpsetLanding landing;
    landing.land(source, first, target, nullptr);
    const std::uint64_t mask = 1ull << u.firstBit;
    const std::uint64_t stuckValue = std::bit_cast<std::uint64_t>(target.at(u.store, u.index)) & mask;
    EXPECT_EQ(mask, stuckValue);  // flipped from 0
    // The law writes zero over it; the next fault point forces the bit again.
    target.at(u.store, u.index) = 0.0;
    landing.land(source, first + 1, target, nullptr);
    EXPECT_EQ(mask, std::bit_cast<std::uint64_t>(target.at(u.store, u.index)) & mask);
    landing.reset();
    target.at(u.store, u.index) = 0.0;
    UpsetSource none(model, singleCopySpace(), 0.0, 4);
    landing.land(none, first + 2, target, nullptr);
    EXPECT_SAME_BITS(0.0, target.at(u.store, u.index));
}

TEST(BlockTarget, AScrubWritesTheVoteIntoAllThreeCopies) {
    testing::freshStores();
    const double nan = std::bit_cast<double>(0x7FF8000000000123ull);
    stateStore[mode1Integrator0] = Triple{{1.0, 2.0, 1.0}};
    stateStore[mode1Integrator1] = Triple{{nan, 3.0, 3.0}};
    parameterStore[param5] = Triple{{-0.0, 0.0, 0.0}};
    signalStore.copy(out2Elem1, 2) = 5.0;
    BlockTarget target;
    LandingRecord record;
    target.scrub(12, &record);
    const double expected[][3] = {{1.0, 1.0, 1.0}, {3.0, 3.0, 3.0}, {-0.0, -0.0, -0.0}, {0.0, 0.0, 0.0}};
    const double* got[] = {stateStore[mode1Integrator0].copy, stateStore[mode1Integrator1].copy,
                           parameterStore[param5].copy, &signalStore.copy(out2Elem1, 0)};
    for (int i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_IDENTICAL_BITS(expected[i][c], got[i][c]) << i << " " << c;
    }
    // The vote keeps copy 1's zero: the scrub spreads its sign.
    ASSERT_EQ(5u, record.writes.size());
    EXPECT_EQ("12,mode1Integrator0,2,1", simulation::faultScriptRow(record.writes[0]));
    EXPECT_EQ("12,mode1Integrator1,1,3", simulation::faultScriptRow(record.writes[1]));
    EXPECT_EQ("12,param5,2,-0", simulation::faultScriptRow(record.writes[2]));
    EXPECT_EQ("12,param5,3,-0", simulation::faultScriptRow(record.writes[3]));
    EXPECT_EQ("12,out2Elem1,3,0", simulation::faultScriptRow(record.writes[4]));
}

// Upsets given one by one, all in step 0: the stores' and the flag's.
class GivenUpsets final : public UpsetSchedule {
public:
    std::vector<Upset> stores;
    std::vector<Upset> flags;
    std::uint32_t count(std::uint64_t step) const override { return step == 0 ? static_cast<std::uint32_t>(stores.size()) : 0; }
    Upset upset(std::uint64_t, std::uint32_t j) const override { return stores[j]; }
    std::uint32_t flagCount(std::uint64_t step) const override { return step == 0 ? static_cast<std::uint32_t>(flags.size()) : 0; }
    Upset flagUpset(std::uint64_t, std::uint32_t j) const override { return flags[j]; }
};

TEST(UpsetSpace, TheBlocksFirstCallFlagCountsOnlyWhenTargeted) {
    EXPECT_EQ(32u, blockSpace().flagBits);
    EXPECT_EQ(0u, singleCopySpace().flagBits);  // the twin starts initialised: it has none
    UpsetModel flag;
    flag.flagFactor = 1.0;
    EXPECT_EQ(138784.0, weightedBits(flag, blockSpace()));
    EXPECT_EQ(5888.0, weightedBits(flag, singleCopySpace()));
    flag.flagFactor = 0.5;
    flag.storeFactor = {0.0, 0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(16.0, weightedBits(flag, blockSpace()));
}

// The flag draws from a stream of its own: targeting it leaves every store
// upset as it was and adds about rate x 32 flag upsets a step, within its 32 bits.
TEST(UpsetSource, TheFlagsUpsetsLeaveTheStoresUpsetsAsTheyWere) {
    UpsetModel flag;
    flag.flagFactor = 1.0;
    flag.stuckShare = 0.5;
    UpsetModel plain;
    plain.stuckShare = 0.5;
    const double rate = 1.0 / 320.0;  // 0.1 flag upsets a step
    const UpsetSource with(flag, blockSpace(), rate, 5), without(plain, blockSpace(), rate, 5);
    const UpsetSource twin(flag, singleCopySpace(), rate, 5);
    std::uint64_t flags = 0, stuck = 0;
    std::set<int> bits;
    constexpr std::uint64_t steps = 20000;
    for (std::uint64_t i = 0; i < steps; ++i) {
        ASSERT_EQ(without.count(i), with.count(i));
        ASSERT_EQ(0u, without.flagCount(i));
        ASSERT_EQ(0u, twin.flagCount(i));
        for (std::uint32_t j = 0; j < 3 && j < with.count(i); ++j) {
            const Upset a = with.upset(i, j), b = without.upset(i, j);
            ASSERT_TRUE(a.store == b.store && a.index == b.index && a.firstBit == b.firstBit &&
                        a.stuck == b.stuck && !a.flag);
        }
        for (std::uint32_t j = 0; j < with.flagCount(i); ++j) {
            const Upset u = with.flagUpset(i, j);
            ASSERT_TRUE(u.flag);
            ASSERT_EQ(1, u.bitCount);
            ASSERT_LT(u.firstBit, 32);
            bits.insert(u.firstBit);
            stuck += u.stuck ? 1 : 0;
            ++flags;
        }
    }
    EXPECT_NEAR(0.1 * steps, static_cast<double>(flags), 5.0 * std::sqrt(0.1 * steps));
    EXPECT_EQ(32u, bits.size());
    EXPECT_NEAR(0.5 * flags, static_cast<double>(stuck), 5.0 * std::sqrt(0.25 * flags));
}

// A mix of one size, 1 bit, is the single-bit model draw for draw; a mix's
// sizes come in their shares (five standard errors, the draws seeded) and
// start at any of the 64 bits.
TEST(UpsetSource, AMixDrawsEachSizeInItsShare) {
    UpsetModel one;
    one.sizeShare[1] = 1.0;
    const UpsetSource mixed(one, blockSpace(), 1e-4, 8), single(UpsetModel{}, blockSpace(), 1e-4, 8);
    UpsetModel mix;
    mix.sizeShare[1] = 0.7;
    mix.sizeShare[3] = 0.2;
    mix.sizeShare[8] = 0.1;
    const UpsetSource source(mix, blockSpace(), 1e-4, 8);
    std::array<std::uint64_t, 9> sizes{};
    std::uint64_t n = 0, top = 0;
    for (std::uint64_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(single.count(i), mixed.count(i));
        for (std::uint32_t j = 0; j < single.count(i); ++j) {
            const Upset a = mixed.upset(i, j), b = single.upset(i, j);
            ASSERT_TRUE(a.store == b.store && a.index == b.index && a.firstBit == b.firstBit &&
                        a.bitCount == 1 && b.bitCount == 1);
            const Upset u = source.upset(i, j);
            ASSERT_TRUE(u.store == b.store && u.index == b.index && u.firstBit == b.firstBit);
            ++sizes[u.bitCount];
            top += u.firstBit == 63 ? 1 : 0;
            ++n;
        }
    }
    ASSERT_GT(n, 20000u);
    const double shares[] = {0, 0.7, 0, 0.2, 0, 0, 0, 0, 0.1};
    for (int k = 0; k <= 8; ++k) {
        EXPECT_NEAR(shares[k] * n, static_cast<double>(sizes[k]), 5.0 * std::sqrt(shares[k] * n) + 0.5) << k;
    }
    EXPECT_GT(top, 0u);  // an upset may start at the sign bit and run on
}

// An upset runs from its bit upwards, on into the next double of its store
// in the stores' order (element x 3 + copy): copy 3 of one element is next
// to copy 1 of the next; nothing lies past a store's last double. The
// record names each flipped bit and replays the landing.
TEST(UpsetLanding, AnUpsetRunsOnIntoTheNextDoubleOfItsStore) {
    struct Case {
        StoreId store;
        std::uint32_t index;
        int firstBit;
        int bitCount;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {StoreId::state, 5, 62, 3, {"0,mode2Delay1,3,flip:62", "0,mode2Delay1,3,flip:63", "0,mode2Delay2,1,flip:0"}},
        {StoreId::state, 3, 63, 8, {"0,mode2Delay1,1,flip:63", "0,mode2Delay1,2,flip:0", "0,mode2Delay1,2,flip:1",
                                    "0,mode2Delay1,2,flip:2", "0,mode2Delay1,2,flip:3", "0,mode2Delay1,2,flip:4",
                                    "0,mode2Delay1,2,flip:5", "0,mode2Delay1,2,flip:6"}},
        {StoreId::state, 44, 63, 2, {"0,prevIn0Elem2,3,flip:63"}},  // the last double of the store
        {StoreId::parameter, 10, 20, 2, {"0,param3,2,flip:20", "0,param3,2,flip:21"}},
        {StoreId::input, 62, 0, 8, {"0,modeInput,3,flip:0", "0,modeInput,3,flip:1", "0,modeInput,3,flip:2",
                                    "0,modeInput,3,flip:3", "0,modeInput,3,flip:4", "0,modeInput,3,flip:5",
                                    "0,modeInput,3,flip:6", "0,modeInput,3,flip:7"}},
    };
    for (const Case& c : cases) {
        testing::freshStores();
        GivenUpsets upsets;
        upsets.stores.push_back(Upset{c.store, c.index, static_cast<std::uint8_t>(c.firstBit),
                                      static_cast<std::uint8_t>(c.bitCount), false});
        BlockTarget target;
        UpsetLanding landing;
        LandingRecord record;
        landing.land(upsets, 0, target, &record);
        std::vector<std::string> rows;
        for (const simulation::ScriptWrite& w : record.writes) rows.push_back(simulation::faultScriptRow(w));
        EXPECT_EQ(c.rows, rows) << c.index;
        const auto landed = std::make_unique<StoreSnapshot>(takeSnapshot());
        testing::freshStores();
        simulation::applyWrites(record.writes);
        const auto replayed = std::make_unique<StoreSnapshot>(takeSnapshot());
        for (std::uint32_t i = 0; i < storeDoubleCount(c.store); ++i) {
            restoreSnapshot(*landed);
            const double x = storeDouble(c.store, i);
            restoreSnapshot(*replayed);
            EXPECT_IDENTICAL_BITS(x, storeDouble(c.store, i)) << c.index << " " << i;
        }
    }
    // The twin's stores hold one copy each: the next double is the next element.
    single_copy::SingleCopyStores stores;
    SingleCopyTarget twin(stores);
    GivenUpsets upsets;
    const std::uint32_t last = twin.doubles(StoreId::state) - 1;
    upsets.stores.push_back(Upset{StoreId::state, 2, 62, 4, false});
    upsets.stores.push_back(Upset{StoreId::state, last, 60, 8, false});
    UpsetLanding landing;
    landing.land(upsets, 0, twin, nullptr);
    EXPECT_IDENTICAL_BITS(std::bit_cast<double>(0xC000000000000000ull), twin.at(StoreId::state, 2));
    EXPECT_IDENTICAL_BITS(std::bit_cast<double>(0x0000000000000003ull), twin.at(StoreId::state, 3));
    EXPECT_IDENTICAL_BITS(std::bit_cast<double>(0xF000000000000000ull), twin.at(StoreId::state, last));
    EXPECT_EQ(2u, landing.landed());
    testing::freshStores();
}

// Upsets of firstCallFlag flip bits of the block's one int32 (none past bit
// 31), recorded as firstCallFlag rows that replay them; a stuck one is
// forced at the next fault point. The twin has no flag: nothing lands.
TEST(UpsetLanding, TheFlagsUpsetsFlipItsBitsAndStick) {
    testing::freshStores();
    firstCallFlag = 1;
    GivenUpsets upsets;
    upsets.flags.push_back(Upset{StoreId::input, 0, 0, 1, true, true});   // stuck at 0
    upsets.flags.push_back(Upset{StoreId::input, 0, 30, 4, false, true});  // bits 30 and 31
    BlockTarget target;
    UpsetLanding landing;
    LandingRecord record;
    landing.land(upsets, 0, target, &record);
    EXPECT_EQ(static_cast<std::int32_t>(0xC0000000u), firstCallFlag);
    std::vector<std::string> rows;
    for (const simulation::ScriptWrite& w : record.writes) rows.push_back(simulation::faultScriptRow(w));
    EXPECT_EQ((std::vector<std::string>{"0,firstCallFlag,1,flip:0", "0,firstCallFlag,1,flip:30",
                                        "0,firstCallFlag,1,flip:31"}),
              rows);
    firstCallFlag = 1;
    simulation::applyWrites(record.writes);
    EXPECT_EQ(static_cast<std::int32_t>(0xC0000000u), firstCallFlag);
    // A step sets the flag again; the next fault point clears the stuck bit.
    firstCallFlag = 1;
    const GivenUpsets none;
    LandingRecord later;
    landing.land(none, 1, target, &later);
    EXPECT_EQ(0, firstCallFlag);
    ASSERT_EQ(1u, later.writes.size());
    EXPECT_EQ("1,firstCallFlag,1,flip:0", simulation::faultScriptRow(later.writes[0]));
    EXPECT_EQ(2u, landing.landed());
    single_copy::SingleCopyStores stores;
    SingleCopyTarget twin(stores);
    UpsetLanding twinLanding;
    twinLanding.land(upsets, 0, twin, nullptr);
    EXPECT_EQ(nullptr, twin.flag());
    testing::freshStores();
}

// Only when asked, restick() forces the stuck bits again after the law.
TEST(UpsetLanding, RestickForcesTheStuckBitsOnlyWhenAsked) {
    for (const bool on : {false, true}) {
        testing::freshStores();
        GivenUpsets upsets;
        upsets.stores.push_back(Upset{StoreId::output, 4, 52, 1, true});
        upsets.flags.push_back(Upset{StoreId::input, 0, 0, 1, true, true});
        BlockTarget target;
        UpsetLanding landing;
        landing.forceAfterLaw(on);
        landing.land(upsets, 0, target, nullptr);
        // The law writes over both.
        storeDouble(StoreId::output, 4) = 0.0;
        firstCallFlag = 0;
        landing.restick(target);
        EXPECT_IDENTICAL_BITS(on ? 0x1p-1022 : 0.0, storeDouble(StoreId::output, 4)) << on;
        EXPECT_EQ(on ? 1 : 0, firstCallFlag) << on;
        landing.reset();  // keeps forceAfterLaw; no stuck bits are left
        storeDouble(StoreId::output, 4) = 0.0;
        landing.restick(target);
        EXPECT_SAME_BITS(0.0, storeDouble(StoreId::output, 4));
    }
    testing::freshStores();
}

}  // namespace
}  // namespace vesperlanthorn::upsets

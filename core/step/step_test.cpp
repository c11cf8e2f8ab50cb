#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/step/step.h"
#include "core/stores.h"
#include "faults/injector.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn {
namespace {

using vesperlanthorn::testing::runStep;
using vesperlanthorn::testing::StepInputs;
using vesperlanthorn::testing::StepOutputs;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ModeCase {
    double value;
    std::uint32_t number;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.value << " -> " << c.number; }

class ModeConversion : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeConversion, TruncatesToSigned64AndKeepsTheLow32Bits) {
    EXPECT_EQ(GetParam().number, modeNumber(GetParam().value)) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModeConversion,
    ::testing::Values(ModeCase{1.9, 1}, ModeCase{1.0, 1}, ModeCase{2.0, 2}, ModeCase{2.7, 2},
                      ModeCase{0.0, 0}, ModeCase{-0.0, 0}, ModeCase{0.99, 0}, ModeCase{-0.5, 0},
                      ModeCase{3.0, 3}, ModeCase{-1.0, 4294967295u}, ModeCase{nan, 0},
                      ModeCase{inf, 0}, ModeCase{-inf, 0},
                      ModeCase{9223372036854775808.0, 0},    // 2^63: out of range
                      ModeCase{-9223372036854775808.0, 0},   // -2^63: in range, low bits 0
                      ModeCase{9223372036854774784.0, 4294966272u},  // largest below 2^63
                      ModeCase{-1e300, 0}, ModeCase{4294967296.0, 0},
                      ModeCase{4294967297.0, 1}, ModeCase{4294967298.5, 2}));

class Step : public ::testing::Test {
protected:
    void SetUp() override { vesperlanthorn::testing::freshStores(); }
};

// Mode 0 is recognisable by out1, which only it writes.
TEST_F(Step, VotesTheModeBeforeConvertingIt) {
    runStep({});
    inputStore[modeInput] = Triple{{4.0, 0.0, 0.0}};
    inputStore[in0Elem0] = Triple{{6.0, 6.0, 6.0}};
    modelStep();
    EXPECT_EQ(6.0, outputStore[out1Elem0].copy[0]);  // mode 0 ran, not the no-mode branch

    EXPECT_EQ(1u, modeNumber(vote(4.0, 1.0, 1.0)));  // site 4 of category 1 on mode 1
    inputStore[modeInput] = Triple{{0.0, 4.0, 4.0}};
    inputStore[in0Elem0] = Triple{{8.0, 8.0, 8.0}};
    modelStep();
    EXPECT_EQ(6.0, outputStore[out1Elem0].copy[0]);  // voted 4: no law ran
}

TEST_F(Step, NoModeBranchZeroesOut0AndHoldsOut1AndOut2) {
    StepInputs in;
    in.in0 = {3.0, 0.0, 4.0};
    const StepOutputs first = runStep(in);
    EXPECT_NE(0.0, first.out0[0]);
    for (int c = 0; c < 3; ++c) signalStore.copy(out2Elem1, c) = 0.25;  // as an attitude mode left it
    signalStore.copy(out0ResultElem2, 1) = 7.0;

    in.mode = 3.0;
    in.in0 = {9.0, 9.0, 9.0};
    const StepOutputs held = runStep(in);
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(+0.0, held.out0[k]);
        EXPECT_SAME_BITS(first.out1[k], held.out1[k]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_SAME_BITS(+0.0, signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c));
            EXPECT_SAME_BITS(+0.0, outputStore[static_cast<OutputElement>(out0Elem0 + k)].copy[c]);
        }
    }
    EXPECT_EQ(0.25, held.out2[1]);
    EXPECT_EQ(3.0, stateStore[prevIn0Elem0].copy[0]);  // mode 0's state is left alone
}

TEST_F(Step, TriplicatesEveryInputBitForBit) {
    const double payload = vesperlanthorn::testing::fromBits(0x7ff8000000000042ULL);
    StepInputs in;
    in.in1 = {-0.0, 1.0, payload, 4.0};
    in.in5 = {1e-320, -inf, 2.0};
    in.mode = 17.0;
    runStep(in);
    for (int c = 0; c < 3; ++c) {
        EXPECT_IDENTICAL_BITS(-0.0, inputStore[in1Elem0].copy[c]);
        EXPECT_IDENTICAL_BITS(payload, inputStore[in1Elem2].copy[c]);
        EXPECT_IDENTICAL_BITS(1e-320, inputStore[in5Elem0].copy[c]);
        EXPECT_IDENTICAL_BITS(-inf, inputStore[in5Elem1].copy[c]);
        EXPECT_IDENTICAL_BITS(17.0, inputStore[modeInput].copy[c]);
    }
}

// Whatever NaNs come in, every NaN the laws store is the canonical quiet
// NaN, so that every build writes the same bits; the inputs and the field
// passed through to out1 are only moved and keep theirs.
TEST_F(Step, StoresComputedNaNsAsTheCanonicalNaN) {
    const double payload = vesperlanthorn::testing::fromBits(0xFFF4000000000042ULL);
    const std::uint64_t canonical = 0x7FF8000000000000ULL;
    for (double mode : {0.0, 1.0, 2.0}) {
        StepInputs in;
        in.in0 = {payload, 1.0, -inf};
        in.in1 = {payload, 0.0, 0.0, 1.0};
        in.in2 = {0.0, -payload, 1.0};
        in.in3 = {inf, payload, 0.0, 0.0};
        in.in4 = {0.0, inf, -payload};
        in.in5 = {payload, 0.0, 1.0};
        in.mode = mode;
        const StepOutputs out = runStep(in);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(canonical, vesperlanthorn::testing::bitsOf(out.out0[k])) << mode;
            if (mode != 0.0) {  // mode 0 leaves out2 as it was
                EXPECT_EQ(canonical, vesperlanthorn::testing::bitsOf(out.out2[k])) << mode;
            }
        }
        if (mode == 0.0) {
            for (int k = 0; k < 3; ++k) EXPECT_IDENTICAL_BITS(in.in0[k], out.out1[k]);
        }
        for (int e = 0; e < stateElementCount; ++e) {
            const bool moved = e >= prevIn0Elem0 && e <= prevIn0Elem2;  // the field, copy by copy
            for (double d : stateStore.elem[e].copy) {
                if (std::isnan(d) && !moved) {
                    EXPECT_EQ(canonical, vesperlanthorn::testing::bitsOf(d)) << mode;
                }
            }
        }
        for (double d : signalStore.value) {
            if (std::isnan(d)) {
                EXPECT_EQ(canonical, vesperlanthorn::testing::bitsOf(d)) << mode;
            }
        }
    }
}

TEST_F(Step, InitialisesOnTheFirstStepOnly) {
    runStep({});
    EXPECT_EQ(1, firstCallFlag);
    for (int c = 0; c < 3; ++c) {
        EXPECT_IDENTICAL_BITS(-0.0, parameterStore[param12].copy[c]);
        EXPECT_IDENTICAL_BITS(-0.0, parameterStore[param14].copy[c]);
        EXPECT_IDENTICAL_BITS(1.0, parameterStore[secondaryAxis0].copy[c]);
    }
    // A second simulation in the same process continues from what the first left.
    parameterStore[param12].copy[0] = 5.0;
    stateStore[mode2Integrator1].copy[2] = 3.0;
    runStep({});
    EXPECT_EQ(5.0, parameterStore[param12].copy[0]);
    EXPECT_EQ(3.0, stateStore[mode2Integrator1].copy[2]);
}

// The number of rand() draws a step made, judged against a reference
// sequence from the same seed.
int drawsMadeBy(const StepInputs& in) {
    std::srand(4242);
    runStep(in);
    const int next = std::rand();
    std::srand(4242);
    for (int draws = 0; draws < 1000; ++draws) {
        if (std::rand() == next) return draws;
    }
    return -1;
}

TEST_F(Step, InjectsExactlyFaultCountFaultsWhenEnabledIsOne) {
    struct Case {
        std::uint32_t enable, count;
        int draws;
    };
    const Case cases[] = {{1, 0, 0}, {2, 5, 0}, {0, 5, 0}, {4294967295u, 3, 0},
                          {1, 1, 2}, {1, 3, 6}, {1, 16, 32}};
    for (const Case& c : cases) {
        StepInputs in;
        in.faultEnable = c.enable;
        in.faultCount = c.count;
        EXPECT_EQ(c.draws, drawsMadeBy(in)) << "enable " << c.enable << " count " << c.count;
    }
}

// The typed entry and the addresses' entry are one step: from a fresh load,
// through every mode, faults drawn from the same seed, their outputs and
// every store stay the same to the bit, the first-step initialisation
// included.
TEST_F(Step, TheWrapperAndTheEntryRunTheSameStep) {
    const auto flight = [](bool wrapper) {
        vesperlanthorn::testing::freshStores();
        std::srand(7);
        std::vector<double> seen;
        for (int i = 0; i < 40; ++i) {
            StepInputs in;
            in.in0 = {3.0 + i, -2.0 * i, 0.5};
            in.in1 = {0.8, 0.1 * i, -0.3, 0.2};
            in.in2 = {1.0, -0.5, 0.25 * i};
            in.in3 = {0.6, -0.4, 0.1, 0.05 * i};
            in.in4 = {1.0, 0.2, -0.1 * i};
            in.in5 = {0.1, -1.0, 0.3};
            in.mode = static_cast<double>(i % 5);  // 0, 1, 2 and two modes with no law
            in.faultEnable = i % 3 == 0 ? 1u : 0u;
            in.faultCount = static_cast<std::uint32_t>(i % 4);
            StepOutputs out;
            if (wrapper) {
                stepWrapper(in.in0.data(), in.in1.data(), in.in2.data(), in.in3.data(), in.in4.data(),
                            in.in5.data(), in.mode, out.out0.data(), out.out1.data(), in.faultEnable,
                            in.faultCount, out.out2.data());
            } else {
                out = runStep(in);
            }
            for (const auto* o : {&out.out0, &out.out1, &out.out2}) seen.insert(seen.end(), o->begin(), o->end());
        }
        for (std::size_t s = 0; s < storeCount; ++s) {
            const auto store = static_cast<StoreId>(s);
            for (std::size_t i = 0; i < storeDoubleCount(store); ++i) seen.push_back(storeDouble(store, i));
        }
        seen.push_back(firstCallFlag);
        seen.push_back(std::rand());
        return seen;
    };
    const std::vector<double> entry = flight(false);
    const std::vector<double> wrapper = flight(true);
    ASSERT_EQ(entry.size(), wrapper.size());
    for (std::size_t i = 0; i < entry.size(); ++i) {
        ASSERT_TRUE(vesperlanthorn::testing::identicalBits(entry[i], wrapper[i])) << "value " << i;
    }
    EXPECT_EQ(1, firstCallFlag);
}

TEST_F(Step, FirstStepFaultsLandAfterInitialisation) {
    // Find a seed whose first fault hits a parameter: nothing rewrites those
    // after initialisation, so the fault must still be there after the step.
    for (unsigned seed = 1;; ++seed) {
        std::srand(seed);
        if (std::rand() % 4 + 1 != 4) continue;
        const int site = std::rand() % 44 + 1;
        if (site == 1) continue;  // writes 1.0 where 1.0 already stands
        vesperlanthorn::testing::freshStores();
        std::srand(seed);
        StepInputs in;
        in.faultEnable = 1;
        in.faultCount = 1;
        runStep(in);
        int hit = 0;
        for (const Triple& t : parameterStore.elem) {
            if (t.copy[0] == site && t.copy[1] != site) ++hit;
        }
        EXPECT_EQ(1, hit) << "seed " << seed << " site " << site;
        break;
    }
}

TEST_F(Step, AFaultOnTheOut0CopiesNeverReachesOut0) {
    const double mode[] = {0.0, 3.0};  // a law and the no-mode branch
    for (double m : mode) {
        const double in0[3] = {1.0, 2.0, 2.0}, other[4] = {};
        double out0[3], out1[3], out2[3];
        stepBegin(in0, other, other, other, other, other, m);
        injectOutputFault(5);  // copy 1 of out0Elem1 := 5.0
        modelStep();
        stepVoteOutputs(out0, out1, out2);
        EXPECT_SAME_BITS(outputStore[out0Elem1].copy[1], outputStore[out0Elem1].copy[0]);
        EXPECT_NE(5.0, out0[1]);
    }
}

}  // namespace
}  // namespace vesperlanthorn

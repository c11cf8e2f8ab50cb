// Mode 2 on the stores: mode2Step and its axis-law instance.
#include "control/mode2.h"
#include "core/step/mode_steps.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Quad = std::array<double, 4>;
using Vec = std::array<double, 3>;

class Mode2 : public ::testing::Test {
protected:
    // These tests call mode2Step directly, without stepBegin, so the model has to be initialised
    // here. Tests that loop over cases call this again to clear the delays and integrators left by
    // the previous case.
    void SetUp() override {
        testing::freshStores();
        modelInitialize();
    }

    // Stands in for the triplication of stepBegin: each value goes into all three copies. The
    // casts rely on the elements of a port being consecutive in InputElement.
    static void setInputs(const Quad& in3, const Vec& in4, const Vec& in5) {
        for (int k = 0; k < 4; ++k) {
            inputStore[static_cast<InputElement>(in3Elem0 + k)] = {{in3[k], in3[k], in3[k]}};
        }
        for (int k = 0; k < 3; ++k) {
            inputStore[static_cast<InputElement>(in4Elem0 + k)] = {{in4[k], in4[k], in4[k]}};
            inputStore[static_cast<InputElement>(in5Elem0 + k)] = {{in5[k], in5[k], in5[k]}};
        }
    }
    static double angle(int k) { return signalStore.voted(static_cast<SignalElement>(out2Elem0 + k)); }
    // Reads a single copy without voting, so a copy that went wrong alone would show here.
    static double result(int k, int c) {
        return signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c);
    }
};

// Generic inputs: no voted quantity is zero. Outputs to the last bit.
const struct GenericCase {
    // Neither attitude has unit length (the squares sum to 1.0025 and 1.11), so the cases also
    // cover the normalisation.
    Quad in3;
    Vec in4, in5;
    // Expected after one step from cleared memory, where a result is about 0.0201 times its angle:
    // 0.2452 * 0.0201 = 0.004928.
    double angles[3], results[3];
} genericCases[] = {
    {{0.9, 0.2, -0.3, 0.25}, {0.7, -0.2, 0.4}, {0.3, 0.6, -0.5},
     {0.24519671807325544, -0.10421216171824631, -0.5620883127876352},
     {0.004928454033272435, -0.002094664450536751, -0.011297975087031467}},
    {{-0.1, 0.6, 0.5, -0.7}, {-0.2, 0.9, 0.3}, {0.8, 0.1, 0.4},
     {-0.022244573805476932, 0.5451174463623762, -0.928985749406271},
     {-0.0004471159334900864, 0.010956860671883763, -0.018672613563066046}},
};

TEST_F(Mode2, IdentityFrameStepGivesSignedZeros) {
    // With the attitude at the reference, the step's outputs are signed zeros.
    for (double scale : {1.0, 2.0}) {  // the inverse has length 1/scale; it is normalised
        // At scale 2 the inverse is (0.5, 0, 0, 0); both scales must give the same bits.
        SetUp();
        setInputs({scale, 0, 0, 0}, {1, 0, 0}, {0, 0, -1});
        mode2Step();
        const double angles[3] = {-0.0, +0.0, -0.0};
        for (int k = 0; k < 3; ++k) {
            EXPECT_SAME_BITS(angles[k], angle(k));
            for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(+0.0, result(k, c));
        }
    }
}

TEST_F(Mode2, GenericStepsToTheLastBit) {
    for (const GenericCase& g : genericCases) {
        SetUp();
        setInputs(g.in3, g.in4, g.in5);
        mode2Step();
        for (int k = 0; k < 3; ++k) {
            EXPECT_SAME_BITS(g.angles[k], angle(k));
            for (int c = 0; c < 3; ++c) {
                EXPECT_SAME_BITS(g.results[k], result(k, c));
                EXPECT_SAME_BITS(g.angles[k] * 0.02, stateStore[mode2AxisLawState.delay[k]].copy[c]);
                // The integrator started at zero, so after one step it holds just this step's
                // increment.
                EXPECT_SAME_BITS(g.angles[k] * 2e-10,
                                 stateStore[mode2AxisLawState.integrator[k]].copy[c]);
                // The mode-1 instance has its own memory, which a mode-2 step must leave alone.
                EXPECT_SAME_BITS(0.0, stateStore[mode1AxisLawState.delay[k]].copy[c]);
            }
        }
    }
}

TEST_F(Mode2, AWrongCopyOfAnyInputIsMasked) {
    const GenericCase& g = genericCases[0];
    setInputs(g.in3, g.in4, g.in5);
    mode2Step();
    double twin[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) twin[k][c] = result(k, c);
    }
    // Runs through the ten elements of in3, in4 and in5, which are adjacent in the InputStore.
    for (int e = in3Elem0; e <= in5Elem2; ++e) {
        for (int c = 0; c < 3; ++c) {
            // The first value runs from 11 to 20 with the element and lies above every genuine
            // input of this case, -0.75 lies below them all, and NaN compares with nothing.
            for (double wrong : {static_cast<double>(e - in0Elem0 + 1), -0.75, nan}) {
                SetUp();
                setInputs(g.in3, g.in4, g.in5);
                inputStore[static_cast<InputElement>(e)].copy[c] = wrong;
                mode2Step();
                for (int k = 0; k < 3; ++k) {
                    EXPECT_SAME_BITS(g.angles[k], angle(k)) << "element " << e << " copy " << c + 1;
                    // All three result copies must match, including the one with the same index as
                    // the damaged input: the error is voted out before the results are written,
                    // unlike mode 0's out1, where it stays in its copy.
                    for (int d = 0; d < 3; ++d) EXPECT_SAME_BITS(twin[k][d], result(k, d));
                }
            }
        }
    }
}

TEST_F(Mode2, ParallelDirectionsPoisonTheIntegratorsForGood) {
    // With in4 equal to in5 the two directions fix no attitude, and the angles come out NaN.
    setInputs({1, 0, 0, 0}, {0.3, 0.4, 0.5}, {0.3, 0.4, 0.5});
    mode2Step();
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isnan(angle(k)));
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isnan(result(k, c)));
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.delay[k]].copy[c]));
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.integrator[k]].copy[c]));
        }
    }
    // No SetUp before this step: the NaN memory of the first step is what the rest of the test
    // examines.
    const GenericCase& g = genericCases[0];
    setInputs(g.in3, g.in4, g.in5);
    mode2Step();
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(g.angles[k], angle(k));
        for (int c = 0; c < 3; ++c) {
            // The delay is rewritten from the present angle alone, so one good step clears its
            // NaN.
            EXPECT_SAME_BITS(g.angles[k] * 0.02, stateStore[mode2AxisLawState.delay[k]].copy[c]);
            // The integrator adds to its old value, and NaN plus any increment is NaN. It feeds
            // the result, so good inputs alone do not bring the command back.
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.integrator[k]].copy[c]));
            EXPECT_TRUE(std::isnan(result(k, c)));
        }
    }
}

TEST_F(Mode2, ZeroSecondVectorOrAttitudeIsNaN) {
    for (const Quad& in3 : {Quad{1, 0, 0, 0}, Quad{0, 0, 0, 0}}) {
        SetUp();
        // Only one input is degenerate in each pass: a zero in5 with the identity attitude, then a
        // zero attitude with a usable in5.
        const Vec in5 = in3[0] == 0.0 ? Vec{0.3, 0.6, -0.5} : Vec{0, 0, 0};
        setInputs(in3, {0.7, -0.2, 0.4}, in5);
        mode2Step();
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isnan(angle(k)));
    }
}

}  // namespace
}  // namespace vesperlanthorn

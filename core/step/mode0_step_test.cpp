/*
 * Whole steps in mode 0 pin the command law: out0 is the change of in0 since the last mode-0 step,
 * times -1024, divided by the magnitude of the present in0, which is kept from falling below a
 * floor. The steps share the global stores, so the order of the calls in a test is the history its
 * command depends on. The masking tests damage one copy and compare the voted outputs with those
 * of an undamaged run that has the same history. Comparisons are by bits, so the sign of a zero
 * counts.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "control/mode0.h"
#include "core/step/step.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn {
namespace {

using vesperlanthorn::testing::bitsOf;
using vesperlanthorn::testing::runStep;
using vesperlanthorn::testing::StepInputs;
using vesperlanthorn::testing::StepOutputs;

class Mode0 : public ::testing::Test {
protected:
    // No modelInitialize here: the tests run whole steps, and stepBegin does the first-step
    // initialisation.
    void SetUp() override { vesperlanthorn::testing::freshStores(); }

    static StepOutputs field(double x, double y, double z, double mode = 0.0) {
        StepInputs in;
        in.in0 = {x, y, z};
        in.mode = mode;
        return runStep(in);
    }
};

// The product sqrt(3) * 1e-9 rounds to the next double above the constant, so the two are not
// interchangeable in bit-exact results.
TEST(Mode0Constants, FloorIsTheDoubleNearestTheDecimal) {
    EXPECT_EQ(0x3E1DC1A3D7C78A44ULL, bitsOf(mode0MagnitudeFloor));
    EXPECT_EQ(bitsOf(mode0MagnitudeFloor) + 1, bitsOf(std::sqrt(3.0) * 1e-9));
}

// The previous field starts at zero, so the whole field counts as change: the magnitude is 5, 3 *
// -1024 / 5 = -614.4 and 4 * -1024 / 5 = -819.2.
TEST_F(Mode0, FirstStepOpposesTheWholeFieldAndPassesItThrough) {
    const StepOutputs out = field(3.0, 0.0, 4.0);
    EXPECT_SAME_BITS(-614.4, out.out0[0]);
    EXPECT_SAME_BITS(+0.0, out.out0[1]);  // the axis product is -0.0; the sum makes it +0.0
    EXPECT_SAME_BITS(-819.2, out.out0[2]);
    EXPECT_SAME_BITS(3.0, out.out1[0]);
    EXPECT_SAME_BITS(0.0, out.out1[1]);
    EXPECT_SAME_BITS(4.0, out.out1[2]);
    EXPECT_SAME_BITS(0.0, out.out2[0]);
    for (int c = 0; c < 3; ++c) {
        EXPECT_SAME_BITS(-819.2, signalStore.copy(out0ResultElem2, c));
        EXPECT_SAME_BITS(4.0, stateStore[prevIn0Elem2].copy[c]);
    }
}

TEST_F(Mode0, ConstantFieldGivesPositiveZeroCommand) {
    field(-0.3, 0.7, 1e-5);
    const StepOutputs out = field(-0.3, 0.7, 1e-5);
    for (double u : out.out0) EXPECT_SAME_BITS(+0.0, u);
}

TEST_F(Mode0, ZeroFieldTakesTheFloor) {
    for (double u : field(0.0, 0.0, 0.0).out0) EXPECT_SAME_BITS(+0.0, u);

    // Leaves a nonzero previous field; without it the next step would have zero change and could
    // not show the division by the floor.
    field(0.0, 0.0, 1e-3);
    const StepOutputs out = field(0.0, 0.0, 0.0);
    EXPECT_SAME_BITS(+0.0, out.out0[0]);
    EXPECT_SAME_BITS(+0.0, out.out0[1]);
    EXPECT_SAME_BITS(((0.0 - 1e-3) * -1024.0) / mode0MagnitudeFloor, out.out0[2]);
    EXPECT_NEAR(5.912067e8, out.out0[2], 1e2);
}

TEST_F(Mode0, AWrongCopy1OfThePreviousFieldIsMasked) {
    field(1.0, 2.0, 3.0);
    const StepOutputs twin = field(1.5, 2.5, 2.0);

    // The damaged run must repeat the first step from fresh stores, or its previous field would
    // differ from the twin's.
    vesperlanthorn::testing::freshStores();
    field(1.0, 2.0, 3.0);
    stateStore[prevIn0Elem1].copy[0] = 1e6;
    const StepOutputs faulty = field(1.5, 2.5, 2.0);
    for (int k = 0; k < 3; ++k) EXPECT_SAME_BITS(twin.out0[k], faulty.out0[k]);
    EXPECT_SAME_BITS(2.5, stateStore[prevIn0Elem1].copy[0]);  // overwritten by the step
}

TEST_F(Mode0, AWrongCopy1OfTheFieldIsMaskedButPassedToItsOut1Copy) {
    StepInputs in;
    in.in0 = {0.5, -0.25, 2.0};
    const StepOutputs twin = runStep(in);

    vesperlanthorn::testing::freshStores();
    // Phases by hand, to write copy 1 of in0Elem2 where the injector would.
    double out0[3], out1[3], out2[3];
    const double none[4] = {};
    stepBegin(in.in0.data(), none, none, none, none, none, 0.0);
    // Has to follow stepBegin, which writes all three copies from the port.
    inputStore[in0Elem2].copy[0] = std::numeric_limits<double>::quiet_NaN();
    modelStep();
    stepVoteOutputs(out0, out1, out2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(twin.out0[k], out0[k]);
        EXPECT_SAME_BITS(twin.out1[k], out1[k]);
    }
    EXPECT_TRUE(std::isnan(outputStore[out1Elem2].copy[0]));
}

TEST_F(Mode0, NaNFieldInAllCopiesReachesThisCommandAndTheNext) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    field(1.0, 1.0, 1.0);
    // One NaN component makes the magnitude NaN, and every axis is divided by it.
    for (double u : field(nan, 1.0, 1.0).out0) EXPECT_TRUE(std::isnan(u));
    const StepOutputs next = field(1.0, 1.0, 1.0);
    EXPECT_TRUE(std::isnan(next.out0[0]));  // differenced against the NaN
    EXPECT_SAME_BITS(+0.0, next.out0[1]);
    const StepOutputs twin = field(1.0, 1.0, 1.0);
    EXPECT_SAME_BITS(+0.0, twin.out0[0]);
}

TEST_F(Mode0, AnotherModeFreezesTheStateAndHoldsOut1) {
    field(1.0, 2.0, 2.0);
    for (int i = 0; i < 4; ++i) {
        const StepOutputs held = field(10.0 + i, -3.0, 7.0, 2.0);
        EXPECT_SAME_BITS(1.0, held.out1[0]);
        EXPECT_SAME_BITS(2.0, held.out1[1]);
        EXPECT_SAME_BITS(2.0, held.out1[2]);
    }
    // Differenced against (1, 2, 2), not the last mode-2 input (13, -3, 7): the changes are 1, 0
    // and -1, and the magnitude of (2, 2, 1) is 3.
    const StepOutputs back = field(2.0, 2.0, 1.0);
    EXPECT_SAME_BITS((1.0 * -1024.0) / 3.0, back.out0[0]);  // change since the last mode-0 step
    EXPECT_SAME_BITS(+0.0, back.out0[1]);
    EXPECT_SAME_BITS((-1.0 * -1024.0) / 3.0, back.out0[2]);
    EXPECT_SAME_BITS(2.0, back.out1[0]);
}

}  // namespace
}  // namespace vesperlanthorn

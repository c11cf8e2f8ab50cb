// attitudeErrorToCommands on the stores: the angles on out2, the results
// on out0, and each instance's delays and integrators.
#include "core/step/mode_steps.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const double halfPi = std::asin(1.0);

// Maps an axis number to its signal element, so that the tests can loop over axes.
const SignalElement angleOut[3] = {out2Elem0, out2Elem1, out2Elem2};
const SignalElement resultOut[3] = {out0ResultElem0, out0ResultElem1, out0ResultElem2};

QuaternionCopies same(double q0, double q1, double q2, double q3) {
    return copiesOf(Quaternion{{q0, q1, q2, q3}});
}

// The tests call the angle and axis-law stage directly, without a whole step around it. The
// fixture therefore does the first-step initialisation itself, so each test starts with zero
// delays and integrators.
class AttitudeError : public ::testing::Test {
protected:
    void SetUp() override {
        testing::freshStores();
        modelInitialize();
    }

    // Angles are read through the vote but results copy by copy, because several tests check how a
    // single copy drifts from the other two.
    static double angle(int k) { return signalStore.voted(angleOut[k]); }
    static double result(int k, int c) { return signalStore.copy(resultOut[k], c); }
    static const Triple& delay(int k) { return stateStore[mode1AxisLawState.delay[k]]; }
    // Returns a mutable reference so that a test can plant a wrong copy.
    static Triple& integrator(int k) { return stateStore[mode1AxisLawState.integrator[k]]; }
};

TEST_F(AttitudeError, IdentityGivesSignedZeroAnglesAndPositiveZeroResults) {
    for (double scale : {1.0, 2.0}) {  // the length is normalised away
        // Starts the second scale from zero delays and integrators again, not from what the first
        // left behind.
        SetUp();
        attitudeErrorToCommands(same(scale, 0, 0, 0), mode1AxisLawState);
        // The signs follow IEEE addition. For the angle -0.0 the result is (-0.0 + 0.0) + (-0.0 -
        // 0.0) = +0.0 + -0.0 = +0.0, while the delay is a bare product and keeps the minus sign.
        const double angles[3] = {-0.0, +0.0, -0.0};
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_SAME_BITS(angles[k], signalStore.copy(angleOut[k], c));
                EXPECT_SAME_BITS(+0.0, result(k, c));
                EXPECT_SAME_BITS(angles[k], delay(k).copy[c]);  // 0.02 × the angle
                EXPECT_SAME_BITS(+0.0, integrator(k).copy[c]);
            }
        }
    }
}

TEST_F(AttitudeError, RollOfNinetyDegreesDrivesAxis0) {
    const double r = std::sqrt(0.5);
    attitudeErrorToCommands(same(r, r, 0, 0), mode1AxisLawState);
    const double x = angle(0);
    EXPECT_NEAR(halfPi, x, 1e-15);
    EXPECT_EQ(0.0, angle(1));
    EXPECT_EQ(0.0, angle(2));
    for (int c = 0; c < 3; ++c) {
        // Proportional part plus old integrator, then scaled angle minus old delay, both old
        // values being zero on a first run. With x near 1.5708 this is about 0.000157 + 0.031416 =
        // 0.031573. The grouping is part of the expectation, since another order of additions can
        // round differently.
        EXPECT_SAME_BITS((x * 1e-4 + 0.0) + (x * 0.02 - 0.0), result(0, c));
        EXPECT_SAME_BITS(x * 0.02, delay(0).copy[c]);
        // The integrator takes its increment after the result has been formed, so this amount
        // first shows in the next run's result.
        EXPECT_SAME_BITS(x * 2e-10, integrator(0).copy[c]);
    }
}

TEST_F(AttitudeError, GenericErrorToTheLastBit) {
    // The error quaternion of a mode-1 step, normalised here once more.
    attitudeErrorToCommands(same(0.29575754037271823, -0.023127633159235092, 0.557972441685374,
                                 0.7750221572424845),
                            mode1AxisLawState);
    const double angles[3] = {-1.1661574593427577, 0.29861863591112087, 2.610275054677571};
    // On a first run each result is close to 0.0201 times its angle: 2.610275 × 0.0201 is about
    // 0.052467.
    const double results[3] = {-0.02343976493278943, 0.006002234581813529, 0.05246652859901918};
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(angles[k], angle(k));
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(results[k], result(k, c));
    }
}

TEST_F(AttitudeError, PitchOfPlusAndMinusNinetyDegreesPastTheLimit) {
    // r² rounds up, so the doubled sum is one unit beyond ±1.
    const double r = 0.7071067811865476;
    for (double sign : {1.0, -1.0}) {
        const AttitudeAngles a = attitudeAngles(same(r, 0, sign * r, 0));
        EXPECT_SAME_BITS(1.0, a.normalised.n);
        // The raw argument is 1.0000000000000002 in size, for which std::asin would return NaN.
        // The exact ±π/2 expected below therefore shows that the argument is limited before it is
        // used.
        EXPECT_SAME_BITS(sign * std::nextafter(1.0, 2.0), a.angle1Argument);

        attitudeErrorToCommands(same(r, 0, sign * r, 0), mode2AxisLawState);
        EXPECT_SAME_BITS(sign * halfPi, angle(1));
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(sign * halfPi, signalStore.copy(out2Elem1, c));
    }
}

TEST_F(AttitudeError, ConstantAngleIntegratesAndTheDifferenceVanishes) {
    const double r = std::sqrt(0.5);
    const QuaternionCopies roll = same(r, r, 0, 0);
    double sum = 0.0;
    for (int run = 1; run <= 50; ++run) {
        attitudeErrorToCommands(roll, mode1AxisLawState);
        const double x = angle(0);
        // In run 1 the delay is still zero, so the whole x × 0.02 counts as a difference. From run
        // 2 on the delay holds that same product and the difference is exactly 0.0.
        const double expected = run == 1 ? (x * 1e-4 + 0.0) + (x * 0.02 - 0.0)
                                         : (x * 1e-4 + sum) + 0.0;
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(expected, result(0, c)) << "run " << run;
        // Updated after the comparison, because a result uses the integrator as it stood before
        // its own run. Repeated addition reproduces the rounding that 50 × x × 2e-10, about
        // 1.57e-8, might miss.
        sum = sum + x * 2e-10;
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(sum, integrator(0).copy[c]);
    }
}

TEST_F(AttitudeError, WrongIntegratorCopy1ShiftsOnlyCopy1ForGood) {
    const QuaternionCopies error = same(0.8, 0.1, 0.5, 0.3);
    // The three integrator copies run on separately without being voted together, so the offset of
    // 5 is never repaired.
    integrator(1).copy[0] = 5.0;
    for (int run = 0; run < 5; ++run) {
        attitudeErrorToCommands(error, mode1AxisLawState);
        const double twin = result(1, 1);
        EXPECT_SAME_BITS(twin, result(1, 2));
        // A tolerance is needed because adding the small terms to 5.0 rounds away low bits that
        // the twin copies keep.
        EXPECT_NEAR(twin + 5.0, result(1, 0), 1e-12);
        EXPECT_SAME_BITS(result(0, 1), result(0, 0));  // the other axes are untouched
        EXPECT_SAME_BITS(result(2, 1), result(2, 0));
    }
}

TEST_F(AttitudeError, WrongDelayCopy1LastsOneRun) {
    const QuaternionCopies error = same(0.8, 0.1, 0.5, 0.3);
    attitudeErrorToCommands(error, mode1AxisLawState);
    // Planted between two runs with the same error, so the correct delay is the same before and
    // after the second run.
    stateStore[mode1Delay2].copy[0] = 7.0;
    attitudeErrorToCommands(error, mode1AxisLawState);
    EXPECT_SAME_BITS(result(2, 1), result(2, 2));
    // The result subtracts the old delay, so copy 1 is off by the correct delay minus 7. Copy 2 of
    // the delay still holds that correct value after the run, because the angle has not changed.
    EXPECT_NEAR(result(2, 1) - 7.0 + delay(2).copy[1], result(2, 0), 1e-12);
    EXPECT_SAME_BITS(delay(2).copy[1], delay(2).copy[0]);  // rewritten from the angle
    attitudeErrorToCommands(error, mode1AxisLawState);
    EXPECT_SAME_BITS(result(2, 1), result(2, 0));
}

TEST_F(AttitudeError, AWrongCopyOfTheErrorIsOutvoted) {
    // A generic error: no voted argument is zero.
    const QuaternionCopies twin = same(0.8, 0.1, 0.5, 0.3);
    attitudeErrorToCommands(twin, mode1AxisLawState);
    const AttitudeAngles expected = attitudeAngles(twin);
    for (int component = 0; component < 4; ++component) {
        for (int c = 0; c < 3; ++c) {
            // 4 components × 3 copies × 4 values give 48 cases. NaN equals nothing, so as copy 1
            // it loses to copy 2, and as copy 2 or 3 it leaves the other two in agreement.
            for (double wrong : {0.1, -3.0, nan, inf}) {
                QuaternionCopies error = twin;
                error.q[component][c] = wrong;
                const AttitudeAngles a = attitudeAngles(error);
                for (int k = 0; k < 3; ++k) EXPECT_SAME_BITS(expected.angle[k], a.angle[k]);
            }
        }
    }
}

TEST_F(AttitudeError, NaNReachesTheIntegratorsAndStays) {
    // All three copies are NaN, so there is no good pair for the vote to find.
    attitudeErrorToCommands(same(nan, 0, 0, 0), mode2AxisLawState);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isnan(angle(k)));
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isnan(result(k, c)));
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.delay[k]].copy[c]));
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.integrator[k]].copy[c]));
        }
    }
    // A good error repairs the angles and the delays, which are overwritten in each run. The
    // integrators add to their old value, so they stay NaN and carry it into every result.
    attitudeErrorToCommands(same(0.8, 0.1, 0.5, 0.3), mode2AxisLawState);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FALSE(std::isnan(angle(k)));
        for (int c = 0; c < 3; ++c) {
            EXPECT_FALSE(std::isnan(stateStore[mode2AxisLawState.delay[k]].copy[c]));
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.integrator[k]].copy[c]));
            EXPECT_TRUE(std::isnan(result(k, c)));
        }
    }
    // The loop relies on the mode 1 delays and integrators being consecutive enumerators, 6 to 11.
    for (int e = mode1Delay0; e <= mode1Integrator2; ++e) {  // the other instance is untouched
        for (double x : stateStore[static_cast<StateElement>(e)].copy) EXPECT_SAME_BITS(0.0, x);
    }
}

TEST_F(AttitudeError, ZeroErrorIsNaNThroughout) {
    // A zero quaternion has length 0, so normalising it yields NaN instead of a direction.
    attitudeErrorToCommands(same(0, 0, 0, 0), mode1AxisLawState);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isnan(angle(k)));
        EXPECT_TRUE(std::isnan(result(k, 0)));
    }
}

}  // namespace
}  // namespace vesperlanthorn

// The attitude-error stage as a pure stage: error copies and one instance's
// state in, angles, result copies and the next state out.
#include "control/attitude_error.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Taken from the same library call as the code under test, so that bitwise comparison holds
// whatever the last digit of asin is.
const double halfPi = std::asin(1.0);

QuaternionCopies same(double q0, double q1, double q2, double q3) {
    return copiesOf(Quaternion{{q0, q1, q2, q3}});
}

// The signs of zero follow from the arithmetic: -2 times +0 is -0, and atan2(-0, 1) is -0, while
// angle 1 has no such factor. In the results, adding the +0 integrator to -0 gives +0.
TEST(AttitudeCommands, IdentityFromZeroState) {
    const AttitudeCommands r = attitudeCommands(same(1, 0, 0, 0), AxisLawState{});
    const double angles[3] = {-0.0, +0.0, -0.0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(angles[k], r.angles.angle[k]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_SAME_BITS(+0.0, r.result.v[k][c]);
            EXPECT_SAME_BITS(angles[k], r.next.delay[k].copy[c]);  // 0.02 × the angle
            EXPECT_SAME_BITS(+0.0, r.next.integrator[k].copy[c]);
        }
    }
}

TEST(AttitudeCommands, EachCopyUsesItsOwnStateCopy) {
    AxisLawState state;
    for (int k = 0; k < 3; ++k) {
        state.delay[k] = Triple{{0.01, 0.01, 0.01}};
        state.integrator[k] = Triple{{3e-9, 3e-9, 3e-9}};
    }
    state.integrator[1].copy[0] = 5.0;  // copy 1 of one integrator wrong
    state.delay[2].copy[2] = 7.0;       // copy 3 of one delay wrong
    const AttitudeCommands r = attitudeCommands(same(0.8, 0.1, 0.5, 0.3), state);
    for (int k = 0; k < 3; ++k) {
        // The law is repeated from the returned angle with the same grouping, since another order
        // of additions could round differently and fail a bitwise check.
        const double x = r.angles.angle[k];
        const double s = x * 0.02, p = x * 1e-4, i = x * 2e-10;
        for (int c = 0; c < 3; ++c) {
            EXPECT_SAME_BITS((p + state.integrator[k].copy[c]) + (s - state.delay[k].copy[c]),
                             r.result.v[k][c]);
            // The wrong delay of 7.0 is gone after one run, whereas the wrong integrator of 5.0 is
            // carried into the next state.
            EXPECT_SAME_BITS(s, r.next.delay[k].copy[c]);  // rewritten from the angle
            EXPECT_SAME_BITS(state.integrator[k].copy[c] + i, r.next.integrator[k].copy[c]);
        }
    }
    EXPECT_SAME_BITS(r.result.v[1][1], r.result.v[1][2]);
    // The wrong integrator shifts only its own copy, by 5.0 - 3e-9. Rounding near 5 calls for a
    // tolerance here.
    EXPECT_NEAR(r.result.v[1][1] + (5.0 - 3e-9), r.result.v[1][0], 1e-12);
}

TEST(Angle1FromArgument, HoldsEachSideAtItsOwnLimit) {
    // The smallest step past the limit, as rounding would produce it.
    const double above = std::nextafter(1.0, 2.0);  // 1.0000000000000002
    const struct {
        double v, expected;
    } rows[] = {
        {above, halfPi},    {-above, -halfPi}, {2.0, halfPi},        {-2.0, -halfPi},
        {inf, halfPi},      {-inf, -halfPi},   {1.0, halfPi},        {-1.0, -halfPi},
        {0.5, std::asin(0.5)}, {-0.0, -0.0},   {+0.0, +0.0},         {nan, nan},
    };
    for (const auto& row : rows) {
        EXPECT_SAME_BITS(row.expected, angle1FromArgument(row.v)) << row.v;
    }
    EXPECT_SAME_BITS(-halfPi, -std::asin(1.0));
}

}  // namespace
}  // namespace vesperlanthorn

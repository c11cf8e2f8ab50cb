/*
 * Runs the mode 2 stages on inputs whose results are either worked out by hand or held as
 * constants. Vector pairs go through mode2ReferenceStage to a frame and a quaternion, matrices on
 * the borders of the branch tests go straight to referenceQuaternion, and copies that disagree go
 * to mode2ErrorStage. The hand-worked cases compare bits, so the sign of a zero counts, while the
 * constants for the four cases are compared as nine-digit text.
 */
#include "control/mode2.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Quad = std::array<double, 4>;
using Vec = std::array<double, 3>;

// Gives all three copies the same vector, so the votes have nothing to decide and only the
// arithmetic is tested.
VectorCopies sameV(const Vec& v) { return copiesOf(Vector3{{v[0], v[1], v[2]}}); }

// One digit before the point and eight after make nine significant digits. The longest finite
// result, such as -1.23456789e-308, takes 16 of the 32 characters.
std::string nineDigits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8e", x);
    return text;
}

class Mode2 : public ::testing::Test {};

TEST_F(Mode2, IdentityFrameWithItsSignedZeros) {
    const Mode2Reference ref = mode2ReferenceStage(sameV({1, 0, 0}), sameV({0, 0, -1}));
    // Negating the voted in5 gives (-0.0, -0.0, 1), which is row 2. The cross product of in4 and
    // in5 starts with 0 × -1 - 0 × 0 = -0.0, which is where row 1 gets its signed zero.
    const double R[3][3] = {{1, 0, 0}, {-0.0, 1, 0}, {-0.0, -0.0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_SAME_BITS(R[i][j], ref.frame.m[i][j]) << i << j;
    }
    EXPECT_EQ(ReferenceCase::T, ref.referenceCase);
    // The trace of 3 gives s = 2 and a scalar part of 1. Component 2 is (-0.0 - 0) / 4 = -0.0,
    // while components 1 and 3 subtract -0.0 from 0 and end as +0.0.
    const double r[4] = {1, 0, -0.0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_SAME_BITS(r[k], ref.reference.q[k]) << k;
}

TEST_F(Mode2, ReferenceQuaternionInEachCase) {
    // The rows differ only in the signs of in4's first and in5's last component. That leaves the
    // frame near the identity (T) or near a half turn about one axis, whose diagonal element is
    // then the largest.
    const struct {
        Vec in4, in5;
        ReferenceCase expectedCase;
        Quad r;  // nine significant digits
    } rows[] = {
        {{0.9, 0.1, 0.2}, {0.1, -0.2, -0.9}, ReferenceCase::T,
         {0.991973216, -0.110493279, -0.0504356617, 0.0351655873}},
        {{0.9, 0.1, 0.2}, {0.1, -0.2, 0.9}, ReferenceCase::X,
         {-0.112889137, 0.988950954, 0.0849911214, -0.0448169973}},
        {{-0.9, 0.1, 0.2}, {0.1, -0.2, 0.9}, ReferenceCase::Y,
         {-0.0618509266, 0.0700597404, 0.990120756, 0.104532213}},
        {{-0.9, 0.1, 0.2}, {0.1, -0.2, -0.9}, ReferenceCase::Z,
         {0.0249548927, -0.0570326218, 0.107237123, 0.992282587}},
    };
    for (const auto& row : rows) {
        const Mode2Reference ref = mode2ReferenceStage(sameV(row.in4), sameV(row.in5));
        EXPECT_EQ(row.expectedCase, ref.referenceCase);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(nineDigits(row.r[k]), nineDigits(ref.reference.q[k]))
                << static_cast<char>(row.expectedCase) << " component " << k;
        }
    }
}

TEST(ReferenceQuaternion, TiesFollowTheStrictTests) {
    // The tied rows have trace 0.25 + 0.25 - 1 = -0.5, so they get past case T and reach the
    // comparisons of the diagonal.
    const struct {
        Matrix3 R;
        ReferenceCase expected;
    } rows[] = {
        {{{{-1, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}}}, ReferenceCase::Z},  // R11 = R22 > R00
        {{{{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, -1}}}, ReferenceCase::X},  // R00 = R11, largest
        {{{{0.25, 0, 0}, {0, -1, 0}, {0, 0, 0.25}}}, ReferenceCase::X},  // R00 = R22, largest
        {{{{-1, 0, 0}, {0, 0.5, 0}, {0, 0, -0.5}}}, ReferenceCase::Y},
        {{{{1, 0, 0}, {0, -1, 0}, {0, 0, 0}}}, ReferenceCase::X},  // trace exactly 0
        {{{{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, ReferenceCase::X},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.expected, referenceQuaternion(row.R).referenceCase)
            << static_cast<char>(row.expected);
    }
    // A half turn about y: case Y, s = 2, f = 0.25, and a negative scalar part
    // is left as it comes.
    const ReferenceQuaternion y = referenceQuaternion(Matrix3{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}});
    EXPECT_SAME_BITS(1.0, y.r.q[2]);
    EXPECT_SAME_BITS(0.0, y.r.q[0]);
    const ReferenceQuaternion x =
        referenceQuaternion(Matrix3{{{1, 0, 0}, {0, -1, -0.5}, {0, 0.5, -1}}});
    EXPECT_EQ(ReferenceCase::X, x.referenceCase);
    EXPECT_SAME_BITS(1.0, x.r.q[1]);     // s × 0.5 with s = 2
    EXPECT_SAME_BITS(-0.25, x.r.q[0]);  // (R12 − R21) × f, f = 0.5 / s
}

TEST_F(Mode2, InverseUsesEachCopysScalarAndLength) {
    QuaternionCopies in3 = copiesOf(Quaternion{{0.5, 0.5, 0.5, 0.5}});
    in3.q[0][0] = 1.5;  // copy 1's scalar part: its own N is 3
    in3.q[2][0] = 9.0;  // copy 1's y component: outvoted before the division, but in N
    const Mode2Error e = mode2ErrorStage(in3, Quaternion{{1, 0, 0, 0}});
    // The sum is 83.75: the outvoted 9.0 still adds its 81 to copy 1's squared length.
    const double N1 = ((1.5 * 1.5 + 0.25) + 81.0) + 0.25;
    EXPECT_SAME_BITS(1.5 / N1, e.attitudeInverse.q[0][0]);
    // The numerator is the voted 0.5 negated, not copy 1's 9.0; only the divisor belongs to the
    // copy.
    EXPECT_SAME_BITS(-0.5 / N1, e.attitudeInverse.q[2][0]);
    for (int c = 1; c < 3; ++c) {
        EXPECT_SAME_BITS(0.5, e.attitudeInverse.q[0][c]);
        for (int k = 1; k < 4; ++k) EXPECT_SAME_BITS(-0.5, e.attitudeInverse.q[k][c]);
    }
}


}  // namespace
}  // namespace vesperlanthorn

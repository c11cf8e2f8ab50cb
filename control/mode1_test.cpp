/*
 * Runs the primary and secondary stages of mode 1 directly, without the stores or the axis laws.
 * Input values come as three copies; a test feeds equal copies or disturbs some, then checks where
 * the difference is outvoted and where it survives. The primary record is formed first and handed
 * to the secondary stage, while the fixture's parameters supply the gaps, flip axis, squared norms
 * and secondary axis. Many expectations compare bits, so the order of the arithmetic in the stages
 * is pinned as well as its value.
 */
#include "control/mode1.h"

#include "control/attitude_error.h"

#include <array>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/stores.h"
#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double r = 0.7071067811865475;  // 1/√2 as 1 / sqrt(2) gives it

using Quad = std::array<double, 4>;
using Vec = std::array<double, 3>;

QuaternionCopies sameQ(const Quad& q) { return copiesOf(Quaternion{{q[0], q[1], q[2], q[3]}}); }
VectorCopies sameV(const Vec& v) { return copiesOf(Vector3{{v[0], v[1], v[2]}}); }

// Zero-valued components are compared by value: their sign is not part of
// the expectation.
void expectCopy(const Quad& expected, const QuaternionCopies& q, int c) {
    for (int k = 0; k < 4; ++k) {
        // Negations and cross products in the stages give -0.0 as readily as +0.0: the
        // perpendicular's first component is -uv.v[1], which is -0.0 when uv.v[1] is +0.0. A
        // bitwise comparison would reject that.
        if (expected[k] == 0.0) {
            EXPECT_EQ(0.0, q.q[k][c]) << "component " << k << " copy " << c + 1;
        } else {
            EXPECT_SAME_BITS(expected[k], q.q[k][c]) << "component " << k << " copy " << c + 1;
        }
    }
}
void expectAllCopies(const Quad& expected, const QuaternionCopies& q) {
    for (int c = 0; c < 3; ++c) expectCopy(expected, q, c);
}
void expectAllNaN(const QuaternionCopies& q) {
    for (const auto& component : q.q) {
        for (double x : component) EXPECT_TRUE(std::isnan(x));
    }
}
// Both sides come out of the stages themselves, so zeros have to agree in sign too; expectCopy's
// exemption does not apply here.
void expectSameCopies(const QuaternionCopies& expected, const QuaternionCopies& actual) {
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(expected.q[k][c], actual.q[k][c]);
    }
}

// The parameters as the first step leaves them, copy by copy.
Mode1Parameters initialParameters() {
    auto same = [](ParameterElement e) {
        const double v = parameterInitialValue(e);
        return Triple{{v, v, v}};
    };
    // Filled by position, in the order mode1Parameters() uses: primaryAxisNormSqTest comes before
    // primaryAxisNormSq. The first four members take the same kind of value, so swapping two of
    // them would still compile.
    return Mode1Parameters{
        same(fixedPairParallelGap), same(fixedPairOppositeGap), same(primaryAxisNormSqTest),
        same(primaryAxisNormSq),
        vectorCopiesOf(same(primaryFlipAxis0), same(primaryFlipAxis1), same(primaryFlipAxis2)),
        vectorCopiesOf(same(secondaryAxis0), same(secondaryAxis1), same(secondaryAxis2)),
    };
}

// GoogleTest builds a new fixture for each test, so a test may overwrite parameters without
// affecting another one. Within a test a change stays in force for later calls.
class Mode1 : public ::testing::Test {
protected:
    void SetUp() override {
        parameters = initialParameters();
    }

    Mode1Primary primary(const Quad& in1, const Vec& in2) const {
        return mode1PrimaryStage(sameQ(in1), sameV(in2), parameters);
    }
    Mode1Secondary secondary(const Mode1Primary& p) const {
        return mode1SecondaryStage(p, parameters.secondaryAxis);
    }
    // Takes copies rather than single values, so a test can make one copy differ before both
    // stages run.
    QuaternionCopies error(const QuaternionCopies& in1, const VectorCopies& in2) const {
        return secondary(mode1PrimaryStage(in1, in2, parameters)).errorQuaternion;
    }

    Mode1Parameters parameters;
};

// ---- primary stage --------------------------------------------------------

TEST_F(Mode1, PrimaryTurnsTheAxisOntoTheTarget) {
    for (double scale : {1.0, 2.0}) {  // in1 is normalised by the matrix procedure
        const Mode1Primary p = primary({scale, 0, 0, 0}, {1, 0, 0});
        for (int c = 0; c < 3; ++c) {
            EXPECT_SAME_BITS(1.0, p.primaryTarget.v[0][c]);
            EXPECT_EQ(0.0, p.primaryTarget.v[1][c]);
            EXPECT_EQ(0.0, p.primaryTarget.v[2][c]);
        }
        EXPECT_EQ(0.0, p.frameZ.v[0]);
        EXPECT_EQ(0.0, p.frameZ.v[1]);
        EXPECT_SAME_BITS(1.0, p.frameZ.v[2]);
        EXPECT_SAME_BITS(0.0, p.fixedPairCase);
        EXPECT_SAME_BITS(0.0, p.targetFrameCase);
        EXPECT_SAME_BITS(0.0, p.primaryCase);
        EXPECT_FALSE(p.primaryOnly);
        // The primary axis is (0, 0, -1) and the target (1, 0, 0). Their dot product is 0 and the
        // scaled squared norm 1, so the scalar part is 0 + 1; the cross product (0, -1, 0) is the
        // vector part.
        expectAllCopies({1, 0, -1, 0}, p.primaryQuaternion);
        expectAllCopies({0.7071067811865475, 0, -0.7071067811865475, 0}, p.primaryRotation);
    }
}

TEST_F(Mode1, PrimaryOfARotatedFrame) {
    const Mode1Primary p = primary({0.5, 0.5, 0.5, 0.5}, {1, 2, 3});
    // This attitude permutes the components cyclically, so (1, 2, 3) becomes (2, 3, 1) and the
    // frame's z axis (0, 0, 1) becomes (0, 1, 0).
    const double w[3] = {2, 3, 1}, z[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(w[k], p.primaryTarget.v[k][c]);
        EXPECT_EQ(z[k], p.frameZ.v[k]);
    }
    // The axis (0, 0, -1) dotted with (2, 3, 1) is -1 and the target's squared length is 14, hence
    // √14 - 1. The vector part is the cross product (3, -2, 0).
    expectAllCopies({2.7416573867739413, 3, -2, 0}, p.primaryQuaternion);
    EXPECT_SAME_BITS(std::sqrt(14.0) - 1.0, 2.7416573867739413);
    EXPECT_FALSE(p.primaryOnly);
}

TEST_F(Mode1, TargetAlongTheAxis) {
    const Mode1Primary p = primary({1, 0, 0, 0}, {0, 0, -2});
    // The two cases have opposite signs because the primary axis is -z: a target along it points
    // against the frame's z axis. A nonzero target-frame case is enough to set primaryOnly.
    EXPECT_SAME_BITS(-1.0, p.targetFrameCase);
    EXPECT_SAME_BITS(1.0, p.primaryCase);
    EXPECT_TRUE(p.primaryOnly);
    // Dot product 2 plus length 2 gives 4; the cross product of parallel vectors is zero.
    expectAllCopies({4, 0, 0, 0}, p.primaryQuaternion);
    expectAllCopies({1, 0, 0, 0}, p.primaryRotation);
    // primaryOnly: the error quaternion is the primary rotation.
    expectSameCopies(p.primaryRotation, secondary(p).errorQuaternion);
}

TEST_F(Mode1, TargetOppositeTheAxis) {
    const Mode1Primary p = primary({1, 0, 0, 0}, {0, 0, 2});
    EXPECT_SAME_BITS(1.0, p.targetFrameCase);
    EXPECT_SAME_BITS(-1.0, p.primaryCase);
    EXPECT_TRUE(p.primaryOnly);
    // The scalar part is -2 + 2 = 0 and the initial flip axis is zero too, so normalising divides
    // 0 by 0. With primaryOnly set, the NaNs are copied straight into the error quaternion.
    expectAllCopies({0, 0, 0, 0}, p.primaryQuaternion);  // flip axis at zero
    expectAllNaN(p.primaryRotation);
    expectAllNaN(secondary(p).errorQuaternion);
}

TEST_F(Mode1, TargetNearlyOppositeTheAxisTakesTheFlipAxis) {
    {
        const Mode1Primary p = primary({1, 0, 0, 0}, {0.0001, 0, 1});
        EXPECT_SAME_BITS(-1.0, p.primaryCase);
        EXPECT_SAME_BITS(1.0, p.targetFrameCase);
        EXPECT_TRUE(p.primaryOnly);
        EXPECT_GT(p.primaryQuaternion.q[0][0], 0.0);
        // The target's length is √(1 + 1e-8), about 1 + 5e-9, and the dot product is -1, which
        // leaves about 5e-9. The quotient is still within the threshold of -1, so the flip axis
        // replaces the cross product.
        EXPECT_NEAR(5.0e-9, p.primaryQuaternion.q[0][0], 1e-10);
        // With a zero flip axis the tiny scalar part is the whole quaternion, and dividing it by
        // its own length gives 1.
        expectAllCopies({1, 0, 0, 0}, p.primaryRotation);
    }
    // A unit flip axis dominates the 5e-9 scalar part, so the result is close to a half turn about
    // y.
    for (int c = 0; c < 3; ++c) parameters.primaryFlipAxis.v[1][c] = 1.0;
    const Mode1Primary p = primary({1, 0, 0, 0}, {0.0001, 0, 1});
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(5.0e-9, p.primaryRotation.q[0][c], 1e-10);
        EXPECT_EQ(0.0, p.primaryRotation.q[1][c]);
        EXPECT_SAME_BITS(1.0, p.primaryRotation.q[2][c]);
        EXPECT_EQ(0.0, p.primaryRotation.q[3][c]);
    }
    // Unvoted: a wrong copy 1 of the flip axis reaches copy 1 of the rotation.
    parameters.primaryFlipAxis.v[2][0] = 17.0;
    const Mode1Primary q = primary({1, 0, 0, 0}, {0.0001, 0, 1});
    // Copy 1 is divided by the length voted from copies 2 and 3, which is about 1, so its 17 is
    // not scaled down by its own length.
    EXPECT_NEAR(17.0 / std::sqrt(1.0 + 25e-18), q.primaryRotation.q[3][0], 1e-12);
    EXPECT_EQ(0.0, q.primaryRotation.q[3][1]);
}

TEST_F(Mode1, FixedPairTestVotesItsGaps) {
    struct Row {
        Vec parallel, opposite;
        double expected;
    } rows[] = {
        {{0, 0, 5}, {1, 1, 1}, 1.0},         {{5, 0, 0}, {1, 1, 1}, 1.0},
        {{0, 5, 5}, {1, 1, 1}, 0.0},         {{0, 5, 5}, {0, 0, 1}, -1.0},
        {{1e-6, 1e-6, 1e-6}, {1, 1, 1}, 0.0},  // strict: a gap of 1e-6 is not parallel
        {{9.999999999999997e-07, 1e-6, 9.999999999999997e-07}, {1, 1, 1}, 1.0},
        {{1, 1, 1}, {1e-6, 1e-6, 1e-6}, 0.0}, {{nan, nan, nan}, {nan, nan, nan}, 0.0},
        {{1, 1, 1}, {1e-7, 3, 1e-7}, -1.0},
    };
    // Every row rewrites all copies of both gaps, so rows do not depend on one another. In {5, 0,
    // 0} copies 2 and 3 outvote copy 1; the NaN row fails both comparisons and ends as 0.
    for (const Row& row : rows) {
        for (int c = 0; c < 3; ++c) {
            parameters.fixedPairParallelGap.copy[c] = row.parallel[c];
            parameters.fixedPairOppositeGap.copy[c] = row.opposite[c];
        }
        const Mode1Primary p = primary({0.8, 0.1, 0.5, 0.3}, {0.4, -1.1, 0.6});
        EXPECT_SAME_BITS(row.expected, p.fixedPairCase);
        // The attitude and target are chosen so that the target-frame case stays 0; primaryOnly
        // then follows the fixed-pair case alone.
        EXPECT_EQ(row.expected != 0.0, p.primaryOnly);
    }
}

TEST_F(Mode1, ZeroInputs) {
    {
        // A zero quaternion has length 0, so normalising it before the matrix is formed gives 0 /
        // 0 throughout.
        const Mode1Primary p = primary({0, 0, 0, 0}, {1, 2, 3});
        for (const auto& row : p.frameMatrix.m) {
            for (double x : row) EXPECT_TRUE(std::isnan(x));
        }
        expectAllNaN(secondary(p).errorQuaternion);
    }
    const Mode1Primary p = primary({1, 0, 0, 0}, {0, 0, 0});
    // A zero target makes both the dot product and the norm product 0. The NaN quotient counts as
    // neither aligned nor opposite, so the secondary rotation is still computed, from a NaN
    // primary matrix.
    EXPECT_SAME_BITS(0.0, p.primaryCase);
    EXPECT_SAME_BITS(0.0, p.targetFrameCase);
    EXPECT_FALSE(p.primaryOnly);
    expectAllCopies({0, 0, 0, 0}, p.primaryQuaternion);
    expectAllNaN(p.primaryRotation);
    expectAllNaN(secondary(p).errorQuaternion);
}

// ---- secondary stage and error quaternion ---------------------------------

TEST_F(Mode1, ErrorQuaternionExamples) {
    // Both stages give (1, 0, -1, 0) / √2 here: a quarter turn each about -y. Their product is a
    // half turn, (0, 0, -1, 0).
    expectAllCopies({0, 0, -1, 0}, error(sameQ({1, 0, 0, 0}), sameV({1, 0, 0})));
    // The target has length 5 and dot product -4 with the axis, so the primary quaternion is (1,
    // 0, -3, 0) / √10. The secondary one, (3, 0, -9, 0) / √90, is the same rotation; the product
    // has scalar part (1 - 9) / 10 and y part -6 / 10.
    expectAllCopies({-0.7999999999999999, 0, -0.6, 0}, error(sameQ({1, 0, 0, 0}), sameV({3, 0, 4})));
    // The two quarter turns now have opposite senses, (1, 0, 1, 0) / √2 and (1, 0, -1, 0) / √2,
    // and cancel.
    expectAllCopies({1, 0, 0, 0}, error(sameQ({1, 0, 0, 0}), sameV({-1, 0, 0})));
}

TEST_F(Mode1, SecondaryOppositeTakesThePerpendicular) {
    // Two neighbouring doubles around 1/√2: the matrix normalises in1, so the last bit of its
    // scale must not change the outcome.
    for (double in1Scalar : {r, 0.7071067811865476}) {
        const Mode1Primary p = primary({in1Scalar, 0, in1Scalar, 0}, {0, 1, 0});
        EXPECT_FALSE(p.primaryOnly);
        const Mode1Secondary s = secondary(p);
        EXPECT_SAME_BITS(-1.0, s.secondaryCase);
        // Here u is (1, 0, 0) and e is (-1, 0, 0). As 1 > 0, the perpendicular is (-uv1, u0, 0) =
        // (0, 1, 0), and its cross product with u gives the axis (0, 0, 1).
        const double perpendicular[3] = {0, 1, 0}, axis[3] = {0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(perpendicular[k], s.secondaryPerpendicular.v[k][c]);
                EXPECT_EQ(axis[k], s.secondaryRotationAxis.v[k][c]);
            }
        }
        expectAllCopies({0, 0, -r, r}, s.errorQuaternion);
    }
}

TEST_F(Mode1, SecondaryOppositeIsMaskedAgainstTheTargetCopies) {
    const QuaternionCopies in1 = sameQ({r, 0, r, 0});
    VectorCopies in2 = sameV({0, 1, 0});
    // This makes copy 2 of the secondary target 2.25 times as long. In the opposite case e enters
    // only through its voted value, since the axis is built from u, so even copy 2 of the result
    // is unchanged.
    in2.v[1][1] = 1.5;  // copy 2 of in2Elem1
    expectAllCopies({0, 0, -r, r}, error(in1, in2));
}

TEST_F(Mode1, SecondaryAxisCopiesPassThrough) {
    parameters.secondaryAxis.v[0][0] = 2.0;
    const QuaternionCopies e = error(sameQ({r, 0, r, 0}), sameV({0, 1, 0}));
    // Copy 1 of u enters both the perpendicular and the cross product, so doubling it multiplies
    // the axis by 2 × 2: the result is 4 times r. The scalar part is 0 and the length is voted.
    expectCopy({0, 0, -2.82842712474619, 2.82842712474619}, e, 0);
    expectCopy({0, 0, -r, r}, e, 1);
    expectCopy({0, 0, -r, r}, e, 2);

    parameters.secondaryAxis.v[0][0] = 3.0;
    const QuaternionCopies f = error(sameQ({1, 0, 0, 0}), sameV({1, 0, 0}));
    // Copy 1 of the secondary quaternion is (1, 0, -3, 0) / √2. Multiplied from the left by (1, 0,
    // -1, 0) / √2 it gives (1 - 3) / 2 and (-3 - 1) / 2.
    expectCopy({-1, 0, -2, 0}, f, 0);  // divided by the length voted from copies 2 and 3
    expectCopy({0, 0, -1, 0}, f, 1);
    expectCopy({0, 0, -1, 0}, f, 2);
}

TEST_F(Mode1, SecondaryOppositeAlongTheNegativeAxisIsNaN) {
    for (int c = 0; c < 3; ++c) parameters.secondaryAxis.v[0][c] = -1.0;
    // With u = (-1, 0, 0) the signed test -1 > 0 fails, and the other form (0, -uv2, u1) has zeros
    // throughout. Axis and scalar part are then both zero, and normalising yields NaN.
    const Mode1Secondary s = secondary(primary({r, 0, -r, 0}, {0, 1, 0}));
    EXPECT_SAME_BITS(-1.0, s.secondaryCase);
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(0.0, s.secondaryPerpendicular.v[k][c]);
            EXPECT_EQ(0.0, s.secondaryRotationAxis.v[k][c]);
        }
    }
    expectAllNaN(s.secondaryRotation);
    expectAllNaN(s.errorQuaternion);
}

TEST_F(Mode1, TargetCopiesPassThroughTheSecondaryRotation) {
    VectorCopies in2 = sameV({1, 0, 0});
    in2.v[0][2] = 1.5;  // copy 3 of in2Elem0
    const Mode1Primary p = mode1PrimaryStage(sameQ({1, 0, 0, 0}), in2, parameters);
    // The primary stage builds its quaternion from the voted target, so copy 3 does not show here;
    // it reappears through the unvoted primaryTarget that the secondary stage reads.
    expectAllCopies({0.7071067811865475, 0, -0.7071067811865475, 0}, p.primaryRotation);
    const QuaternionCopies e = secondary(p).errorQuaternion;
    expectCopy({0, 0, -1, 0}, e, 0);
    expectCopy({0, 0, -1, 0}, e, 1);
    // The target enters the secondary target twice, so copy 3 of e is 1.5² = 2.25. The error copy
    // becomes (0.5 - 1.125, 0, -1.125 - 0.5, 0) = (-0.625, 0, -1.625, 0).
    EXPECT_NE(0.0, e.q[0][2]);
    EXPECT_NE(-1.0, e.q[2][2]);
    EXPECT_EQ(0.0, e.q[1][2]);
    EXPECT_EQ(0.0, e.q[3][2]);
}

// ---- masking ----------------------------------------------------------------

// A generic attitude and target: no quantity that is voted comes out zero.
const Quad genericIn1{0.3, -0.5, 0.7, 0.2};
// A voted zero could take its sign from a differing copy 1, and the bitwise comparisons below
// would then fail although the values are equal.
const Vec genericIn2{0.4, -1.1, 0.6};

TEST_F(Mode1, AWrongCopyOfIn1ChangesNothing) {
    const Mode1Primary twin = primary(genericIn1, genericIn2);
    const Mode1Secondary twinSecondary = secondary(twin);
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) {
            // The finite values change that copy's length, inf makes it infinite, and NaN equals
            // no other copy in the vote.
            for (double wrong : {9.0, -0.25, nan, inf}) {
                QuaternionCopies in1 = sameQ(genericIn1);
                in1.q[k][c] = wrong;
                const Mode1Primary p = mode1PrimaryStage(in1, sameV(genericIn2), parameters);
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) {
                        EXPECT_SAME_BITS(twin.frameMatrix.m[i][j], p.frameMatrix.m[i][j]);
                    }
                }
                expectSameCopies(twin.primaryRotation, p.primaryRotation);
                expectSameCopies(twinSecondary.errorQuaternion, secondary(p).errorQuaternion);
            }
        }
    }
}

TEST_F(Mode1, AWrongCopy2OfTheTargetStaysInCopy2) {
    VectorCopies in2 = sameV(genericIn2);
    in2.v[0][1] = 5.0;
    const Mode1Primary twin = primary(genericIn1, genericIn2);
    const Mode1Primary p = mode1PrimaryStage(sameQ(genericIn1), in2, parameters);
    EXPECT_NE(twin.primaryTarget.v[0][1], p.primaryTarget.v[0][1]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(twin.votedTarget.v[k], p.votedTarget.v[k]);
        EXPECT_SAME_BITS(twin.primaryTarget.v[k][0], p.primaryTarget.v[k][0]);
        EXPECT_SAME_BITS(twin.primaryTarget.v[k][2], p.primaryTarget.v[k][2]);
    }
    EXPECT_SAME_BITS(twin.targetFrameCase, p.targetFrameCase);
    EXPECT_SAME_BITS(twin.primaryCase, p.primaryCase);
    expectSameCopies(twin.primaryRotation, p.primaryRotation);

    // It reaches copy 2 of the error quaternion only, which the angle stage
    // outvotes.
    const QuaternionCopies twinError = secondary(twin).errorQuaternion;
    const QuaternionCopies e = secondary(p).errorQuaternion;
    for (int k = 0; k < 4; ++k) {
        EXPECT_SAME_BITS(twinError.q[k][0], e.q[k][0]);
        EXPECT_SAME_BITS(twinError.q[k][2], e.q[k][2]);
    }
    // The angles are where the per-copy difference must end: they are single values, compared here
    // to the last bit.
    const AttitudeAngles a = attitudeAngles(e), b = attitudeAngles(twinError);
    for (int k = 0; k < 3; ++k) EXPECT_SAME_BITS(b.angle[k], a.angle[k]);
}

TEST_F(Mode1, AWrongCopyOfAScaledNormParameterIsOutvoted) {
    const Mode1Primary twin = primary(genericIn1, genericIn2);
    for (double wrong : {8.0, 9.0, nan, 0.0}) {
        Mode1Parameters p = parameters;
        // The stage multiplies each copy by the target's squared length and votes on the products,
        // so copies 2 and 3 still agree whatever copy 1 holds, NaN included.
        p.primaryAxisNormSq.copy[0] = wrong;
        p.primaryAxisNormSqTest.copy[0] = wrong;
        const Mode1Primary q = mode1PrimaryStage(sameQ(genericIn1), sameV(genericIn2), p);
        EXPECT_SAME_BITS(twin.primaryCase, q.primaryCase);
        expectSameCopies(twin.primaryQuaternion, q.primaryQuaternion);
    }
}

}  // namespace
}  // namespace vesperlanthorn

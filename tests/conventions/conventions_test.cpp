// The conventions docs/block.md states for GNC users, each pinned here with a
// small computation on the block itself: frames, the quaternion and Euler
// angle conventions, where the attitude errors vanish, the gains, and the
// ParameterStore's first-step values.
#include <cmath>
#include <numbers>
#include <string_view>

#include <gtest/gtest.h>

#include "control/attitude_error.h"
#include "control/mode1.h"
#include "control/mode2.h"
#include "control/procedures.h"
#include "core/elements.h"
#include "core/step/mode_steps.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn {
namespace {

using Q = std::array<double, 4>;  // scalar first
using V = std::array<double, 3>;

Q product(const Q& p, const Q& q) {  // Hamilton
    return {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
            p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
            p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
            p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}
Q conjugate(const Q& q) { return {q[0], -q[1], -q[2], -q[3]}; }
// A turn by `angle` about axis 0, 1 or 2.
Q about(int axis, double angle) {
    Q q{std::cos(angle / 2), 0, 0, 0};
    q[static_cast<std::size_t>(axis) + 1] = std::sin(angle / 2);
    return q;
}
// q ⊗ v ⊗ q*: v turned by q.
V turned(const Q& q, const V& v) {
    const Q r = product(product(q, {0, v[0], v[1], v[2]}), conjugate(q));
    return {r[1], r[2], r[3]};
}

QuaternionCopies copies(const Q& q) { return copiesOf(Quaternion{{q[0], q[1], q[2], q[3]}}); }
VectorCopies copies(const V& v) { return copiesOf(Vector3{{v[0], v[1], v[2]}}); }

V times(const Matrix3& m, const V& v) {
    V r{};
    for (int i = 0; i < 3; ++i) {
        r[static_cast<std::size_t>(i)] = m.m[i][0] * v[0] + m.m[i][1] * v[1] + m.m[i][2] * v[2];
    }
    return r;
}

void expectNear(const V& expected, const V& actual, double tolerance, const char* what) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(expected[k], actual[k], tolerance) << what << " " << k;
}

// One step from a fresh block, in mode 1 or 2: the Euler angles out2.
V angles(double mode, const Q& in1, const V& in2, const Q& in3, const V& in4, const V& in5) {
    testing::freshStores();
    testing::StepInputs in;
    in.in0 = {1, 0, 0};
    in.in1 = in1;
    in.in2 = in2;
    in.in3 = in3;
    in.in4 = in4;
    in.in5 = in5;
    in.mode = mode;
    return testing::runStep(in).out2;
}
V mode1(const Q& in1, const V& in2) { return angles(1, in1, in2, {1, 0, 0, 0}, {1, 0, 0}, {0, 0, -1}); }
V mode2(const Q& in3, const V& in4, const V& in5) {
    return angles(2, {1, 0, 0, 0}, {1, 0, 0}, in3, in4, in5);
}

const double r = std::sqrt(0.5);

TEST(Conventions, TheQuaternionMatrixTakesReferenceComponentsToBodyComponents) {
    // in1 turns the reference axes into the body axes: body axis i is
    // in1 ⊗ e_i ⊗ in1*. The matrix's rows are those body axes, so C·v gives
    // v's components along the body axes.
    for (const Q& q : {about(2, std::numbers::pi / 2), product(about(0, 0.3), about(1, -1.1)),
                       Q{0.5, 0.5, 0.5, 0.5}}) {
        const Matrix3 c = quaternionToMatrix(copies(q));
        for (int i = 0; i < 3; ++i) {
            V e{};
            e[static_cast<std::size_t>(i)] = 1.0;
            const V axis = turned(q, e);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(axis[static_cast<std::size_t>(j)], c.m[i][j], 1e-15);
        }
    }
    // Body turned +90 degrees about z: the reference x axis lies along body -y.
    const Matrix3 c = quaternionToMatrix(copies(about(2, std::numbers::pi / 2)));
    expectNear({0, -1, 0}, times(c, {1, 0, 0}), 1e-15, "C x");
    // Mode 1 sees in2 in body components.
    testing::freshStores();
    modelInitialize();
    const Mode1Primary p =
        mode1PrimaryStage(copies(about(2, std::numbers::pi / 2)), copies(V{1, 0, 0}), mode1Parameters());
    expectNear({0, -1, 0}, {p.votedTarget.v[0], p.votedTarget.v[1], p.votedTarget.v[2]}, 1e-15, "w");
}

TEST(Conventions, TheAnglesAreXThenYThenZOfTheErrorQuaternion) {
    // error = qx(a) ⊗ qy(b) ⊗ qz(c): angles (a, b, c), also past 90 degrees
    // in a and c.
    for (const V& abc : {V{0.1, 0.2, 0.3}, V{-2.5, 1.2, 3.0}, V{1.0, -0.7, -1.9}}) {
        const Q e = product(product(about(0, abc[0]), about(1, abc[1])), about(2, abc[2]));
        const AttitudeAngles a = attitudeAngles(copies(e));
        expectNear(abc, {a.angle[0], a.angle[1], a.angle[2]}, 1e-14, "angles");
    }
    // A pitch argument rounded past either limit is held there.
    EXPECT_SAME_BITS(std::numbers::pi / 2, angle1FromArgument(std::nextafter(1.0, 2.0)));
    EXPECT_SAME_BITS(-std::numbers::pi / 2, angle1FromArgument(std::nextafter(-1.0, -2.0)));
}

TEST(Conventions, ModeTwoPointsTheBodyAtTheFrameOfIn4AndIn5) {
    // A circular orbit: in5 the position, in4 the velocity. The frame is
    // z = -in5 (nadir), y = in4 × in5 (the negative orbit normal), x = y × z
    // (along track): local vertical, local horizontal.
    const V position{7000, 0, 0};
    const V velocity{0, 7.5, 0};
    const Mode2Reference ref = mode2ReferenceStage(copies(velocity), copies(position));
    expectNear({0, 1, 0}, {ref.axisX.v[0], ref.axisX.v[1], ref.axisX.v[2]}, 1e-15, "x");
    expectNear({0, 0, -1}, {ref.axisY.v[0], ref.axisY.v[1], ref.axisY.v[2]}, 1e-15, "y");
    expectNear({-1, 0, 0}, {ref.axisZ.v[0], ref.axisZ.v[1], ref.axisZ.v[2]}, 1e-15, "z");
    // The reference quaternion is in the convention of in3: its matrix has
    // the frame's axes as rows, and a body at that attitude has zero error.
    const Q rq{ref.reference.q[0], ref.reference.q[1], ref.reference.q[2], ref.reference.q[3]};
    // The sign is the block's own (the trace is not above 0 here).
    for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((Q{-0.5, 0.5, 0.5, -0.5}[k]), rq[k], 1e-15) << k;
    const Matrix3 m = quaternionToMatrix(copies(rq));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(ref.frame.m[i][j], m.m[i][j], 1e-15);
    }
    expectNear({0, 0, 0}, mode2(rq, velocity, position), 1e-15, "aligned");
    expectNear({0, 0, 0}, mode2({0.5, -0.5, -0.5, 0.5}, velocity, position), 1e-15, "negated");
    // The angles are the turn from the body back to the frame: a body turned
    // +e about its own axis k shows angle k = -e.
    for (int k = 0; k < 3; ++k) {
        V expected{};
        expected[static_cast<std::size_t>(k)] = -0.01;
        expectNear(expected, mode2(product(rq, about(k, 0.01)), velocity, position), 1e-9, "turned");
    }
}

TEST(Conventions, ModeOnesErrorVanishesWithBodyMinusZOnTheTargetAndTwoMoreWays) {
    const V target{1, 0, 0};  // in the reference frame, whose z axis is (0, 0, 1)
    // Body -z on the target, body +x along the reference z: in1 turns the
    // reference axes by -90 degrees about y.
    const Q pointing{r, 0, -r, 0};
    expectNear({0, 0, 0}, mode1(pointing, target), 1e-15, "body -z on the target");
    // Near it a body turned +e about body x, y, z shows (-e, -2e, -e): the
    // primary and the secondary rotation both see a turn about y.
    const V factor{1, 2, 1};
    for (int k = 0; k < 3; ++k) {
        V expected{};
        expected[static_cast<std::size_t>(k)] = -0.01 * factor[static_cast<std::size_t>(k)];
        expectNear(expected, mode1(product(pointing, about(k, 0.01)), target), 1e-9, "turned");
    }
    // The two shortest arcs are taken in body axes one after the other, so
    // they also cancel with the target along body -x and the reference z
    // along body +z, and along body +x with the reference z along body -z.
    expectNear({0, 0, 0}, mode1({1, 0, 0, 0}, {-1, 0, 0}), 1e-15, "target along -x");
    expectNear({0, 0, 0}, mode1({0, 1, 0, 0}, {1, 0, 0}), 1e-15, "target along +x");
    // A target along the reference z skips the secondary rotation: body -z
    // on it is enough.
    expectNear({0, 0, 0}, mode1({1, 0, 0, 0}, {0, 0, -2}), 1e-15, "target along reference -z");
    // Target along body +x with the reference z along body +z: half a turn.
    const V flipped = mode1({1, 0, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(std::numbers::pi, flipped[0], 1e-15);
    EXPECT_NEAR(std::numbers::pi, flipped[2], 1e-15);
}

TEST(Conventions, TheGainsApplyPerRunOfTheInstance) {
    // u = 1e-4 x + 2e-10 (sum of the earlier x) + 0.02 (x - previous x),
    // formed as (P + I) + (s - d) with s = 0.02 x, P = 1e-4 x.
    const double x = 0.3;
    const Q e = about(0, x);
    AxisLawState state{};
    const AttitudeCommands first = attitudeCommands(copies(e), state);
    const double angle = first.angles.angle[0];
    EXPECT_SAME_BITS((angle * 1e-4 + 0.0) + (angle * 0.02 - 0.0), first.result.v[0][0]);
    const AttitudeCommands second = attitudeCommands(copies(e), first.next);
    EXPECT_SAME_BITS((angle * 1e-4 + angle * 2e-10) + (angle * 0.02 - angle * 0.02),
                     second.result.v[0][0]);
    // Mode 0: -1024 (in0 - in0 of the last mode-0 step) / |in0|.
    testing::freshStores();
    testing::StepInputs in;
    in.in0 = {3, 0, 4};
    EXPECT_SAME_BITS(-614.4, testing::runStep(in).out0[0]);
    in.in0 = {3, 0.5, 4};
    EXPECT_SAME_BITS((0.5 * -1024.0) / std::sqrt(9.0 + 0.25 + 16.0), testing::runStep(in).out0[1]);
}

TEST(Conventions, TheParameterStoreStartsAsTheReadmeTablesIt) {
    struct Row {
        std::string_view name;
        std::size_t index;
        double value;
    };
    // The ten that mode 1 reads.
    const Row read[] = {
        {"fixedPairParallelGap", 7, 1.0}, {"fixedPairOppositeGap", 9, 1.0},
        {"primaryAxisNormSqTest", 10, 1.0}, {"primaryAxisNormSq", 11, 1.0},
        {"primaryFlipAxis0", 23, 0.0},    {"primaryFlipAxis1", 24, 0.0},
        {"primaryFlipAxis2", 25, 0.0},    {"secondaryAxis0", 41, 1.0},
        {"secondaryAxis1", 42, 0.0},      {"secondaryAxis2", 43, 0.0},
    };
    // The 34 that nothing reads, by value.
    const std::size_t one[] = {1, 2, 3, 4, 8, 13, 36};
    const std::size_t minusOne[] = {6, 28, 33};
    const std::size_t minusZero[] = {12, 14};
    testing::freshStores();
    modelInitialize();
    std::size_t checked = 0;
    for (const ElementInfo& e : elementTable()) {
        if (e.store != StoreId::parameter) continue;
        double expected = 0.0;
        bool named = false;
        for (const Row& row : read) {
            if (row.name != e.name) continue;
            EXPECT_EQ(row.index, e.index) << e.name;
            expected = row.value;
            named = true;
        }
        if (!named) {
            EXPECT_EQ("param" + std::to_string(e.index), e.name);
            for (std::size_t i : one) expected = i == e.index ? 1.0 : expected;
            for (std::size_t i : minusOne) expected = i == e.index ? -1.0 : expected;
            for (std::size_t i : minusZero) expected = i == e.index ? -0.0 : expected;
        }
        for (int c = 0; c < 3; ++c) EXPECT_IDENTICAL_BITS(expected, elementCopy(e, c)) << e.name;
        ++checked;
    }
    EXPECT_EQ(44u, checked);
}

}  // namespace
}  // namespace vesperlanthorn

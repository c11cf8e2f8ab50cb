#include "control/mode2.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "control/attitude_error.h"
#include "core/stores.h"
#include "tests/support/bits.h"
#include "tests/support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Quad = std::array<double, 4>;
using Vec = std::array<double, 3>;

VectorCopies sameV(const Vec& v) { return copiesOf(Vector3{{v[0], v[1], v[2]}}); }

std::string nineDigits(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8e", x);
    return text;
}

class Mode2 : public ::testing::Test {
protected:
    void SetUp() override {
        testing::freshStores();
        modelInitialize();
    }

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
    static double result(int k, int c) {
        return signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c);
    }
};

TEST_F(Mode2, IdentityFrameWithItsSignedZeros) {
    const Mode2Reference ref = mode2ReferenceStage(sameV({1, 0, 0}), sameV({0, 0, -1}));
    const double R[3][3] = {{1, 0, 0}, {-0.0, 1, 0}, {-0.0, -0.0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_SAME_BITS(R[i][j], ref.frame.m[i][j]) << i << j;
    }
    EXPECT_EQ(ReferenceCase::T, ref.referenceCase);
    const double r[4] = {1, 0, -0.0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_SAME_BITS(r[k], ref.reference.q[k]) << k;

    // With the attitude at the reference, the step's outputs are signed zeros.
    for (double scale : {1.0, 2.0}) {  // the inverse has length 1/scale; it is normalised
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

TEST_F(Mode2, ReferenceQuaternionInEachCase) {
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
    const double N1 = ((1.5 * 1.5 + 0.25) + 81.0) + 0.25;
    EXPECT_SAME_BITS(1.5 / N1, e.attitudeInverse.q[0][0]);
    EXPECT_SAME_BITS(-0.5 / N1, e.attitudeInverse.q[2][0]);
    for (int c = 1; c < 3; ++c) {
        EXPECT_SAME_BITS(0.5, e.attitudeInverse.q[0][c]);
        for (int k = 1; k < 4; ++k) EXPECT_SAME_BITS(-0.5, e.attitudeInverse.q[k][c]);
    }
}

// Generic inputs: no voted quantity is zero. Outputs to the last bit.
const struct GenericCase {
    Quad in3;
    Vec in4, in5;
    double angles[3], results[3];
} genericCases[] = {
    {{0.9, 0.2, -0.3, 0.25}, {0.7, -0.2, 0.4}, {0.3, 0.6, -0.5},
     {0.24519671807325544, -0.10421216171824631, -0.5620883127876352},
     {0.004928454033272435, -0.002094664450536751, -0.011297975087031467}},
    {{-0.1, 0.6, 0.5, -0.7}, {-0.2, 0.9, 0.3}, {0.8, 0.1, 0.4},
     {-0.022244573805476932, 0.5451174463623762, -0.928985749406271},
     {-0.0004471159334900864, 0.010956860671883763, -0.018672613563066046}},
};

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
                EXPECT_SAME_BITS(g.angles[k] * 2e-10,
                                 stateStore[mode2AxisLawState.integrator[k]].copy[c]);
                EXPECT_SAME_BITS(0.0, stateStore[mode1AxisLawState.delay[k]].copy[c]);
            }
        }
    }
}

TEST_F(Mode2, AWrongCopyOfAnyInputIsMasked) {
    const GenericCase& g = genericCases[0];
    setInputs(g.in3, g.in4, g.in5);
    mode2Step();
    double clean[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) clean[k][c] = result(k, c);
    }
    for (int e = in3Elem0; e <= in5Elem2; ++e) {
        for (int c = 0; c < 3; ++c) {
            for (double wrong : {static_cast<double>(e - in0Elem0 + 1), -0.75, nan}) {
                SetUp();
                setInputs(g.in3, g.in4, g.in5);
                inputStore[static_cast<InputElement>(e)].copy[c] = wrong;
                mode2Step();
                for (int k = 0; k < 3; ++k) {
                    EXPECT_SAME_BITS(g.angles[k], angle(k)) << "element " << e << " copy " << c + 1;
                    for (int d = 0; d < 3; ++d) EXPECT_SAME_BITS(clean[k][d], result(k, d));
                }
            }
        }
    }
}

TEST_F(Mode2, ParallelDirectionsPoisonTheIntegratorsForGood) {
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
    const GenericCase& g = genericCases[0];
    setInputs(g.in3, g.in4, g.in5);
    mode2Step();
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(g.angles[k], angle(k));
        for (int c = 0; c < 3; ++c) {
            EXPECT_SAME_BITS(g.angles[k] * 0.02, stateStore[mode2AxisLawState.delay[k]].copy[c]);
            EXPECT_TRUE(std::isnan(stateStore[mode2AxisLawState.integrator[k]].copy[c]));
            EXPECT_TRUE(std::isnan(result(k, c)));
        }
    }
}

TEST_F(Mode2, ZeroSecondVectorOrAttitudeIsNaN) {
    for (const Quad& in3 : {Quad{1, 0, 0, 0}, Quad{0, 0, 0, 0}}) {
        SetUp();
        const Vec in5 = in3[0] == 0.0 ? Vec{0.3, 0.6, -0.5} : Vec{0, 0, 0};
        setInputs(in3, {0.7, -0.2, 0.4}, in5);
        mode2Step();
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isnan(angle(k)));
    }
}

}  // namespace
}  // namespace vesperlanthorn

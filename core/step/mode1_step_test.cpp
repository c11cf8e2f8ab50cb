// Mode 1 on the stores: its parameters read copy by copy, and mode1Step
// driving the mode-1 axis-law instance.
#include <array>

#include <gtest/gtest.h>

#include "core/step/mode_steps.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

using Quad = std::array<double, 4>;
using Vec = std::array<double, 3>;

// A generic attitude and target: no quantity that is voted comes out zero.
const Quad genericIn1{0.3, -0.5, 0.7, 0.2};
const Vec genericIn2{0.4, -1.1, 0.6};

class Mode1 : public ::testing::Test {
protected:
    void SetUp() override {
        testing::freshStores();
        modelInitialize();
    }
};

TEST_F(Mode1, ParametersAreReadCopyByCopy) {
    parameterStore[secondaryAxis1].copy[2] = 23.0;
    parameterStore[primaryAxisNormSq].copy[0] = 8.0;
    const Mode1Parameters p = mode1Parameters();
    EXPECT_SAME_BITS(23.0, p.secondaryAxis.v[1][2]);
    EXPECT_SAME_BITS(1.0, p.secondaryAxis.v[0][2]);
    EXPECT_SAME_BITS(8.0, p.primaryAxisNormSq.copy[0]);
    EXPECT_SAME_BITS(0.0, p.primaryFlipAxis.v[2][1]);
    EXPECT_SAME_BITS(1.0, p.fixedPairOppositeGap.copy[2]);
}

TEST_F(Mode1, StepReadsTheStoresAndDrivesTheMode1Instance) {
    const Quad in1 = genericIn1;
    const Vec in2 = genericIn2;
    for (int k = 0; k < 4; ++k) inputStore[static_cast<InputElement>(in1Elem0 + k)] = {{in1[k], in1[k], in1[k]}};
    for (int k = 0; k < 3; ++k) inputStore[static_cast<InputElement>(in2Elem0 + k)] = {{in2[k], in2[k], in2[k]}};
    mode1Step();
    // Mode 1 with these inputs, to the last bit.
    const double angles[3] = {-1.1661574593427577, 0.29861863591112087, 2.610275054677571};
    const double results[3] = {-0.02343976493278943, 0.006002234581813529, 0.05246652859901918};
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(angles[k], signalStore.voted(static_cast<SignalElement>(out2Elem0 + k)));
        for (int c = 0; c < 3; ++c) {
            EXPECT_SAME_BITS(results[k], signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c));
            EXPECT_SAME_BITS(angles[k] * 0.02, stateStore[mode1AxisLawState.delay[k]].copy[c]);
            EXPECT_SAME_BITS(0.0, stateStore[mode2AxisLawState.delay[k]].copy[c]);
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn

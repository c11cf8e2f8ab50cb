// The injector inside a whole step.
#include <gtest/gtest.h>

#include "core/stores.h"
#include "faults/injector.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn {
namespace {

class Injector : public ::testing::Test {
protected:
    void SetUp() override {
        vesperlanthorn::testing::freshStores();
        modelInitialize();
    }
};

TEST_F(Injector, AnUnreadParameterFaultChangesNoOutput) {
    vesperlanthorn::testing::StepInputs in;
    in.in0 = {0.1, 0.2, 0.3};
    const auto twin = vesperlanthorn::testing::runStep(in);
    injectParameterFault(11);  // param0, read by nothing
    in.in0 = {0.1, 0.2, 0.3};
    stateStore = {};  // same state as before the clean step
    const auto faulty = vesperlanthorn::testing::runStep(in);
    for (int k = 0; k < 3; ++k) EXPECT_SAME_BITS(twin.out0[k], faulty.out0[k]);
    EXPECT_EQ(11.0, parameterStore[param0].copy[0]);
}

}  // namespace
}  // namespace vesperlanthorn

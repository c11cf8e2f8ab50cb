// The stepper's two paths take fault-script writes at the same fault point.
#include "harness/stepper.h"

#include <sstream>

#include <gtest/gtest.h>

#include "harness/default_scenario.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn::tool {
namespace {

TEST(Stepper, TheBlockPathAppliesScriptWritesAtTheFaultPoint) {
    // Two copies of the mode-1 target at one step get through the vote, and
    // a copy-1 integrator write stays as latent corruption.
    std::istringstream text(
        "step,element,copy,value\n"
        "105,in2Elem0,1,7\n105,in2Elem0,2,7\n"
        "120,mode1Integrator1,1,-0.0\n");
    const FaultScript script = FaultScript::parse(text, "script.csv");
    std::vector<StepOutputs> outputs[2];
    std::vector<std::uint64_t> stores[2];
    for (const StepPath path : {StepPath::direct, StepPath::block}) {
        testing::freshStores();
        Stepper stepper(path);
        for (std::uint64_t i = 0; i < DefaultScenario::stepCount; ++i) {
            StepPorts p = DefaultScenario::inputsAt(i);
            p.in7 = 0;
            StepOutputs out{};
            stepper.step(p, script.writesAt(i), out);
            outputs[static_cast<int>(path)].push_back(out);
        }
        stores[static_cast<int>(path)].push_back(testing::bitsOf(stateStore[mode1Integrator1].copy[0]));
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    for (std::size_t i = 0; i < outputs[0].size(); ++i) {
        for (std::size_t k = 0; k < outputs[0][i].size(); ++k) {
            EXPECT_IDENTICAL_BITS(outputs[0][i][k], outputs[1][i][k]) << "step " << i;
        }
    }
    EXPECT_EQ(stores[0], stores[1]);
    // The writes did something: the target's two copies moved the command.
    testing::freshStores();
    Stepper clean(StepPath::direct);
    StepOutputs out{};
    for (std::uint64_t i = 0; i <= 105; ++i) {
        StepPorts p = DefaultScenario::inputsAt(i);
        p.in7 = 0;
        clean.step(p, {}, out);
    }
    EXPECT_FALSE(testing::sameBits(out[0], outputs[0][105][0]));
}

}  // namespace
}  // namespace vesperlanthorn::tool

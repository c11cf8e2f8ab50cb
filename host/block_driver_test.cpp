/*
 * Runs the same mixed inputs through a BlockDriver and through testing::runStep and expects
 * outputs equal to the bit, then checks refused ports and a full record registry. mixedRun draws
 * all inputs up front; stepThroughDriver carries one set into the port buffers, steps and copies
 * the results out. Both passes start from fresh stores and the same std::rand seed, so that
 * neither sees state left by the other.
 */
#include "host/block_driver.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include <stdexcept>

#include <gtest/gtest.h>

#include "hostapi/simstruct.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn::host {
namespace {

using testing::StepInputs;
using testing::StepOutputs;

class BlockDriverTest : public ::testing::Test {
protected:
    void SetUp() override { testing::freshStores(); }
};

// A run of steps over every mode path and the fault inputs, drawn from a
// fixed generator so that both twins see the same inputs.
std::vector<StepInputs> mixedRun(int steps) {
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    // Beside 0 to 3 stand values that a cast to a 32-bit unsigned integer would truncate (0.99 to
    // 0, 2.7 to 2) or leave undefined (-1, NaN and 4294967296, which is 2^32).
    const double modes[] = {0.0, 1.0, 2.0, 3.0, -1.0, 0.99, -0.0, 2.7,
                            std::numeric_limits<double>::quiet_NaN(), 4294967296.0};
    std::vector<StepInputs> run(static_cast<std::size_t>(steps));
    for (auto& in : run) {
        for (auto* port : {in.in0.data(), in.in2.data(), in.in4.data(), in.in5.data()}) {
            for (int k = 0; k < 3; ++k) port[k] = value(gen);
        }
        for (auto* port : {in.in1.data(), in.in3.data()}) {
            for (int k = 0; k < 4; ++k) port[k] = value(gen);
        }
        in.mode = modes[gen() % std::size(modes)];
        in.faultEnable = static_cast<std::uint32_t>(gen() % 3);  // 1 injects, 0 and 2 do not
        in.faultCount = static_cast<std::uint32_t>(gen() % 4);
    }
    return run;
}

StepOutputs stepThroughDriver(BlockDriver& block, const StepInputs& in) {
    const double* ports[] = {in.in0.data(), in.in1.data(), in.in2.data(), in.in3.data(),
                             in.in4.data(), in.in5.data(), &in.mode};
    const int widths[] = {3, 4, 3, 4, 3, 3, 1};
    for (int p = 0; p < 7; ++p) {
        for (int k = 0; k < widths[p]; ++k) block.input(p)[k] = ports[p][k];
    }
    *block.faultInput(7) = in.faultEnable;
    *block.faultInput(8) = in.faultCount;
    block.step();
    StepOutputs out;
    // The driver hands out the same output buffers after each step, so the values are copied
    // before the next one.
    for (int k = 0; k < 3; ++k) {
        out.out0[k] = block.output(0)[k];
        out.out1[k] = block.output(1)[k];
        out.out2[k] = block.output(2)[k];
    }
    return out;
}

TEST_F(BlockDriverTest, StepsMatchTheStepEntryBitForBit) {
    constexpr int steps = 400;
    constexpr unsigned seed = 7321;
    const std::vector<StepInputs> run = mixedRun(steps);

    std::vector<StepOutputs> viaDriver;
    std::srand(seed);
    {
        // The inner scope ends the driver, and with it flagged call 107 and the release of its
        // record, before the stores are reset for the direct pass.
        BlockDriver block;
        for (const auto& in : run) viaDriver.push_back(stepThroughDriver(block, in));
    }

    testing::freshStores();
    std::srand(seed);
    for (int i = 0; i < steps; ++i) {
        const StepOutputs direct = testing::runStep(run[static_cast<std::size_t>(i)]);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "step " << i << " component " << k);
            const StepOutputs& got = viaDriver[static_cast<std::size_t>(i)];
            EXPECT_IDENTICAL_BITS(direct.out0[k], got.out0[k]);
            EXPECT_IDENTICAL_BITS(direct.out1[k], got.out1[k]);
            EXPECT_IDENTICAL_BITS(direct.out2[k], got.out2[k]);
        }
    }
}

// The numbers sit at the edges of each range: 7 is a fault port and no double input, 6 the
// reverse, and outputs end at 2.
TEST_F(BlockDriverTest, PortsOutsideTheBlockAreRefused) {
    BlockDriver block;
    EXPECT_THROW(block.input(7), std::out_of_range);
    EXPECT_THROW(block.input(-1), std::out_of_range);
    EXPECT_THROW(block.faultInput(6), std::out_of_range);
    EXPECT_THROW(block.output(3), std::out_of_range);
}

TEST(BlockDriver, AHostThatCannotRegisterItsRecordDoesNotStartTheBlock) {
    SimStruct records[liveRecordCapacity] = {};
    for (auto& r : records) ASSERT_TRUE(registerLiveRecord(&r));
    // With the registry full, initHostRecord returns false and the constructor throws before its
    // sizes call.
    EXPECT_THROW(host::BlockDriver{}, std::runtime_error);
    for (auto& r : records) releaseLiveRecord(&r);
    host::BlockDriver block;  // room again
}

}  // namespace
}  // namespace vesperlanthorn::host

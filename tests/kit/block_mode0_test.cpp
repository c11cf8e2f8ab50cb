// The kit's triple form of mode 0 against the block itself on the built-in
// scenario's mode-0 rows, faults and all: the same outputs, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "block_mode0.h"
#include "simulation/default_scenario.h"
#include "simulation/stepping.h"
#include "kit/adapter.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn::kit {
namespace {

using simulation::DefaultScenario;

TEST(KitBlockMode0, TripleFormGivesTheBlocksModeZeroOutputs) {
    vesperlanthorn::testing::freshStores();
    KitLaw<testing::BlockMode0, Tripled> law;
    int rows = 0;
    for (std::uint64_t i = 0; i < DefaultScenario::stepCount; ++i) {
        const simulation::StepPorts ports = DefaultScenario::inputsAt(i);
        simulation::StepOutputs block{};
        simulation::stepDirect(ports, block);
        if (ports.mode() != 0.0) continue;
        ++rows;
        LawInputs in;
        for (int k = 0; k < 3; ++k) in.field_T[k] = ports.port(0)[k];
        LawOutputs out;
        law.step(in, out);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_SAME_BITS(block[k], out.command[k]) << "step " << i << " out0_" << k;
            EXPECT_IDENTICAL_BITS(block[3 + k], law.law().passed.voted(k)) << "step " << i << " out1_" << k;
        }
    }
    EXPECT_EQ(140, rows);  // steps 0-99 and 310-349
}

// The corners the scenario does not reach: a -0.0 axis product, a constant
// field, a zero field (the floor), a NaN field and the step after it.
TEST(KitBlockMode0, TripleFormGivesTheBlocksOutputsAtTheCorners) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double fields[][3] = {{3, 0, 4},    {3, 0, 4},  {0, 0, 1e-3}, {0, 0, 0},   {0, 0, 0},
                                {nan, 1, 2},  {1, 2, 3},  {-0.0, 5, 0}, {1e-300, 0, 0},
                                {-2, 1e308, 1e308}, {7, -8, 9}};
    vesperlanthorn::testing::freshStores();
    KitLaw<testing::BlockMode0, Tripled> law;
    for (const auto& f : fields) {
        simulation::StepPorts ports;
        for (int k = 0; k < 3; ++k) ports.port(0)[k] = f[k];
        simulation::StepOutputs block{};
        simulation::stepDirect(ports, block);
        LawInputs in;
        for (int k = 0; k < 3; ++k) in.field_T[k] = f[k];
        LawOutputs out;
        law.step(in, out);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_IDENTICAL_BITS(block[k], out.command[k]) << f[0] << " " << f[1] << " " << f[2];
            EXPECT_IDENTICAL_BITS(block[3 + k], law.law().passed.voted(k));
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn::kit

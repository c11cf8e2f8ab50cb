// The single copy's step and the landing of upsets run inside every
// step of an upset study: neither may touch the heap either, stuck bits and
// the scrub included.
#include <array>

#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "simulation/default_scenario.h"
#include "simulation/stepping.h"
#include "single_copy/single_copy.h"
#include "test_support/fresh_stores.h"
#include "upsets/landing.h"
#include "upsets/model.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

// A compile-time constant because it also sizes the std::array of inputs in both tests.
constexpr std::uint64_t steps = 400;  // the built-in scenario: every mode

// A non-zero stuck share makes stuck bits part of what the tests exercise.
upsets::UpsetModel stuckModel() {
    upsets::UpsetModel m;
    m.stuckShare = 0.5;
    m.adjacentBits = 3;
    return m;
}

TEST(TwinAndUpsets, TheTwinsStepWithUpsetsNeverAllocates) {
    std::array<simulation::StepPorts, steps> ports;
    // The inputs are worked out before the first count, so building the scenario cannot show up as
    // a heap call of the step.
    for (std::uint64_t i = 0; i < steps; ++i) ports[i] = simulation::DefaultScenario::inputsAt(i);
    single_copy::SingleCopyController twin;
    upsets::SingleCopyTarget target(twin.stores());
    const upsets::UpsetSource source(stuckModel(), upsets::singleCopySpace(), 1e-4, 3);
    upsets::UpsetLanding landing;
    const AllocationCounts before = allocationCounts();
    for (std::uint64_t i = 0; i < steps; ++i) {
        twin.begin(ports[i].value);
        // Landing sits between begin and runLaw, so upsets strike after the step's inputs are
        // handed over and before the law runs.
        landing.land(source, i, target, nullptr);
        twin.runLaw();
    }
    const AllocationCounts seen = allocationCounts() - before;
    EXPECT_EQ(0u, seen.total()) << "new " << seen.news << ", malloc " << seen.mallocs;
    // Guards against an empty pass: with few upsets landed, a zero count would say little about
    // the landing code.
    EXPECT_GT(landing.landed(), 100u);
}

TEST(TwinAndUpsets, TheBlocksStepWithUpsetsAndScrubsNeverAllocates) {
    // Unlike the twin, which is a local object, the block is stepped here without being handed any
    // stores, so they are reset first to keep earlier tests from leaking in.
    testing::freshStores();
    std::array<simulation::StepPorts, steps> ports;
    for (std::uint64_t i = 0; i < steps; ++i) {
        ports[i] = simulation::DefaultScenario::inputsAt(i);
        ports[i].in7 = 0;
    }
    upsets::BlockTarget target;
    const upsets::UpsetSource source(stuckModel(), upsets::blockSpace(), 1e-5, 3);
    upsets::UpsetLanding landing;
    simulation::StepOutputs out{};
    const AllocationCounts before = allocationCounts();
    for (std::uint64_t i = 0; i < steps; ++i) {
        simulation::stepWithFaultPoint(
            ports[i],
            [&] {
                // Scrubs at steps 0, 4, ... 396, 100 in all. Scrubbing before landing means a
                // step's new upsets are not wiped by that same step's scrub.
                if (i % 4 == 0) target.scrub(i, nullptr);
                landing.land(source, i, target, nullptr);
            },
            out);
    }
    const AllocationCounts seen = allocationCounts() - before;
    EXPECT_EQ(0u, seen.total()) << "new " << seen.news << ", malloc " << seen.mallocs;
    EXPECT_GT(landing.landed(), 100u);
}

}  // namespace
}  // namespace vesperlanthorn

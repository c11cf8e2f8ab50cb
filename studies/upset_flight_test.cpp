// The upset study in closed loop: a short mission flown with the block or
// the single copy in the loop, judged by the mission.
#include <array>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "flight/mission.h"
#include "flight/summary.h"
#include "harness/error.h"
#include "studies/upset.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::tool {
namespace {

// 20 s of detumbling from a slow turn, then 300 s of earth pointing from
// about 57 degrees off, within 1 degree from 200 s on: 1600 control steps,
// met by the fault-free flight.
std::shared_ptr<const flight::Mission> shortMission() {
    return std::make_shared<const flight::Mission>(flight::parseMission(R"(
[orbit]
raan_deg = 40
phase_deg = 20
[spacecraft]
rate_deg_s = [0.1, -0.05, 0.08]
attitude = [0.5, 0.5, -0.5, 0.5]
[[phase]]
name = "detumble"
mode = 0
duration_s = 20
hold_s = 10
faults = [{ count = 5 }]
[[phase]]
name = "earth pointing"
mode = 2
duration_s = 300
settle_s = 200
faults = [{ count = 5 }]
)",
                                                                        "short.toml", "."));
}

constexpr std::uint64_t missionSteps = 1600;
constexpr std::uint64_t pointingSettled = 100 + 1000;  // the phase's start + settle_s

TEST_F(UpsetStudy, FlownAtRateZeroGivesNoFailureNoWrongOutputAndNothingLatent) {
    UpsetSettings s;
    s.rates = {0.0};
    s.runs = 4;
    s.scrubEvery = 1;
    UpsetPlan plan(*shortMission(), s);
    EXPECT_TRUE(plan.closedLoop());
    EXPECT_EQ(plan.steps(), missionSteps);
    const UpsetResult r = runUpsetStudy(plan, 1);
    for (const UpsetTotals& t : r[0]) {
        EXPECT_EQ(t.runs, 4u);
        EXPECT_EQ(t.upsets, 0u);
        EXPECT_EQ(t.failed, 0u);
        EXPECT_EQ(t.wrongOutputRuns, 0u);
        EXPECT_EQ(t.corruptedRuns, 0u);
        EXPECT_EQ(t.missionFailureRuns, (std::array<std::uint64_t, 3>{}));
        EXPECT_EQ(t.workSteps, 4u * missionSteps);
    }
    // The fault-free flights themselves, flown: the mission is met, and the
    // mission's fault windows were not flown (the injector is off).
    for (auto& sim : {blockFlight(shortMission()), singleCopyFlight(shortMission())}) {
        const UpsetRunOutcome o = cleanOutcome(*sim);
        EXPECT_FALSE(o.failed);
        EXPECT_FALSE(o.wrongOutput());
        EXPECT_EQ(o.steps, missionSteps);
        EXPECT_EQ(o.missionFailures, 0u);
    }
}

// Where two copies of the block's element are hit the vote passes the
// flip on, and the mission fails exactly where the single copy's fails; one
// copy alone is outvoted. A wrong output need not fail the mission: the
// loop absorbs a one-step kick.
TEST_F(UpsetStudy, FlownTwoCorruptedCopiesFailTheMissionWhereTheSingleCopyFailsToo) {
    struct Row {
        const char* element;
        int bit;
        std::uint64_t step;
        bool missionFails;
        std::uint32_t latentCopies;  // after one flip in one copy
    };
    const Row rows[] = {
        // The sum becomes ~1e300 and stays; with one copy hit, that copy's
        // command in the SignalStore and the OutputStore too.
        {"mode2Integrator1", 62, 150, true, 3},
        {"mode2Delay0", 62, 150, false, 0},      // one huge difference term, then rewritten
        {"prevIn0Elem2", 62, 40, false, 0},      // one clipped dipole kick
    };
    const auto block = blockFlight(shortMission());
    const auto single = singleCopyFlight(shortMission());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.element);
        FixedUpsets one;
        one.add(row.step, flipOf(row.element, 0, row.bit, false));
        const UpsetRunOutcome masked = runFlips(*block, one);
        EXPECT_FALSE(masked.wrongOutput());
        EXPECT_FALSE(masked.failed);
        EXPECT_EQ(masked.corruption.total(), row.latentCopies);

        FixedUpsets two = one;
        two.add(row.step, flipOf(row.element, 1, row.bit, false));
        FixedUpsets alone;
        alone.add(row.step, flipOf(row.element, 0, row.bit, true));
        for (const UpsetRunOutcome& o : {runFlips(*block, two), runFlips(*single, alone)}) {
            EXPECT_TRUE(o.wrongOutput());
            EXPECT_EQ(o.firstWrongStep, static_cast<std::int64_t>(row.step));
            EXPECT_EQ(o.failed, row.missionFails);
            if (!row.missionFails) continue;
            // Above the bound from the first step it counts.
            EXPECT_EQ(o.failureStep, static_cast<std::int64_t>(pointingSettled));
            EXPECT_EQ(o.missionFailures, static_cast<std::uint8_t>(flight::MissionFailure::pointing));
            EXPECT_EQ(o.corruption.total(), 0u);  // the flights parted: nothing counts as latent
        }
    }
}

TEST_F(UpsetStudy, FlownAFaultFreeFlightThatMissesItsBoundIsRefused) {
    const auto tight = std::make_shared<const flight::Mission>(flight::parseMission(
        "[[phase]]\nmode = 2\nduration_s = 40\nbound_deg = 0.001\n", "tight.toml", "."));
    try {
        blockFlight(tight);
        FAIL() << "accepted";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("tight.toml: the fault-free flight does not meet the "
                                             "mission (phase 1 \"phase 1\": pointing error up to"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace vesperlanthorn::tool

// The upset study in closed loop: a short mission flown with the block or
// the single copy in the loop, judged by the mission.
#include <array>
#include <bit>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "flight/mission.h"
#include "flight/summary.h"
#include "formats/error.h"
#include "studies/upset.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::exitBadInput;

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
        const UpsetRunOutcome o = twinOutcome(*sim);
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

// The short mission in its environment, with a region that the flight
// enters at step 809 (latitude 30 degrees north) and does not leave: 791 of
// its 1600 steps are inside.
flight::Mission regionMission(const std::string& box = "[30, 90, -180, 180]") {
    return flight::parseMission("[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n[environment]\nsaa_box_deg = " + box + R"(
[orbit]
raan_deg = 40
phase_deg = 20
[spacecraft]
rate_deg_s = [0.1, -0.05, 0.08]
attitude = [0.5, 0.5, -0.5, 0.5]
[[phase]]
mode = 0
duration_s = 20
hold_s = 10
[[phase]]
mode = 2
duration_s = 300
settle_s = 200
)",
                                "region.toml", ".");
}

// Over many runs the upsets drawn are the given orbit-average rate, a share
// S of them inside the region: counted where each landed.
TEST_F(UpsetStudy, FlownWithAnAnomalyShareTheRateIsTheOrbitAverageAndTheShareLandsInside) {
    constexpr double rate = 2e-6;
    constexpr std::uint64_t runs = 300;
    for (const double share : {0.97, 0.2}) {
        SCOPED_TRACE(share);
        UpsetSettings s;
        s.rates = {rate};
        s.runs = runs;
        s.saaShare = share;
        UpsetPlan plan(regionMission(), s);
        ASSERT_EQ(plan.steps(), missionSteps);
        for (const Implementation i : {Implementation::tmr, Implementation::singleCopy}) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(plan.timeInside(i)), std::bit_cast<std::uint64_t>(791.0 / 1600.0));
        }
        std::uint64_t upsets = 0, inside = 0, steps = 0;
        for (std::uint64_t r = 0; r < runs; ++r) {
            const UpsetRunOutcome o = plan.run(0, r)[0];
            ASSERT_EQ(o.steps, missionSteps) << "run " << r << " ended early: the rates would not average";
            upsets += o.upsets;
            inside += o.upsetsInside;
            steps += o.steps;
        }
        const double bits = upsets::weightedBits(s.model, plan.space(Implementation::tmr));
        const double injected = static_cast<double>(upsets) / (bits * static_cast<double>(steps));
        EXPECT_NEAR(injected / rate, 1.0, 0.01) << upsets << " upsets";
        EXPECT_NEAR(static_cast<double>(inside) / static_cast<double>(upsets), share, 0.01);
        // The totals carry the same counts, over workers too.
        const UpsetResult result = runUpsetStudy(plan, 3);
        EXPECT_EQ(result[0][0].upsets, upsets);
        EXPECT_EQ(result[0][0].upsetsInside, inside);
    }
}

// Without the option nothing changes: the same upsets as a mission without
// any region, where the block's and the twin's upsets land uncounted.
TEST_F(UpsetStudy, FlownWithoutAnAnomalyShareTheRegionChangesNoDraw) {
    UpsetSettings s;
    s.rates = {2e-6};
    s.runs = 3;
    UpsetPlan inRegion(regionMission(), s);
    UpsetPlan plain(*shortMission(), s);
    for (std::uint64_t r = 0; r < s.runs; ++r) {
        const auto a = inRegion.run(0, r);
        const auto b = plain.run(0, r);
        for (const std::size_t k : {0u, 2u}) {
            EXPECT_EQ(a[k].upsets, b[k].upsets);
            EXPECT_GT(a[k].upsetsInside, 0u);
            EXPECT_EQ(b[k].upsetsInside, 0u);
        }
    }
}

// A share the flight cannot give, or a mission without the region, is refused.
TEST_F(UpsetStudy, FlownAnAnomalyShareTheFlightCannotGiveIsRefused) {
    const struct {
        flight::Mission mission;
        double share;
        const char* message;
    } cases[] = {
        {*shortMission(), 0.5, "short.toml: --saa-share needs the mission's environment"},
        {regionMission("[40, 90, -180, 180]"), 0.5, "region.toml: --saa-share 0.5: the fault-free flight of tmr never enters"},
        {regionMission("[0, 90, -180, 180]"), 0.97, "region.toml: --saa-share 0.97: the fault-free flight of tmr never leaves"},
        {regionMission(), 0.999, "rate 5e-04 is 0.0010103666245259166 per bit per step inside the region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        UpsetSettings s;
        s.rates = {1e-6, 5e-4};
        s.runs = 1;
        s.saaShare = c.share;
        s.model.storeFactor[static_cast<std::size_t>(StoreId::state)] = 2000.0;
        try {
            UpsetPlan plan(c.mission, s);
            FAIL() << "accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.exitStatus(), exitBadInput);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The sides it can give: none inside with share 0, all inside with share 1.
    UpsetSettings s;
    s.rates = {1e-6};
    s.runs = 1;
    s.saaShare = 0.0;
    EXPECT_EQ(UpsetPlan(regionMission("[40, 90, -180, 180]"), s).timeInside(Implementation::tmr), 0.0);
    s.saaShare = 1.0;
    EXPECT_EQ(UpsetPlan(regionMission("[0, 90, -180, 180]"), s).timeInside(Implementation::tmr), 1.0);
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
}  // namespace vesperlanthorn::studies

/*
 * Checks how single runs are classified and counted, and how totals, confidence intervals and
 * example runs are derived from them. The run tests build a short scenario by repeating one CSV
 * row, add scripted or random faults, and compare the result with exact counts per kind. Runs work
 * on stores shared by the whole process, so the fixture resets them before each test. The
 * remaining tests use hand-made results or plain numbers and need no simulation.
 */
#include "studies/campaign.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "simulation/scenario.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn::studies {

using simulation::CsvScenarioReader;
using simulation::DiffKind;
using simulation::FaultScript;
using simulation::StepPorts;
using simulation::diffKindCount;

namespace {

// Names 23 columns; the scenario rows below must have as many fields in this order, with in7 and
// in8 last.
constexpr const char* header =
    "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
    "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n";

// Reads the same row count times through the real CSV reader, so the rows go through the checks a
// scenario file would. A count of 5 gives steps 0 to 4.
std::vector<StepPorts> stepsOf(const std::string& row, int count) {
    std::istringstream in(header + [&] {
        std::string rows;
        for (int i = 0; i < count; ++i) rows += row + "\n";
        return rows;
    }());
    CsvScenarioReader reader(in, "s.csv");
    std::vector<StepPorts> steps;
    StepPorts p;
    while (reader.next(p)) steps.push_back(p);
    return steps;
}

// Takes only the rows, each as step, element, copy and value, and puts the header in front:
// "1,in1Elem1,1,10" writes 10 to copy 1 of in1Elem1 in step 1.
FaultScript scriptOf(const std::string& rows) {
    std::istringstream in("step,element,copy,value\n" + rows);
    return FaultScript::parse(in, "f.csv");
}

// Names the four slots of byKind, so that an expected count reads as a list of kinds; the order
// must match the values of DiffKind.
std::array<std::uint64_t, diffKindCount> kinds(std::uint64_t zeroSign, std::uint64_t piFlip,
                                               std::uint64_t signFlip, std::uint64_t other) {
    return {zeroSign, piFlip, signFlip, other};
}

// Mode 1 with in1 = -identity and in2 = -e_z: copy 1 of in1Elem1 := 10 gets
// a voted zero through with copy 1's sign; only the sign of out2_2 changes.
const std::string zeroSignRow = "3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,1,0,0,0,0,-1,1,0,0";
// Mode 1 with in1 = identity and in2 = e_x: copy 1 of in2Elem0 := 19 turns
// the x and z angles from pi to -pi, and the commands with them.
const std::string piFlipRow = "3,0,4,1,0,0,0,1,0,0,1,0,0,0,1,0,0,0,0,-1,1,0,0";

class Campaign : public ::testing::Test {
protected:
    // Without this a test would start from whatever the one before it left in the stores.
    void SetUp() override { testing::freshStores(); }
};

// One write to one of three copies changes a single output value, and only in the sign of a zero.
// Expected are one difference at step 1, the step of the write, and an outcome apart from both
// masked and changed.
TEST_F(Campaign, AZeroSignAloneIsMaskedExceptForTheSignOfAZero) {
    const CampaignPlan plan(stepsOf(zeroSignRow, 5), scriptOf("1,in1Elem1,1,10\n"), std::nullopt);
    const RunResult r = plan.run(0, 1);
    EXPECT_EQ(1u, r.scriptWrites);
    EXPECT_EQ(1u, r.differingOutputs);
    EXPECT_EQ(1, r.firstDifferingStep);
    EXPECT_EQ(kinds(1, 0, 0, 0), r.byKind);
    EXPECT_EQ(1u << 8, r.difference.outputs);  // out2_2
    EXPECT_EQ(RunOutcome::zeroSign, r.outcome());
    EXPECT_EQ("zero-sign", outcomeName(r.outcome()));
}

// A single scripted write sets off several kinds of difference at once, and the outcome is that of
// a real change.
TEST_F(Campaign, APiFlipIsARealChangeByKind) {
    const CampaignPlan plan(stepsOf(piFlipRow, 5), scriptOf("1,in2Elem0,1,19\n"), std::nullopt);
    const RunResult r = plan.run(0, 1);
    // Step 1: both angles flip from pi to -pi and both commands turn sign;
    // step 2: the difference terms see the flip; then the integrators differ.
    EXPECT_EQ(kinds(0, 2, 2, 6), r.byKind);
    // The sum of the kinds above: 2 + 2 + 6. Only four outputs are marked below, because the mask
    // gathers an output once however many steps it differs in.
    EXPECT_EQ(10u, r.differingOutputs);
    EXPECT_EQ((1u << 0) | (1u << 2) | (1u << 6) | (1u << 8), r.difference.outputs);
    EXPECT_EQ(RunOutcome::changed, r.outcome());
}

// Runs the same faults twice, without and with a tolerance, to show that the tolerance changes how
// values are classed and not how many differ.
TEST_F(Campaign, ATinyIntegratorOffsetIsWithinATolerance) {
    // Two copies of a mode-1 integrator off by 1e-15: outvoted nowhere, so
    // the commands differ in their last bits from step 1 on.
    const std::string script = "1,mode1Integrator1,1,1e-15\n1,mode1Integrator1,2,1e-15\n";
    const CampaignPlan strict(stepsOf(piFlipRow, 4), scriptOf(script), std::nullopt);
    const RunResult exact = strict.run(0, 1);
    // Of the 4 steps, step 0 comes before the write; the three differing values appear from step 1
    // on.
    EXPECT_EQ(kinds(0, 0, 0, 3), exact.byKind);
    EXPECT_EQ(0u, exact.withinTolerance);
    EXPECT_EQ(RunOutcome::changed, exact.outcome());

    // Gives the second plan the same starting state as the first; otherwise the two results could
    // not be compared.
    testing::freshStores();
    const CampaignPlan tolerant(stepsOf(piFlipRow, 4), scriptOf(script), std::nullopt,
                                Tolerance{1e-12, 0.0});
    const RunResult loose = tolerant.run(0, 1);
    // The three values leave the "other" count and appear as within the tolerance instead, so each
    // is counted in one place only.
    EXPECT_EQ(kinds(0, 0, 0, 0), loose.byKind);
    EXPECT_EQ(3u, loose.withinTolerance);
    EXPECT_EQ(RunOutcome::withinTolerance, loose.outcome());

    // At 1000 the bound is 1e-12 + 1e-9 * 1000, just over 1e-6: a difference of 1e-6 fits and 2e-6
    // does not. At 0 only the absolute part is left, and a difference equal to it still counts as
    // within. NaN or an infinite golden value is never within.
    const Tolerance t{1e-12, 1e-9};
    EXPECT_TRUE(t.contains(1000.0, 1000.0 + 1e-6));   // relative part
    EXPECT_FALSE(t.contains(1000.0, 1000.0 + 2e-6));
    EXPECT_TRUE(t.contains(0.0, -1e-12));              // absolute part
    EXPECT_FALSE(t.contains(1.0, NAN));
    EXPECT_FALSE(t.contains(INFINITY, 1.0));
}

TEST_F(Campaign, RandomFaultsAreRecordedAsTheyAreCountedAndTheRunRepeats) {
    std::vector<StepPorts> steps = stepsOf(zeroSignRow, 30);
    // Clears the fault count in every step, so that the 5 faults set for step 3 are the only ones.
    for (StepPorts& p : steps) p.in8 = 0;
    steps[3].in7 = 1;
    steps[3].in8 = 5;
    const CampaignPlan plan(std::move(steps), {}, std::nullopt);
    const RunResult counted = plan.run(7, 1234);
    std::vector<InjectedFault> faults;
    // Same run number and seed as before, now with a recorder, and no fresh stores in between:
    // neither the recording nor the earlier run may change the outcome.
    const RunResult recorded = plan.run(7, 1234, &faults);
    ASSERT_EQ(5u, faults.size());
    for (const InjectedFault& f : faults) EXPECT_EQ(3u, f.step);
    EXPECT_EQ(5u, counted.faults.total());
    EXPECT_EQ(counted.faults.bySite, recorded.faults.bySite);
    EXPECT_EQ(counted.differingOutputs, recorded.differingOutputs);
}

// An empty result has the outcome masked, yet a campaign of such runs must be reported as
// untested. A single scripted write is enough to end that state, even though the second run is
// masked too.
TEST(CampaignTotals, NothingInjectedIsNotMasked) {
    CampaignTotals t;
    RunResult r;
    t.add(r);
    EXPECT_TRUE(t.nothingInjected());
    r.scriptWrites = 1;
    t.add(r);
    EXPECT_FALSE(t.nothingInjected());
    EXPECT_EQ(2u, t.runsByOutcome[static_cast<std::size_t>(RunOutcome::masked)]);
}

TEST(ShareInterval, IsTheExactClopperPearsonInterval) {
    // No successes: the upper end solves (1 - p)^n = 0.025; all: p^n = 0.025.
    const ShareInterval none = shareInterval95(0, 10);
    EXPECT_EQ(0.0, none.low);
    // With n = 10, 0.025^0.1 is about 0.6915, so the upper end for no successes is about 0.3085;
    // the case of ten successes mirrors it.
    EXPECT_NEAR(1.0 - std::pow(0.025, 0.1), none.high, 1e-12);
    const ShareInterval all = shareInterval95(10, 10);
    EXPECT_NEAR(std::pow(0.025, 0.1), all.low, 1e-12);
    EXPECT_EQ(1.0, all.high);
    // Half of ten: the textbook interval (0.1871, 0.8129).
    const ShareInterval half = shareInterval95(5, 10);
    EXPECT_NEAR(0.187086, half.low, 1e-6);
    EXPECT_NEAR(0.812914, half.high, 1e-6);
    // 94 of 256 is about 0.367; for this larger sample the test asks only that the interval
    // encloses the share.
    const ShareInterval big = shareInterval95(94, 256);
    EXPECT_LT(big.low, 94.0 / 256.0);
    EXPECT_GT(big.high, 94.0 / 256.0);
}

TEST(ExampleChoice, TakesTheFirstOfEachKindThenTheEarliest) {
    // Builds a result by hand with just the fields that decide its outcome. A run within the
    // tolerance leaves byKind at zero, as a real one does.
    auto result = [](std::uint64_t run, RunOutcome outcome, DiffKind kind) {
        RunResult r;
        r.run = run;
        if (outcome == RunOutcome::masked) return r;
        r.differingOutputs = 1;
        if (outcome == RunOutcome::withinTolerance) {
            r.withinTolerance = 1;
            r.difference.add(0, DiffKind::other);
        } else {
            r.byKind[static_cast<std::size_t>(kind)] = 1;
            r.difference.add(0, kind);
        }
        return r;
    };
    ExampleChoice choice(4);
    choice.consider(result(0, RunOutcome::masked, DiffKind::other));
    // Run 1 is the first with a zero sign. Runs 2 to 5 fill the list of earliest runs up to the
    // limit of 4, and run 6 is dropped.
    for (std::uint64_t run = 1; run <= 6; ++run) {
        choice.consider(result(run, RunOutcome::zeroSign, DiffKind::zeroSign));
    }
    choice.consider(result(7, RunOutcome::masked, DiffKind::other));
    // Run 8 brings the first pi-flip and run 10 the first other value; run 9 shows nothing new and
    // finds the list full. That makes 1, 8 and 10, and one free place goes to run 2.
    choice.consider(result(8, RunOutcome::changed, DiffKind::piFlip));
    choice.consider(result(9, RunOutcome::changed, DiffKind::piFlip));
    choice.consider(result(10, RunOutcome::changed, DiffKind::other));
    std::vector<std::uint64_t> runs;
    for (const RunResult& r : choice.runs()) runs.push_back(r.run);
    EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 8, 10}), runs);
}

}  // namespace
}  // namespace vesperlanthorn::studies

// The upset study with a kit law in the loop: the law's elements as the
// stores the upsets address, and a flip in one copy outvoted by the triple
// form where the single form passes it on.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "flight/controller.h"
#include "flight/flight.h"
#include "flight/mission.h"
#include "law_target.h"
#include "studies/upset.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {
namespace {

using simulation::FaultScript;
using simulation::ScriptWrite;
using simulation::StepOutputs;
using simulation::WriteKind;
using simulation::countDiffering;
using simulation::faultScriptRow;
using simulation::outputValueCount;

// A detumble from a fast turn that bdot finishes in both forms.
std::shared_ptr<const flight::Mission> detumble() {
    return std::make_shared<const flight::Mission>(flight::parseMission(
        "[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n"
        "[[phase]]\nmode = 0\nduration_s = 6000\nuntil_detumbled = true\nhold_s = 30\n",
        "detumble.toml", "."));
}

flight::Controller bdot() {
    flight::ControllerChoice choice;
    choice.law = "bdot";
    return flight::Controller::resolve(choice);
}

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// bdot's elements: field_T (3) and period_s inputs, last_direction (3) and
// primed state, gain_Nms, max_dipole_Am2, field_floor_T parameters,
// dipole_Am2 (3) output; a value's copies side by side.
TEST(LawTarget, NumbersEachElementsDoublesCopyByCopyInTheStoreOfItsRole) {
    for (const kit::Form form : {kit::Form::triple, kit::Form::single}) {
        SCOPED_TRACE(form == kit::Form::triple ? "triple" : "single");
        const std::uint32_t n = form == kit::Form::triple ? 3 : 1;
        const std::unique_ptr<kit::Law> law = bdot().make(form);
        LawTarget target(*law);
        EXPECT_EQ(target.space().doubles, (std::array<std::uint32_t, storeCount>{4 * n, 3 * n, 4 * n, 3 * n, 0}));
        const std::span<const kit::ElementView> e = law->elements();
        ASSERT_EQ(e.size(), 8u);
        // last_direction value 2 in its last copy; then primed.
        EXPECT_EQ(&target.at(StoreId::state, 2 * n + (n - 1)), &e[2].copy[n - 1][2]);
        EXPECT_EQ(&target.at(StoreId::state, 3 * n), &e[3].copy[0][0]);
        // period_s after the field's three values; max_dipole_Am2 second.
        EXPECT_EQ(&target.at(StoreId::input, 3 * n), &e[1].copy[0][0]);
        EXPECT_EQ(&target.at(StoreId::parameter, n), &e[5].copy[0][0]);
        EXPECT_EQ(&target.at(StoreId::output, 3 * n - 1), &e[7].copy[n - 1][2]);

        // save and restore every double; corruption counts the doubles apart.
        std::vector<double> twin;
        target.save(twin);
        ASSERT_EQ(twin.size(), 14u * n);
        double& gain = target.at(StoreId::parameter, 0);
        gain = -gain;
        EXPECT_EQ(target.corruption(twin).copies, (std::array<std::uint32_t, storeCount>{0, 0, 0, 1, 0}));
        target.scrub(0, nullptr);  // the triple form outvotes it; the single has nothing to vote
        EXPECT_EQ(target.corruption(twin).total(), form == kit::Form::triple ? 0u : 1u);
        target.restore(twin);
        EXPECT_EQ(bitsOf(gain), bitsOf(0.0105));
    }
}

Upset at(StoreId store, std::uint32_t index, int bit) {
    return Upset{store, index, static_cast<std::uint8_t>(bit), 1, false};
}

// A landing record names the law's doubles by element, value and copy; a
// multi-bit upset runs on into the next double of the store: the next copy
// of the same value, past the last copy the next value's first, past the
// last value the next element's.
TEST(LawTarget, ARecordNamesTheLawsDoublesAndAScrubsRewrites) {
    const std::unique_ptr<kit::Law> law = bdot().make(kit::Form::triple);
    const simulation::LawElements names = flight::lawElementNames(*law);
    LawTarget target(*law);
    FixedUpsets flips;
    flips.add(7, Upset{StoreId::state, 2, 62, 3, false});      // last_direction[0] copy 3, then [1] copy 1
    flips.add(7, Upset{StoreId::state, 8, 63, 2, false});      // last_direction[2] copy 3, then primed copy 1
    flips.add(7, Upset{StoreId::parameter, 4, 0, 1, false});   // max_dipole_Am2 copy 2
    upsets::UpsetLanding landing;
    upsets::LandingRecord record;
    landing.land(flips, 7, target, &record);
    std::vector<std::string> rows;
    for (const ScriptWrite& w : record.writes) rows.push_back(faultScriptRow(w, &names));
    EXPECT_EQ(rows, (std::vector<std::string>{"7,last_direction[0],3,flip:62", "7,last_direction[0],3,flip:63",
                                              "7,last_direction[1],1,flip:0", "7,last_direction[2],3,flip:63",
                                              "7,primed,1,flip:0", "7,max_dipole_Am2,2,flip:0"}));
    EXPECT_EQ(record.unnamedFlips, 0u);

    // The scrub puts back every copy the vote outvotes, as value rows with
    // their bits, store by store; nothing else.
    upsets::LandingRecord scrubbed;
    target.scrub(9, &scrubbed);
    rows.clear();
    for (const ScriptWrite& w : scrubbed.writes) rows.push_back(faultScriptRow(w, &names));
    EXPECT_EQ(rows, (std::vector<std::string>{"9,last_direction[0],3,0",
                                              "9,last_direction[1],1,0", "9,last_direction[2],3,0",
                                              "9,primed,1,0", "9,max_dipole_Am2,2,10"}))
        << ::testing::PrintToString(rows);
}

// One flip of bit 62 in copy 1 of an element: the triple form outvotes it
// (a parameter stays corrupt until a scrub), the single form's command goes
// wrong in that step; two copies flipped pass the vote.
TEST_F(UpsetStudy, LawFlownAFlipInOneCopyIsOutvotedWhereTheSingleFormGoesWrong) {
    struct Row {
        const char* what;
        StoreId store;
        std::uint32_t value;  // the double's index among the element's store's values
        std::uint32_t latent; // triple form, one copy flipped, unscrubbed
    };
    const Row rows[] = {
        {"last_direction 1", StoreId::state, 1, 0},  // rewritten by the step after its vote
        {"gain_Nms", StoreId::parameter, 0, 1},        // never rewritten
        {"max_dipole_Am2", StoreId::parameter, 1, 1},
    };
    const std::uint64_t step = 200;
    const flight::Controller law = bdot();
    const auto triple = lawFlight(detumble(), law, kit::Form::triple);
    const auto single = lawFlight(detumble(), law, kit::Form::single);
    const UpsetRunOutcome twin = twinOutcome(*triple);
    EXPECT_FALSE(twin.failed);
    EXPECT_FALSE(twin.wrongOutput());
    EXPECT_GT(twin.steps, step);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FixedUpsets one;
        one.add(step, at(row.store, 3 * row.value, 62));
        const UpsetRunOutcome masked = runFlips(*triple, one);
        EXPECT_EQ(masked.upsets, 1u);
        EXPECT_FALSE(masked.wrongOutput());
        EXPECT_FALSE(masked.failed);
        EXPECT_EQ(masked.steps, twin.steps);
        EXPECT_EQ(masked.corruption.total(), row.latent);
        EXPECT_EQ(runFlips(*triple, one, 1).corruption.total(), 0u);  // scrubbed the step after

        FixedUpsets two = one;
        two.add(step, at(row.store, 3 * row.value + 2, 62));
        FixedUpsets alone;
        alone.add(step, at(row.store, row.value, 62));
        for (const UpsetRunOutcome& o : {runFlips(*triple, two), runFlips(*single, alone)}) {
            EXPECT_TRUE(o.wrongOutput());
            EXPECT_EQ(o.firstWrongStep, static_cast<std::int64_t>(step));
        }
    }
    // The inputs are the law's to fill at the start of its step: a flip
    // before it never shows.
    FixedUpsets input;
    input.add(step, at(StoreId::input, 0, 62));
    const UpsetRunOutcome o = runFlips(*single, input);
    EXPECT_FALSE(o.wrongOutput());
    EXPECT_EQ(o.corruption.total(), 0u);
}

// A plan of a law: the same seeded draws for any jobs; at a rate that
// fails the single form in some runs, the scrubbed triple form fails in far
// fewer, and the unscrubbed one carries corrupt copies the scrub removes.
TEST_F(UpsetStudy, LawPlanOutvotesWhatFailsTheSingleFormAndDoesNotDependOnJobs) {
    UpsetSettings s;
    s.rates = {0.0, 1e-5};
    s.runs = 40;
    s.seed = 5;
    s.scrubEvery = 10;
    UpsetPlan plan(*detumble(), bdot(), s);
    EXPECT_TRUE(plan.fliesLaw());
    EXPECT_EQ(plan.space(Implementation::tmr).totalDoubles(), 42u);
    EXPECT_EQ(plan.space(Implementation::singleCopy).totalDoubles(), 14u);
    const UpsetResult one = runUpsetStudy(plan, 1);
    const UpsetResult three = runUpsetStudy(plan, 3);
    for (std::size_t q = 0; q < s.rates.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) {
            EXPECT_EQ(upsetReportRow(plan.facts(), q, static_cast<Implementation>(i), one),
                      upsetReportRow(plan.facts(), q, static_cast<Implementation>(i), three));
        }
    }
    for (const UpsetTotals& t : one[0]) {
        EXPECT_EQ(t.failed, 0u);
        EXPECT_EQ(t.upsets, 0u);
    }
    const UpsetTotals& tmr = one[1][0];
    const UpsetTotals& scrubbed = one[1][1];
    const UpsetTotals& single = one[1][2];
    EXPECT_GE(single.failed, 4u);
    EXPECT_LT(2 * scrubbed.failed, single.failed);
    EXPECT_GT(tmr.corruptedRuns, 2 * scrubbed.corruptedRuns);
}

struct Outputs : flight::FlightObserver {
    std::vector<StepOutputs> rows;
    void step(const flight::FlightRow& row) override { rows.push_back(row.outputs); }
};

// Every reproducer of a law's study (its triple form, scrubbed, and its
// single form), read back as files and flown with fly, fails the mission
// the same way at the same step, and its outputs part from the form's
// fault-free flight at the same step in the same number of values. The
// upsets run on into the next double and some stay stuck.
TEST_F(UpsetStudy, ALawsReproducersFlyTheFailingRunsAgain) {
    UpsetSettings s;
    s.rates = {3e-5};
    s.runs = 30;
    s.seed = 11;
    s.scrubEvery = 3;
    s.model.adjacentBits = 2;
    s.model.stuckShare = 0.3;
    // The detumble in 1000 s at most: a failing run flies 5000 steps.
    const flight::Mission shorter = flight::parseMission(
        "[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n"
        "[[phase]]\nmode = 0\nduration_s = 1000\nuntil_detumbled = true\nhold_s = 30\n",
        "detumble.toml", ".");
    UpsetPlan plan(shorter, bdot(), s);
    char pattern[] = "/tmp/vesperlanthorn-law-upset-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string dir = pattern;
    int replayed[implementationCount] = {};
    std::uint64_t scrubRows = 0;
    for (std::uint64_t r = 0; r < s.runs && (replayed[0] + replayed[1] + replayed[2]) < 6; ++r) {
        const auto outcomes = plan.run(0, r);
        for (std::size_t k = 0; k < implementationCount; ++k) {
            const auto impl = static_cast<Implementation>(k);
            const UpsetRunOutcome& o = outcomes[k];
            if (!o.failed || replayed[k] == 2) continue;
            SCOPED_TRACE(std::string(implementationName(impl)) + " run " + std::to_string(r));
            const UpsetExample e = writeUpsetExample(dir, plan, 0, r, impl);
            EXPECT_EQ(e.subcommand, "fly");
            EXPECT_EQ(e.unnamedFlips, 0u);
            const flight::Mission m = flight::readMission(e.replay);
            const flight::Controller law = flight::Controller::resolve(m.controller);
            EXPECT_EQ(law.form(), impl == Implementation::singleCopy ? kit::Form::single : kit::Form::triple);
            const FaultScript script = flight::missionFaultScript(m, e.faults, &law);
            EXPECT_EQ(script.size(), e.writes);
            for (std::uint64_t i = 0; i < o.steps; ++i) {
                for (const ScriptWrite& w : script.writesAt(i)) scrubRows += w.kind == WriteKind::value ? 1 : 0;
            }
            flight::FlightOptions f;
            f.controller = &law;
            Outputs twin, flown;
            flight::fly(m, f, &twin);
            f.faultScript = &script;
            const flight::FlightSummary summary = flight::fly(m, f, &flown);
            EXPECT_EQ(summary.failureMask(), o.missionFailures);
            ASSERT_TRUE(summary.failedAt);
            EXPECT_EQ(static_cast<std::int64_t>(*summary.failedAt), o.failureStep);
            EXPECT_EQ(flown.rows.size(), o.steps);
            std::int64_t first = -1;
            std::uint64_t wrong = 0;
            for (std::size_t i = 0; i < flown.rows.size(); ++i) {
                const std::uint32_t d = i < twin.rows.size() ? countDiffering(twin.rows[i], flown.rows[i])
                                                             : static_cast<std::uint32_t>(outputValueCount);
                if (d > 0 && first < 0) first = static_cast<std::int64_t>(i);
                wrong += d;
            }
            EXPECT_EQ(first, o.firstWrongStep);
            EXPECT_EQ(wrong, o.wrongValues);
            ++replayed[k];
        }
    }
    EXPECT_EQ(replayed[0], 2);
    EXPECT_EQ(replayed[1], 2);
    EXPECT_EQ(replayed[2], 2);
    EXPECT_GT(scrubRows, 0u);  // the scrubbed runs' rewrites are in their scripts
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesperlanthorn::studies

// The upset study with a kit law in the loop: the law's elements as the
// stores the upsets address, and a flip in one copy outvoted by the triple
// form where the single form passes it on.
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "flight/controller.h"
#include "flight/mission.h"
#include "law_target.h"
#include "studies/upset.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {
namespace {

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

}  // namespace
}  // namespace vesperlanthorn::studies

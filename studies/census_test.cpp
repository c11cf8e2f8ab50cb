#include "studies/census.h"
#include "studies/census_curves.h"
#include "studies/mission_duration.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/snapshot.h"
#include "simulation/default_scenario.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {

using simulation::DefaultScenario;
using simulation::StepPorts;

namespace {

// Steps [from, to) of the built-in scenario: mode 0 into mode 1 at 100.
std::vector<StepPorts> builtinSteps(std::uint64_t from, std::uint64_t to) {
    std::vector<StepPorts> steps;
    for (std::uint64_t i = from; i < to; ++i) steps.push_back(DefaultScenario::inputsAt(i));
    return steps;
}

// 15 mode-1 steps at the identity written negated (zeros of both signs),
// then 15 mode-2 steps tracking a 90-degree turn about x: exact zeros that a
// copy 1 of the other sign gets through the vote, so the block fails in few
// upsets too.
std::vector<StepPorts> axisScenario() {
    std::vector<StepPorts> steps(30);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        StepPorts& p = steps[i];
        if (i < 15) {
            const double in[] = {0, 0, 0, -1, -0.0, -0.0, -0.0, -0.0, -0.0, -1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
            std::copy(std::begin(in), std::end(in), p.value.begin());
        } else {
            const double c = std::cos(std::acos(-1.0) / 4.0);
            const double s = std::sin(std::acos(-1.0) / 4.0);
            const double in[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, c, s, 0, 0, 0, 1, 0, 1, 0, 0, 2};
            std::copy(std::begin(in), std::end(in), p.value.begin());
        }
    }
    return steps;
}

// The item of the census that is this double of this implementation.
std::uint64_t itemOf(const CensusPlan& plan, Implementation impl, StoreId store, std::uint32_t index) {
    for (std::uint64_t n = 0; n < plan.items(); ++n) {
        const CensusPlan::Item it = plan.item(n);
        if (it.implementation == impl && it.store == store && it.index == index) return n;
    }
    ADD_FAILURE() << "no item";
    return 0;
}

// The census's early ends (a state back to the fault-free one, a state that
// is another flip's, a real change) against every run stepped to its end.
struct FlipCase {
    const char* element;
    int copy;  // 0 for copy 1
    Implementation impl;
};

struct CensusTally {
    std::uint64_t failing = 0;
    std::uint64_t zeroSign = 0;
    std::uint64_t partly = 0;  // bits that fail at some steps only
};

// Every bit of every case's double at every step, census against brute force.
CensusTally checkAgainstFullRuns(const std::vector<StepPorts>& scenario, std::uint32_t scrub,
                                 std::span<const FlipCase> cases) {
    CensusPlan plan(scenario, scrub);
    const auto steps = std::make_shared<const std::vector<StepPorts>>(upsetSteps(scenario));
    const std::unique_ptr<UpsetSimulation> block = blockReplay(steps);
    const std::unique_ptr<UpsetSimulation> single = singleCopyReplay(steps);
    CensusTally tally;
    for (const FlipCase& c : cases) {
        const bool isSingle = c.impl == Implementation::singleCopy;
        const upsets::Upset at = flipOf(c.element, c.copy, 0, isSingle);
        const CensusDouble got = plan.run(itemOf(plan, c.impl, at.store, at.index));
        UpsetSimulation& sim = isSingle ? *single : *block;
        const std::uint32_t every = c.impl == Implementation::tmrScrubbed ? scrub : 0;
        for (int bit = 0; bit < 64; ++bit) {
            std::uint32_t fails = 0;
            std::uint32_t zeros = 0;
            for (std::uint64_t s = 0; s < scenario.size(); ++s) {
                FixedUpsets one;
                one.add(s, flipOf(c.element, c.copy, bit, isSingle));
                const UpsetRunOutcome o = runFlips(sim, one, every);
                fails += o.failed ? 1 : 0;
                zeros += o.failed && o.wrong.onlyZeroSigns() ? 1 : 0;
            }
            EXPECT_EQ(got.failing[static_cast<std::size_t>(bit)], fails)
                << c.element << " copy " << c.copy + 1 << " " << implementationName(c.impl) << " bit " << bit;
            EXPECT_EQ(got.zeroSignOnly[static_cast<std::size_t>(bit)], zeros)
                << c.element << " copy " << c.copy + 1 << " " << implementationName(c.impl) << " bit " << bit;
            tally.failing += fails;
            tally.zeroSign += zeros;
            tally.partly += fails > 0 && fails < scenario.size() ? 1 : 0;
        }
    }
    return tally;
}

// The census's early ends (a state back to the fault-free one, a state that
// is another flip's, a real change) against every run stepped to its end.
TEST_F(UpsetStudy, TheCensusCountsWhatEveryFlipRunToItsEndGives) {
    // Mode 0 into mode 1: parameters nothing rewrites, the mode-0 field, an
    // input; copies 1 and 2 in the block, the scrubbed block's copies 1, 3.
    const FlipCase crossing[] = {
        {"secondaryAxis0", 0, Implementation::tmr},    {"secondaryAxis0", 1, Implementation::tmr},
        {"secondaryAxis0", 0, Implementation::singleCopy},
        {"mode1Integrator0", 0, Implementation::tmr},  {"mode1Integrator0", 0, Implementation::singleCopy},
        {"secondaryAxis1", 0, Implementation::tmr},    {"secondaryAxis1", 0, Implementation::tmrScrubbed},
        {"out1Elem0", 0, Implementation::tmr},         {"out1Elem0", 0, Implementation::singleCopy},
        {"in2Elem0", 0, Implementation::tmr},          {"in2Elem0", 0, Implementation::singleCopy},
        {"out1Elem0", 0, Implementation::tmrScrubbed}, {"out1Elem0", 2, Implementation::tmrScrubbed},
    };
    const CensusTally a = checkAgainstFullRuns(builtinSteps(88, 118), 7, crossing);
    // Mode 1 from a fresh load: the field is still +0, and a -0 in copy 1
    // gets through the vote (a zero's sign only).
    const FlipCase fresh[] = {
        {"out1Elem1", 0, Implementation::tmr},
        {"out1Elem1", 0, Implementation::tmrScrubbed},
        {"out1Elem1", 1, Implementation::tmr},
    };
    const CensusTally b = checkAgainstFullRuns(builtinSteps(100, 120), 4, fresh);
    // The integrator at -0 in copy 1 gets through in mode 2, at once or
    // steps after its flip.
    const FlipCase axis[] = {{"mode2Integrator0", 0, Implementation::tmr}};
    const CensusTally c = checkAgainstFullRuns(axisScenario(), 4, axis);
    // The fixture must show every way a census run ends.
    EXPECT_GT(a.failing, 0u);
    EXPECT_GT(a.partly, 0u);
    EXPECT_GT(b.zeroSign, 0u);
    EXPECT_GT(c.failing, 0u);
}

// Latent flips: a parameter copy nothing rewrites stays wrong to the end of
// the pass unless it fails it; the scrub rewrites it, so only the flips after
// the last scrub stay; the next step rewrites an input (a flip in the last
// step's input may stay).
TEST_F(UpsetStudy, TheCensusTellsTheFlipsThatLeaveAWrongStateBehind) {
    const std::vector<StepPorts> steps = builtinSteps(88, 118);  // 30 steps, scrubs at 0, 7, ..., 28
    CensusPlan plan(steps, 7);
    const auto census = [&](const char* element, int copy, Implementation impl) {
        const bool isSingle = impl == Implementation::singleCopy;
        const upsets::Upset at = flipOf(element, copy, 0, isSingle);
        return plan.run(itemOf(plan, impl, at.store, at.index));
    };
    const CensusDouble kept = census("secondaryAxis0", 1, Implementation::tmr);
    const CensusDouble scrubbed = census("secondaryAxis0", 1, Implementation::tmrScrubbed);
    const CensusDouble input = census("in2Elem0", 0, Implementation::tmr);
    std::uint64_t scrubbedLatent = 0;
    for (std::size_t bit = 0; bit < 64; ++bit) {
        EXPECT_EQ(30u, kept.latent[bit] + kept.failing[bit]) << bit;
        EXPECT_LE(scrubbed.latent[bit] + scrubbed.failing[bit], 30u) << bit;
        EXPECT_LE(scrubbed.latent[bit], 2u) << bit;  // flipped at steps 28 and 29, after the last scrub
        scrubbedLatent += scrubbed.latent[bit];
        EXPECT_LE(input.latent[bit], 1u) << bit;
    }
    EXPECT_GT(scrubbedLatent, 64u);
    // The sums over an implementation's doubles.
    const CensusResult all = runCensus(plan, 2);
    ASSERT_EQ(3u, all.latent.size());
    for (std::size_t k = 0; k < 3; ++k) {
        std::uint64_t sum = 0;
        for (const CensusDouble& d : all.doubles[k]) {
            for (std::uint32_t n : d.latent) sum += n;
        }
        EXPECT_EQ(sum, all.latent[k]) << k;
    }
    EXPECT_GT(all.latent[0], all.latent[1]);
}

// Over many passes: 1 - (1 - p)^N without losing small p, growing with p.
TEST(Mission, TheFailureProbabilityOverPassesKeepsItsDigitsAndItsOrder) {
    EXPECT_EQ(0u, std::bit_cast<std::uint64_t>(overPasses(0.0, 1e9)));
    EXPECT_EQ(1.0, overPasses(1.0, 0.5));
    // p N far below the rounding of 1 - p: the naive form gives 0.
    const double tiny = overPasses(1e-20, 1e6);
    EXPECT_NEAR(1e-14, tiny, 1e-27);
    EXPECT_EQ(0.0, 1.0 - std::pow(1.0 - 1e-20, 1e6));
    EXPECT_NEAR(1.0 - std::pow(0.75, 3.0), overPasses(0.25, 3.0), 1e-15);
    double last = 0.0;
    for (double p : {1e-300, 1e-15, 1e-9, 1e-4, 0.1, 0.5, 0.999}) {
        const double q = overPasses(p, 1971000.0);
        EXPECT_GE(q, last) << p;
        EXPECT_LE(q, 1.0) << p;
        last = q;
    }
    Extrapolation pass;
    pass.low = 1e-12;
    pass.estimate = 2e-12;
    pass.high = 5e-12;
    const MissionFailure m = missionFailure(pass, 1825, 400, 0.2);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(1971000.0), std::bit_cast<std::uint64_t>(m.passes));
    EXPECT_LT(m.low, m.estimate);
    EXPECT_LT(m.estimate, m.high);
    const double n = 1971000.0 * 2e-12;
    EXPECT_NEAR(n - n * n / 2.0, m.estimate, 3e-17);  // next terms: n^3/6, N p^2/2
    // The mean time to failure: a pass of 80 s over the failure rate per pass.
    EXPECT_NEAR(80.0 / 2e-12, meanTimeToFailure(2e-12, 400, 0.2), 1e-3 * 80.0 / 2e-12 * 1e-9);
    EXPECT_TRUE(std::isinf(meanTimeToFailure(0.0, 400, 0.2)));
}

TEST_F(UpsetStudy, TheCensusDoesNotDependOnTheWorkersAndLeavesTheStores) {
    CensusPlan plan(builtinSteps(95, 105), 3);
    const StoreSnapshot before = takeSnapshot();
    const CensusResult one = runCensus(plan, 1);
    const CensusResult four = runCensus(plan, 4);
    const StoreSnapshot after = takeSnapshot();
    // Store by store, bit for bit (the snapshot has padding after its flag):
    // the bytes are the point, negative zeros and NaN payloads included.
    const auto same = [](const auto& a, const auto& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
    };
    EXPECT_TRUE(same(before.input, after.input));
    EXPECT_TRUE(same(before.output, after.output));
    EXPECT_TRUE(same(before.state, after.state));
    EXPECT_TRUE(same(before.parameter, after.parameter));
    EXPECT_TRUE(same(before.signal, after.signal));
    EXPECT_EQ(before.firstCallFlag, after.firstCallFlag);
    ASSERT_EQ(one.doubles.size(), 3u);
    std::vector<std::string> rows1, rows4;
    forEachCensusRow(plan, one, [&](const std::string& r) { rows1.push_back(r); });
    forEachCensusRow(plan, four, [&](const std::string& r) { rows4.push_back(r); });
    EXPECT_EQ(rows1, rows4);
    EXPECT_EQ(rows1.size(), (2168u + 2168u + 92u) * 64u);
    EXPECT_EQ(one.failing, four.failing);
    EXPECT_GT(one.failing[2], one.failing[0]);  // the single copy fails far more often
    EXPECT_EQ(rows1.front(), "tmr,input,in0Elem0,1,0,10," + std::to_string(one.doubles[0][0].failing[0]) + "," +
                                 std::to_string(one.doubles[0][0].zeroSignOnly[0]));
    bool unnamed = false;
    for (const std::string& r : rows1) unnamed = unnamed || r.rfind("tmr,signal,#", 0) == 0;
    EXPECT_TRUE(unnamed);
}

// The census's items in slices, cut inside a segment's doubles, inside an
// (implementation, k) cell of runs and across segments: each slice holds
// its doubles and its runs' failures alone, and together they are the
// whole census's, the scrub search's segments too.
TEST_F(UpsetStudy, TheCensusInSlicesAddsUpToTheWholeCensus) {
    const std::vector<std::uint32_t> ks{2, 3};
    CensusRunner runner(builtinSteps(95, 98), 2, ks, 7, 5, true);
    const std::vector<CensusSegment>& segments = runner.segments();
    ASSERT_EQ(3u, segments.size());  // the scenario's census, then scrub every 1 and 2 steps
    EXPECT_EQ(3u, segments[0].facts.implementations().size());
    EXPECT_EQ(1u, segments[1].facts.scrubEvery());
    EXPECT_EQ(2u, segments[2].facts.scrubEvery());
    EXPECT_EQ(segments[0].end(), segments[1].begin);
    EXPECT_EQ((2168u * 2 + 92u) + 3u * 2u * 7u + 2u * (2168u + 2u * 7u), runner.items());
    const CensusOutcome whole = runner.run({0, runner.items()}, 2);

    const std::uint64_t runsBegin = segments[0].begin + segments[0].doubles;
    const std::vector<std::uint64_t> cuts{0, 1, 2168, 4400, runsBegin + 3, runsBegin + 10, segments[1].begin + 5,
                                          segments[2].begin, runner.items()};
    CensusOutcome added = emptyCensusOutcome(segments, ks, 7, 5);
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const ItemRange slice{cuts[c], cuts[c + 1]};
        const CensusOutcome part = runner.run(slice, 1 + c % 2);
        for (std::size_t g = 0; g < segments.size(); ++g) {
            for (std::uint64_t n = 0; n < segments[g].doubles; ++n) {
                const auto [k, d] = censusDoubleAt(segments[g].facts, n);
                const CensusDouble& got = part.census[g].doubles[k][d];
                const std::uint64_t item = segments[g].begin + n;
                if (item >= slice.begin && item < slice.end) {
                    added.census[g].doubles[k][d] = got;
                } else {
                    ASSERT_EQ(CensusDouble{}.failing, got.failing) << "slice " << c << " holds item " << item;
                    ASSERT_EQ(CensusDouble{}.latent, got.latent) << "slice " << c << " holds item " << item;
                }
            }
            for (std::size_t k = 0; k < part.sampled[g].failed.size(); ++k) {
                for (std::size_t j = 0; j < ks.size(); ++j) added.sampled[g].failed[k][j] += part.sampled[g].failed[k][j];
            }
        }
    }
    bool anyFailedRun = false;
    for (std::size_t g = 0; g < segments.size(); ++g) {
        sumCensus(added.census[g]);
        for (std::size_t k = 0; k < whole.census[g].doubles.size(); ++k) {
            for (std::size_t d = 0; d < whole.census[g].doubles[k].size(); ++d) {
                const CensusDouble& w = whole.census[g].doubles[k][d];
                const CensusDouble& a = added.census[g].doubles[k][d];
                ASSERT_TRUE(w.failing == a.failing && w.zeroSignOnly == a.zeroSignOnly && w.latent == a.latent)
                    << "segment " << g << ", implementation " << k << ", double " << d;
            }
        }
        EXPECT_EQ(whole.census[g].failing, added.census[g].failing) << g;
        EXPECT_EQ(whole.census[g].latent, added.census[g].latent) << g;
        EXPECT_EQ(whole.sampled[g].failed, added.sampled[g].failed) << g;
        for (const auto& f : whole.sampled[g].failed) anyFailedRun = anyFailedRun || f[0] + f[1] > 0;
    }
    EXPECT_TRUE(anyFailedRun);  // the runs' counts are not all zero
    EXPECT_GT(whole.census[0].failing[2], 0u);
}

// firstCallFlag counted: its item, after the block's doubles, against every
// flip of its 32 bits stepped to the end (mode 1, where a cleared flag
// initialises the stores again); the single copy has none.
TEST_F(UpsetStudy, TheCensusCountsTheFlagsFlipsAsTheFlipsRunToTheirEndGive) {
    const std::vector<StepPorts> scenario = builtinSteps(150, 170);
    CensusPlan plan(scenario, 7, false, 0, true);
    CensusPlan plain(scenario, 7);
    const auto steps = std::make_shared<const std::vector<StepPorts>>(upsetSteps(scenario));
    const std::unique_ptr<UpsetSimulation> block = blockReplay(steps);
    std::uint64_t n = 0;
    std::uint64_t failing = 0;
    for (const Implementation impl : plan.implementations()) {
        const std::uint64_t doubles = plan.space(impl).totalDoubles();
        const bool holds = impl != Implementation::singleCopy;
        EXPECT_EQ(plan.facts().itemsOf(impl), doubles + (holds ? 1 : 0));
        EXPECT_EQ(plan.bits(impl), plain.bits(impl) + (holds ? 32 : 0));
        n += doubles;
        if (!holds) continue;
        const CensusPlan::Item it = plan.item(n);
        ASSERT_TRUE(it.flag);
        ASSERT_EQ(it.implementation, impl);
        const CensusDouble got = plan.run(n++);
        const std::uint32_t every = impl == Implementation::tmrScrubbed ? 7 : 0;
        for (int bit = 0; bit < 64; ++bit) {
            std::uint32_t fails = 0;
            for (std::uint64_t s = 0; bit < 32 && s < scenario.size(); ++s) {
                FixedUpsets one;
                one.add(s, flagFlip(bit));
                const UpsetRunOutcome o = runFlips(*block, one, every);
                fails += o.failed ? 1 : 0;
            }
            EXPECT_EQ(got.failing[static_cast<std::size_t>(bit)], fails) << implementationName(impl) << " bit " << bit;
            EXPECT_EQ(got.zeroSignOnly[static_cast<std::size_t>(bit)], 0u) << bit;
            failing += fails;
        }
    }
    EXPECT_EQ(n, plan.items());
    EXPECT_GT(failing, 0u);  // the fixture clears the flag to a failure
    // The census's sums take the flag's rows; the report names them as a fault script does.
    const CensusResult with = runCensus(plan, 3);
    const CensusResult without = runCensus(plain, 3);
    std::uint64_t flagFailing = 0;
    for (std::size_t k = 0; k < 2; ++k) {
        for (const std::uint32_t f : with.doubles[k].back().failing) flagFailing += f;
        EXPECT_EQ(with.failing[k], without.failing[k] + [&] {
            std::uint64_t sum = 0;
            for (const std::uint32_t f : with.doubles[k].back().failing) sum += f;
            return sum;
        }()) << k;
    }
    EXPECT_EQ(flagFailing, failing);
    EXPECT_EQ(with.failing[2], without.failing[2]);
    std::vector<std::string> flagRows;
    forEachCensusRow(plan, with, [&](const std::string& row) {
        if (row.find(",flag,") != std::string::npos) flagRows.push_back(row);
    });
    ASSERT_EQ(flagRows.size(), 64u);
    EXPECT_EQ(flagRows[0], "tmr,flag,firstCallFlag,1,0,20," + std::to_string(with.doubles[0].back().failing[0]) + ",0");
    EXPECT_EQ(flagRows[63].substr(0, 33), "tmr-scrubbed,flag,firstCallFlag,1");
    EXPECT_EQ(flagRows[63].substr(33, 4), ",31,");
}

// With the flag's 32 bits the draws land on it in proportion (here a third
// of a one-double space), as flag upsets; the doubles' upsets stay doubles'.
TEST(KUpsets, DrawTheFlagsBitsWithTheDoubles) {
    upsets::UpsetSpace space;
    space.doubles[2] = 1;
    space.flagBits = 32;
    std::uint64_t flags = 0;
    for (std::uint64_t run = 0; run < 3000; ++run) {
        const KUpsets u(space, 10, 2, 4, Implementation::tmr, run, 32);
        const KUpsets bare(space, 10, 2, 4, Implementation::tmr, run);
        std::uint32_t n = 0;
        for (std::uint64_t s = 0; s < 10; ++s) {
            n += u.count(s) + u.flagCount(s);
            EXPECT_EQ(bare.flagCount(s), 0u);
            for (std::uint32_t j = 0; j < u.flagCount(s); ++j) {
                const upsets::Upset x = u.flagUpset(s, j);
                EXPECT_TRUE(x.flag);
                EXPECT_LT(x.firstBit, 32);
                ++flags;
            }
            for (std::uint32_t j = 0; j < u.count(s); ++j) EXPECT_FALSE(u.upset(s, j).flag);
            if (u.count(s) + u.flagCount(s) > 0) {
                EXPECT_EQ(u.nextStep(s), s);
            }
        }
        EXPECT_EQ(n, 2u);
    }
    EXPECT_NEAR(static_cast<double>(flags) / 6000.0, 1.0 / 3.0, 0.03);
}

TEST(KUpsets, PlacesExactlyKUpsetsOverBitsAndStepsFromTheSeed) {
    const upsets::UpsetSpace space = upsets::blockSpace();
    std::uint64_t inStep[50] = {};
    std::uint64_t perStore[storeCount] = {};
    for (std::uint64_t run = 0; run < 2000; ++run) {
        const KUpsets u(space, 50, 3, 9, Implementation::tmr, run);
        std::uint32_t n = 0;
        for (std::uint64_t s = 0; s < 50; ++s) {
            n += u.count(s);
            inStep[s] += u.count(s);
            for (std::uint32_t j = 0; j < u.count(s); ++j) {
                const upsets::Upset x = u.upset(s, j);
                ++perStore[static_cast<std::size_t>(x.store)];
                EXPECT_LT(x.index, space.doubles[static_cast<std::size_t>(x.store)]);
                EXPECT_LT(x.firstBit, 64);
                EXPECT_EQ(x.bitCount, 1);
            }
        }
        EXPECT_EQ(n, 3u);
        // The scrubbed block takes the block's upsets; the single copy its own.
        const KUpsets same(space, 50, 3, 9, Implementation::tmrScrubbed, run);
        for (std::uint64_t s = 0; s < 50; ++s) EXPECT_EQ(same.count(s), u.count(s));
    }
    // 6000 upsets: 120 a step, and the stores in proportion to their doubles.
    for (const std::uint64_t n : inStep) {
        EXPECT_GT(n, 80u);
        EXPECT_LT(n, 160u);
    }
    const double signalShare = static_cast<double>(perStore[4]) / 6000.0;
    EXPECT_NEAR(signalShare, 1910.0 / 2168.0, 0.03);
}

// The sampled runs from the checkpoints give what the study's own runs give.
TEST_F(UpsetStudy, ARunWithKUpsetsFromTheCheckpointsIsTheStudysRun) {
    std::uint64_t failing[implementationCount] = {};
    for (const bool axis : {true, false}) {
        CensusPlan plan(axis ? axisScenario() : builtinSteps(88, 118), 5);
        for (std::size_t n = 0; n < plan.implementations().size(); ++n) {
            const Implementation impl = plan.implementations()[n];
            for (const std::uint32_t k : {2u, 3u, 6u, 12u, 400u}) {
                for (std::uint64_t run = 0; run < 150; ++run) {
                    const KUpsets u(plan.space(impl), plan.steps(), k, 11, impl, run);
                    const bool study = plan.failsWith(impl, static_cast<const upsets::UpsetSchedule&>(u));
                    EXPECT_EQ(study, plan.failsWith(impl, u))
                        << implementationName(impl) << " k " << k << " run " << run << (axis ? " axis" : "");
                    failing[static_cast<std::size_t>(impl)] += study ? 1 : 0;
                }
            }
        }
    }
    for (const std::uint64_t f : failing) EXPECT_GT(f, 0u);
    std::printf("failing runs: tmr %llu, tmr-scrubbed %llu, single-copy %llu\n",
                static_cast<unsigned long long>(failing[0]), static_cast<unsigned long long>(failing[1]),
                static_cast<unsigned long long>(failing[2]));
}

TEST(Extrapolation, TheIntervalHoldsTheEstimateAndTheTailAtAnyRate) {
    // 1000 bits x 100 steps; 500 failing single flips: P(fail | 1) = 0.5 %.
    const std::vector<std::uint32_t> ks{2, 3};
    const std::vector<std::uint64_t> failed{10, 30};
    struct Row {
        double lambda;
        double tailAtMost;
    };
    for (const Row r : {Row{2.3e-13, 1e-30}, Row{1e-7, 1e-5}, Row{1e-5, 0.02}, Row{1e-4, 1.0}}) {
        const Extrapolation x = extrapolate(r.lambda, 1000, 100, 500, ks, failed, 1000);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(x.mean), std::bit_cast<std::uint64_t>(r.lambda * 1e5));
        EXPECT_LE(x.low, x.estimate);
        EXPECT_LE(x.estimate, x.high);
        EXPECT_LE(x.tail, r.tailAtMost);
        EXPECT_LE(x.high, 1.0);
        // The k = 1 term, mean e^-mean x 0.5 %, is certain.
        const double one = x.mean * std::exp(-x.mean) * 0.005;
        EXPECT_GE(x.low, one * (1.0 - 1e-12)) << r.lambda;
    }
    // At the real rate the census decides everything: the interval is the
    // exact k = 1 term within a part in 1e5.
    const Extrapolation real = extrapolate(2.3e-13, 1000, 100, 500, ks, failed, 1000);
    EXPECT_NEAR(real.high / real.low, 1.0, 1e-5);
    EXPECT_NEAR(real.estimate / (2.3e-8 * 0.005), 1.0, 1e-6);
    // No sampled k: the whole rest is the tail.
    const Extrapolation bare = extrapolate(1e-5, 1000, 100, 500, {}, {}, 0);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(bare.low), std::bit_cast<std::uint64_t>(bare.estimate));
    EXPECT_NEAR(bare.high - bare.low, 1.0 - std::exp(-1.0) * 2.0, 1e-12);
    // A gap in the sampled k counts as the tail does.
    const Extrapolation gap = extrapolate(1e-5, 1000, 100, 500, {3}, {30}, 1000);
    EXPECT_GT(gap.high, std::exp(-1.0) / 2.0);
    // The rate for a target: its upper end at the target, just above it beyond.
    for (const double target : {1e-9, 1e-4, 0.3}) {
        const double rate = rateForTarget(target, 1000, 100, 500, ks, failed, 1000);
        EXPECT_LE(extrapolate(rate, 1000, 100, 500, ks, failed, 1000).high, target) << target;
        EXPECT_GT(extrapolate(rate * (1.0 + 1e-9), 1000, 100, 500, ks, failed, 1000).high, target) << target;
    }
    // Rate zero: nothing happens.
    const Extrapolation none = extrapolate(0.0, 1000, 100, 500, ks, failed, 1000);
    EXPECT_EQ(none.high, 0.0);
}

}  // namespace
}  // namespace vesperlanthorn::studies

namespace vesperlanthorn::studies {
namespace {

// The extrapolation from the census and the sampled k against the direct
// study, at three accelerated rates where the direct runs see failures of
// every implementation: their intervals meet.
TEST_F(UpsetStudy, TheExtrapolationAgreesWithTheDirectStudyAtAcceleratedRates) {
    const std::vector<double> rates{1e-7, 2e-7, 4e-7};
    constexpr unsigned jobs = 4;
    CensusPlan census(axisScenario(), 5);
    const CensusResult c = runCensus(census, jobs);
    const KSampling k = sampleKUpsets(census, {2, 3, 4, 5, 6, 7, 8, 9, 10}, 20000, 3, jobs);

    UpsetSettings settings;
    settings.rates = rates;
    settings.runs = 200000;
    settings.seed = 5;
    settings.scrubEvery = 5;
    UpsetPlan direct(axisScenario(), settings);
    const UpsetResult d = runUpsetStudy(direct, jobs);

    ASSERT_EQ(census.implementations().size(), 3u);
    for (std::size_t q = 0; q < rates.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) {
            const Implementation impl = census.implementations()[i];
            const Extrapolation x = extrapolate(rates[q], census.bits(impl), census.steps(), c.failing[i], k.ks,
                                                k.failed[i], k.runs);
            const UpsetTotals& t = d[q][static_cast<std::size_t>(impl)];
            const ShareInterval ci = shareInterval95(t.failed, t.runs);
            std::printf("rate %g %-13s extrapolated %.3g [%.3g, %.3g]  direct %.3g [%.3g, %.3g] (%llu of %llu)\n",
                        rates[q], std::string(implementationName(impl)).c_str(), x.estimate, x.low, x.high,
                        share(t.failed, t.runs), ci.low, ci.high, static_cast<unsigned long long>(t.failed),
                        static_cast<unsigned long long>(t.runs));
            EXPECT_GT(t.failed, 0u) << rates[q] << " " << implementationName(impl);
            EXPECT_LE(ci.low, x.high) << rates[q] << " " << implementationName(impl);
            EXPECT_LE(x.low, ci.high) << rates[q] << " " << implementationName(impl);
            // The tail beyond the largest k must not be what makes them meet.
            EXPECT_LT(x.tail, 0.05 * x.high) << rates[q] << " " << implementationName(impl);
        }
    }
}

// The same with firstCallFlag in both (factor 1), at one accelerated rate,
// on a scenario where a cleared flag fails the block.
TEST_F(UpsetStudy, TheExtrapolationWithTheFlagAgreesWithTheDirectStudyWithIt) {
    constexpr double rate = 4e-7;
    constexpr unsigned jobs = 4;
    CensusPlan census(builtinSteps(150, 170), 5, false, 0, true);
    const CensusResult c = runCensus(census, jobs);
    const KSampling k = sampleKUpsets(census, {2, 3, 4, 5, 6, 7, 8}, 20000, 3, jobs);

    UpsetSettings settings;
    settings.rates = {rate};
    settings.runs = 200000;
    settings.seed = 5;
    settings.scrubEvery = 5;
    settings.model.flagFactor = 1.0;
    UpsetPlan direct(builtinSteps(150, 170), settings);
    const UpsetResult d = runUpsetStudy(direct, jobs);
    for (std::size_t i = 0; i < implementationCount; ++i) {
        const Implementation impl = census.implementations()[i];
        const Extrapolation x =
            extrapolate(rate, census.bits(impl), census.steps(), c.failing[i], k.ks, k.failed[i], k.runs);
        const UpsetTotals& t = d[0][static_cast<std::size_t>(impl)];
        const ShareInterval ci = shareInterval95(t.failed, t.runs);
        std::printf("flag: %-13s extrapolated %.3g [%.3g, %.3g]  direct %.3g [%.3g, %.3g] (%llu of %llu)\n",
                    std::string(implementationName(impl)).c_str(), x.estimate, x.low, x.high,
                    share(t.failed, t.runs), ci.low, ci.high, static_cast<unsigned long long>(t.failed),
                    static_cast<unsigned long long>(t.runs));
        EXPECT_GT(t.failed, 0u) << implementationName(impl);
        EXPECT_LE(ci.low, x.high) << implementationName(impl);
        EXPECT_LE(x.low, ci.high) << implementationName(impl);
        EXPECT_LT(x.tail, 0.05 * x.high) << implementationName(impl);
    }
}

// The curves' rates: ten a decade from the decade below the lowest rate
// given to the one above the highest, never above 1, the given ones too.
TEST(CensusCurves, RatesSpanADecadeBeyondTheRatesGivenAndNeverPassOne) {
    struct Case {
        std::vector<double> given;
        double first, last;
        std::size_t count;
    };
    const Case cases[] = {
        {{1e-5}, 1e-6, 8e-4, 30},
        {{3e-6, 2.5e-9}, 1e-10, 8e-5, 61},  // 3e-6 is not on the grid
        {{0.5}, 1e-2, 1.0, 21},             // 1.25 .. 8 would pass 1
        {{2.3148148148148146e-13}, 1e-14, 8e-12, 31},
    };
    for (const Case& c : cases) {
        const std::vector<double> rates = curveRates(c.given);
        ASSERT_EQ(rates.size(), c.count) << c.given[0];
        EXPECT_EQ(rates.front(), c.first) << c.given[0];
        EXPECT_EQ(rates.back(), c.last) << c.given[0];
        for (std::size_t i = 1; i < rates.size(); ++i) EXPECT_LT(rates[i - 1], rates[i]) << c.given[0];
        for (const double g : c.given) {
            EXPECT_NE(std::find(rates.begin(), rates.end(), g), rates.end()) << g;
        }
    }
    EXPECT_TRUE(curveRates({}).empty());
    EXPECT_EQ(scrubCandidates(400, 10), (std::vector<std::uint32_t>{1, 2, 5, 10, 20, 50, 100, 200}));
    EXPECT_EQ(scrubCandidates(10, 3), (std::vector<std::uint32_t>{1, 2, 3, 5, 10}));
}

}  // namespace
}  // namespace vesperlanthorn::studies

#include "studies/upset.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/snapshot.h"
#include "simulation/default_scenario.h"
#include "simulation/fault_script.h"
#include "simulation/scenario.h"
#include "simulation/stepper.h"
#include "processes/workers.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {

using processes::WorkerPool;
using simulation::CsvScenarioReader;
using simulation::DefaultScenario;
using simulation::DiffKind;
using simulation::FaultScript;
using simulation::StepOutputs;
using simulation::StepPath;
using simulation::StepPorts;
using simulation::Stepper;
using simulation::countDiffering;
using simulation::faultScriptRow;

namespace {

// Steps [from, to) of the built-in scenario.
std::vector<StepPorts> builtin(std::uint64_t from, std::uint64_t to) {
    std::vector<StepPorts> steps;
    for (std::uint64_t i = from; i < to; ++i) steps.push_back(DefaultScenario::inputsAt(i));
    return steps;
}

std::shared_ptr<const std::vector<StepPorts>> shared(std::vector<StepPorts> steps) {
    return std::make_shared<const std::vector<StepPorts>>(upsetSteps(std::move(steps)));
}

TEST_F(UpsetStudy, RateZeroGivesNoUpsetAndNoDifference) {
    UpsetSettings s;
    s.rates = {0.0};
    s.runs = 30;
    s.scrubEvery = 1;
    UpsetPlan plan(builtin(0, 400), s);
    const UpsetResult r = runUpsetStudy(plan, 1);
    for (const UpsetTotals& t : r[0]) {
        EXPECT_EQ(30u, t.runs);
        EXPECT_EQ(0u, t.upsets);
        EXPECT_EQ(0u, t.failed);
        EXPECT_EQ(0u, t.wrongAtEnd);
        EXPECT_EQ(0u, t.corruptedRuns);
        EXPECT_EQ(30u * 400u, t.workSteps);
    }
    // The fault-free runs themselves, stepped: nothing differs, nothing is left.
    for (auto& sim : {blockReplay(shared(builtin(0, 400))), singleCopyReplay(shared(builtin(0, 400)))}) {
        const UpsetRunOutcome o = twinOutcome(*sim);
        EXPECT_FALSE(o.failed);
        EXPECT_EQ(0u, o.corruption.total());
        EXPECT_EQ(0u, o.corruption.unnamed);
    }
}

// One flip in one copy of the block is masked at the outputs, in every copy;
// the same flip in the single copy changes them when a law reads the
// element (and not when nothing reads it, or when a comparison absorbs it).
TEST_F(UpsetStudy, OneFlipIsMaskedByTheVotesAndChangesTheSingleCopyWhereItIsRead) {
    struct Row {
        std::uint64_t from;  // a 20-step piece of the built-in scenario
        const char* element;
        int bit;
        bool singleChanges;
    };
    const Row rows[] = {
        {50, "in0Elem0", 52, true},            // mode 0
        {50, "prevIn0Elem1", 0, true},
        {50, "modeInput", 62, true},           // 0 becomes 2: mode 2 runs
        {50, "out1Elem2", 62, false},          // rewritten by mode 0 before it is read
        {150, "in1Elem1", 30, true},           // mode 1
        {150, "in1Elem2", 30, false},          // 0 becomes 5e-315, lost in every sum
        {150, "in2Elem1", 63, true},
        {150, "secondaryAxis0", 0, true},
        {150, "primaryAxisNormSq", 52, true},
        {150, "mode1Integrator1", 51, true},
        {150, "mode1Delay0", 45, true},
        {150, "fixedPairParallelGap", 61, true},   // 1 becomes 2^-510: the test says parallel
        {150, "fixedPairParallelGap", 62, false},  // 1 becomes inf: the test still says no
        {150, "param17", 52, false},           // read by nothing
        {150, "mode2Integrator0", 51, false},  // mode 2's, not read in mode 1
        {250, "in3Elem0", 52, true},           // mode 2
        {250, "in4Elem1", 62, true},
        {250, "in5Elem2", 0, true},
        {250, "mode2Integrator2", 51, true},
        {250, "out2Elem0", 40, false},         // rewritten by the law before the vote
    };
    for (const Row& row : rows) {
        const auto steps = shared(builtin(row.from, row.from + 20));
        const auto block = blockReplay(steps);
        const auto single = singleCopyReplay(steps);
        for (int copy = 0; copy < copyCount; ++copy) {
            FixedUpsets flips;
            flips.add(5, flipOf(row.element, copy, row.bit, false));
            const UpsetRunOutcome o = runFlips(*block, flips);
            EXPECT_FALSE(o.failed) << row.element << " bit " << row.bit << " copy " << copy + 1;
            EXPECT_EQ(1u, o.upsets);
        }
        FixedUpsets flip;
        flip.add(5, flipOf(row.element, 0, row.bit, true));
        const UpsetRunOutcome o = runFlips(*single, flip);
        EXPECT_EQ(row.singleChanges, o.failed) << row.element << " bit " << row.bit;
        if (o.failed) {
            EXPECT_EQ(5, o.firstWrongStep) << row.element;
        }
    }
}

// A zero in copy 1 that changes its sign is the one single flip that gets
// through: IEEE equality calls -0 and +0 equal, and the vote hands on copy
// 1's zero. In copy 2 or 3 the same flip is masked.
TEST_F(UpsetStudy, TheSignOfAZeroInCopyOneGetsThroughTheVote) {
    std::vector<StepPorts> steps = builtin(50, 60);
    for (StepPorts& p : steps) p.port(0)[1] = 0.0;  // in0 = (x, 0, z), mode 0
    const auto shared_ = shared(steps);
    const auto block = blockReplay(shared_);
    const auto single = singleCopyReplay(shared_);
    for (int copy = 0; copy < copyCount; ++copy) {
        FixedUpsets flips;
        flips.add(3, flipOf("in0Elem1", copy, 63, false));
        const UpsetRunOutcome o = runFlips(*block, flips);
        EXPECT_EQ(copy == 0, o.failed) << "copy " << copy + 1;
        if (copy == 0) {
            EXPECT_EQ(1u << static_cast<int>(DiffKind::zeroSign), o.wrong.kinds);
            EXPECT_EQ(1u, o.wrongValues);  // out1_1 in that step: the field passes through
        }
    }
    FixedUpsets flip;
    flip.add(3, flipOf("in0Elem1", 0, 63, true));
    const UpsetRunOutcome o = runFlips(*single, flip);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(1u << static_cast<int>(DiffKind::zeroSign), o.wrong.kinds);
}

TEST_F(UpsetStudy, TheSameFlipInTwoCopiesGetsThroughTheVote) {
    struct Row {
        std::uint64_t from;
        const char* element;
        int bit;
        int copyA, copyB;
    };
    const Row rows[] = {
        {50, "in0Elem0", 52, 0, 1},
        {150, "in2Elem1", 63, 1, 2},
        {150, "secondaryAxis0", 0, 0, 2},
        {150, "mode1Integrator1", 51, 0, 1},
        {250, "in3Elem0", 52, 1, 2},
    };
    for (const Row& row : rows) {
        const auto block = blockReplay(shared(builtin(row.from, row.from + 20)));
        FixedUpsets flips;
        flips.add(5, flipOf(row.element, row.copyA, row.bit, false));
        flips.add(5, flipOf(row.element, row.copyB, row.bit, false));
        const UpsetRunOutcome o = runFlips(*block, flips);
        EXPECT_TRUE(o.failed) << row.element << " copies " << row.copyA + 1 << ", " << row.copyB + 1;
        EXPECT_EQ(5, o.firstWrongStep) << row.element;
    }
}

// An integrator keeps a flipped copy for good (the votes hide it); the same
// bit flipped later in another copy leaves three different copies, and the
// vote returns copy 2. A scrub before the second flip repairs copy 1, and
// the next one the second flip.
TEST_F(UpsetStudy, LatentCorruptionInAnIntegratorTurnsASecondFlipIntoAFailure) {
    const auto block = blockReplay(shared(builtin(100, 160)));  // mode 1
    FixedUpsets first;
    first.add(10, flipOf("mode1Integrator0", 0, 51, false));
    const UpsetRunOutcome latent = runFlips(*block, first);
    EXPECT_FALSE(latent.failed);
    // The integrator's copy 1, and the copy-1 results it feeds in the last
    // step: out0ResultElem0 and out0Elem0.
    const std::array<std::uint32_t, storeCount> copies{0, 1, 1, 0, 1};
    EXPECT_EQ(copies, latent.corruption.copies);

    FixedUpsets both = first;
    both.add(30, flipOf("mode1Integrator0", 1, 51, false));
    const UpsetRunOutcome failed = runFlips(*block, both);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(30, failed.firstWrongStep);
    EXPECT_TRUE(failed.wrongAtEnd);

    for (const std::uint32_t every : {1u, 20u}) {
        const UpsetRunOutcome scrubbed = runFlips(*block, both, every);
        EXPECT_FALSE(scrubbed.failed) << "scrub every " << every;
        EXPECT_EQ(0u, scrubbed.corruption.total()) << "scrub every " << every;
    }
}

// The outputs of a run through the stepper on one path, with a script.
std::vector<StepOutputs> stepped(StepPath path, const std::vector<StepPorts>& steps, const FaultScript& script) {
    testing::freshStores();
    Stepper stepper(path);
    std::vector<StepOutputs> outputs(steps.size());
    for (std::uint64_t i = 0; i < steps.size(); ++i) stepper.step(steps[i], script.writesAt(i), outputs[i]);
    return outputs;
}

// firstCallFlag is 1 at every fault point (the step's start has set it).
// Cleared there, the next step initialises the stores again: the integrators
// of mode 1 restart from zero and the outputs go wrong from that step on.
// Other bits leave it nonzero, and a flag cleared in the last step has no
// step to act on. The record replays through fault scripts on both paths.
TEST_F(UpsetStudy, ClearingFirstCallFlagMakesTheOutputsWrongFromTheNextStep) {
    struct Row {
        std::uint64_t step;
        int bit;
        bool fails;
    };
    const Row rows[] = {{5, 0, true}, {12, 0, true}, {5, 1, false}, {5, 31, false}, {19, 0, false}};
    const std::vector<StepPorts> steps = upsetSteps(builtin(150, 170));  // mode 1
    const auto block = blockReplay(shared(builtin(150, 170)));
    for (const Row& row : rows) {
        FixedUpsets flips;
        flips.add(row.step, flagFlip(row.bit));
        upsets::LandingRecord record;
        const UpsetRunOutcome o = runFlips(*block, flips, 0, false, &record);
        EXPECT_EQ(1u, o.upsets);
        EXPECT_EQ(row.fails, o.failed) << "step " << row.step << " bit " << row.bit;
        EXPECT_EQ(row.fails ? static_cast<std::int64_t>(row.step) + 1 : -1, o.firstWrongStep) << row.step;
        ASSERT_EQ(1u, record.writes.size());
        EXPECT_EQ(std::to_string(row.step) + ",firstCallFlag,1,flip:" + std::to_string(row.bit),
                  faultScriptRow(record.writes[0]));
        const FaultScript script = FaultScript::fromWrites(record.writes, "record");
        const std::vector<StepOutputs> twin = stepped(StepPath::direct, steps, FaultScript{});
        for (const StepPath path : {StepPath::direct, StepPath::block}) {
            const std::vector<StepOutputs> got = stepped(path, steps, script);
            std::int64_t first = -1;
            std::uint64_t wrong = 0;
            for (std::size_t k = 0; k < steps.size(); ++k) {
                const std::uint32_t d = countDiffering(twin[k], got[k]);
                if (d > 0 && first < 0) first = static_cast<std::int64_t>(k);
                wrong += d;
            }
            EXPECT_EQ(o.firstWrongStep, first) << row.step;
            EXPECT_EQ(o.wrongValues, wrong) << row.step;
        }
    }
    // With the flag's upsets a study counts its 32 bits among the block's.
    UpsetSettings s;
    s.rates = {0.0};
    s.runs = 1;
    s.model.flagFactor = 1.0;
    const UpsetPlan plan(builtin(150, 152), s);
    EXPECT_EQ(32u, plan.space(Implementation::tmr).flagBits);
    EXPECT_EQ(0u, plan.space(Implementation::singleCopy).flagBits);
}

// A double the law writes before the votes read it (the output store, the
// SignalStore's out2) hides a stuck bit forced only at the fault point. With
// the bits forced after the law as well, it shows: in the single copy, and
// in the block where two copies are stuck alike (one is outvoted).
TEST_F(UpsetStudy, AStuckBitForcedAfterTheLawShowsWhereTheLawWritesBeforeTheVote) {
    struct Row {
        std::uint64_t from;
        const char* element;
        int bit;
    };
    const Row rows[] = {
        {50, "out1Elem2", 62},   // mode 0 writes it, the vote reads it
        {150, "out0Elem1", 55},  // mode 1: copied from the law's result
        {250, "out2Elem0", 40},  // mode 2: the law writes the SignalStore's out2
    };
    for (const Row& row : rows) {
        const auto steps = shared(builtin(row.from, row.from + 20));
        const auto block = blockReplay(steps);
        const auto single = singleCopyReplay(steps);
        for (const bool afterLaw : {false, true}) {
            Upset u = flipOf(row.element, 0, row.bit, true);
            u.stuck = true;
            FixedUpsets one;
            one.add(5, u);
            const UpsetRunOutcome twin = runFlips(*single, one, 0, afterLaw);
            EXPECT_EQ(afterLaw, twin.failed) << row.element << " after the law " << afterLaw;
            if (afterLaw) {
                EXPECT_EQ(5, twin.firstWrongStep) << row.element;
                EXPECT_TRUE(twin.wrongAtEnd) << row.element;
            }
            for (const int copies : {1, 2}) {
                FixedUpsets flips;
                for (int c = 0; c < copies; ++c) {
                    Upset v = flipOf(row.element, c, row.bit, false);
                    v.stuck = true;
                    flips.add(5, v);
                }
                const UpsetRunOutcome o = runFlips(*block, flips, 0, afterLaw);
                EXPECT_EQ(afterLaw && copies == 2, o.failed)
                    << row.element << " copies " << copies << " after the law " << afterLaw;
            }
        }
    }
}

// Each run falls in exactly one class, by the worst kind it showed; the
// failures without the zero-sign-only runs leave those out.
TEST_F(UpsetStudy, EachRunFallsInOneClassByTheWorstKindItShowed) {
    constexpr auto bit = [](DiffKind k) { return static_cast<std::uint8_t>(1u << static_cast<int>(k)); };
    struct Row {
        bool wrong;
        std::uint8_t kinds;
        bool failed;
        OutputClass expected;
    };
    const Row rows[] = {
        {false, 0, false, OutputClass::right},
        {false, 0, true, OutputClass::right},  // closed loop: a mission failed with right outputs
        {true, bit(DiffKind::zeroSign), true, OutputClass::onlyZeroSign},
        {true, static_cast<std::uint8_t>(bit(DiffKind::zeroSign) | bit(DiffKind::piFlip)), true, OutputClass::piFlip},
        {true, bit(DiffKind::piFlip), true, OutputClass::piFlip},
        {true, static_cast<std::uint8_t>(bit(DiffKind::piFlip) | bit(DiffKind::signFlip)), true, OutputClass::signFlip},
        {true, static_cast<std::uint8_t>(bit(DiffKind::zeroSign) | bit(DiffKind::other)), true, OutputClass::other},
        {true, 0xF, true, OutputClass::other},
    };
    UpsetTotals t;
    std::array<std::uint64_t, outputClassCount> classes{};
    std::uint64_t nonzero = 0;
    for (const Row& row : rows) {
        UpsetRunOutcome o;
        o.wrong.outputs = row.wrong ? 0x41 : 0;  // out0_0 and out2_0
        o.wrong.kinds = row.kinds;
        EXPECT_EQ(row.expected, outputClass(o.wrong)) << int{row.kinds};
        o.firstWrongStep = row.wrong ? 0 : -1;
        o.failed = row.failed;
        o.failureStep = row.failed ? 0 : -1;
        t.add(0, o);
        ++classes[static_cast<std::size_t>(row.expected)];
        nonzero += row.failed && row.expected != OutputClass::onlyZeroSign ? 1 : 0;
    }
    EXPECT_EQ(classes, t.classRuns);
    EXPECT_EQ(6u, nonzero);
    EXPECT_EQ(nonzero, t.failedNonzeroSign);
    EXPECT_EQ(7u, t.failed);
    UpsetTotals both = t;
    both.merge(t);
    for (std::size_t c = 0; c < outputClassCount; ++c) EXPECT_EQ(2 * classes[c], both.classRuns[c]);
    EXPECT_EQ(2 * nonzero, both.failedNonzeroSign);
}

// Least-squares slope of log(share) over log(rate).
double logLogSlope(const std::vector<double>& rates, const std::vector<double>& shares) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = static_cast<double>(rates.size());
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const double x = std::log(rates[i]), y = std::log(shares[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// At small rates one upset is enough to spoil the single copy, while the
// block needs two in one element: the failure share grows about linearly
// with the rate for the one and about quadratically for the other. The
// upsets are seeded, so the slopes below are fixed numbers; the bounds
// leave room for a changed scenario piece or seed, not for chance.
TEST_F(UpsetStudy, SingleCopyFailuresGrowLinearlyAndTmrFailuresQuadratically) {
    const auto steps = shared(builtin(100, 125));
    struct Side {
        std::unique_ptr<UpsetSimulation> sim;
        std::vector<double> rates;
        std::uint64_t runs;
        std::uint64_t implementation;
    };
    Side sides[] = {{singleCopyReplay(steps), {2e-7, 4e-7, 8e-7}, 20000, 1},
                    {blockReplay(steps), {6.4e-6, 1.28e-5, 2.56e-5}, 6000, 0}};
    double slopes[2];
    for (int side = 0; side < 2; ++side) {
        Side& s = sides[side];
        const UpsetRunOutcome twin = twinOutcome(*s.sim);
        upsets::UpsetLanding landing;
        std::vector<double> shares;
        for (const double rate : s.rates) {
            // Four workers, each counting the failures of blocks of 500 runs.
            constexpr std::uint64_t block = 500;
            const auto failures = [&](std::uint64_t b) {
                std::uint64_t n = 0;
                for (std::uint64_t r = b * block; r < (b + 1) * block; ++r) {
                    const upsets::UpsetSource source(upsets::UpsetModel{}, s.sim->space(), rate,
                                                     upsets::upsetSeed(1, r, s.implementation));
                    n += runUnderUpsets(*s.sim, source, 0, twin, landing).failed ? 1 : 0;
                }
                return n;
            };
            WorkerPool<std::uint64_t> pool(4, s.runs / block, failures, "slope test", "block");
            std::uint64_t failed = 0;
            for (std::uint64_t b = 0; b < s.runs / block; ++b) failed += pool.next(b);
            ASSERT_TRUE(pool.finish());
            shares.push_back(share(failed, s.runs));
            EXPECT_GT(failed, 10u) << "rate " << rate;
            EXPECT_LT(shares.back(), 0.06) << "rate " << rate << ": no longer a small rate";
        }
        slopes[side] = logLogSlope(s.rates, shares);
    }
    EXPECT_GT(slopes[0], 0.8);
    EXPECT_LT(slopes[0], 1.2);
    EXPECT_GT(slopes[1], 1.6);
    EXPECT_LT(slopes[1], 2.4);
    RecordProperty("single_copy_slope", std::to_string(slopes[0]));
    RecordProperty("tmr_slope", std::to_string(slopes[1]));
    std::printf("log-log slopes: single copy %.3f, TMR %.3f\n", slopes[0], slopes[1]);
}

// The reproducer of a failing run, read back as files and run through the
// stepper on both paths, gives the same wrong values at the same steps.
TEST_F(UpsetStudy, AReproducerReplaysTheFailingRun) {
    UpsetSettings s;
    s.rates = {2e-5};
    s.runs = 20;
    s.scrubEvery = 3;
    s.model.adjacentBits = 2;
    s.model.stuckShare = 0.3;
    s.model.storeFactor[4] = 0.01;
    UpsetPlan plan(builtin(100, 160), s);
    char pattern[] = "/tmp/vesperlanthorn-upset-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string dir = pattern;
    int replayed = 0;
    for (std::uint64_t r = 0; r < s.runs && replayed < 4; ++r) {
        const auto outcomes = plan.run(0, r);
        for (const Implementation impl : {Implementation::tmr, Implementation::tmrScrubbed}) {
            const UpsetRunOutcome& o = outcomes[static_cast<std::size_t>(impl)];
            if (!o.failed) continue;
            const UpsetExample e = writeUpsetExample(dir, plan, 0, r, impl);
            const std::string stem = dir + "/" + e.stem;
            const FaultScript script = FaultScript::load(stem + ".faults.csv");
            EXPECT_EQ(e.writes, script.size());
            for (const StepPath path : {StepPath::direct, StepPath::block}) {
                testing::freshStores();
                CsvScenarioReader scenario(stem + ".scenario.csv");
                Stepper stepper(path);
                StepPorts ports;
                StepOutputs out{}, twin{};
                std::uint64_t i = 0, wrong = 0;
                std::int64_t first = -1;
                std::vector<StepOutputs> outputs;
                while (scenario.next(ports)) {
                    stepper.step(ports, script.writesAt(i), out);
                    outputs.push_back(out);
                    ++i;
                }
                testing::freshStores();
                for (std::uint64_t k = 0; k < i; ++k) {
                    stepper.step(plan.scenario()[k], {}, twin);
                    const std::uint32_t d = countDiffering(twin, outputs[k]);
                    if (d > 0 && first < 0) first = static_cast<std::int64_t>(k);
                    wrong += d;
                }
                EXPECT_EQ(o.wrongValues, wrong) << e.stem;
                EXPECT_EQ(o.firstWrongStep, first) << e.stem;
            }
            ++replayed;
        }
    }
    EXPECT_EQ(4, replayed);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesperlanthorn::studies

#include "studies/mission_duration.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulation/default_scenario.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {
namespace {

using simulation::DefaultScenario;
using simulation::StepPorts;

std::vector<StepPorts> builtinSteps(std::uint64_t from, std::uint64_t to) {
    std::vector<StepPorts> steps;
    for (std::uint64_t i = from; i < to; ++i) steps.push_back(DefaultScenario::inputsAt(i));
    return steps;
}

std::vector<StepPorts> repeated(const std::vector<StepPorts>& pass, int times) {
    std::vector<StepPorts> steps;
    for (int i = 0; i < times; ++i) steps.insert(steps.end(), pass.begin(), pass.end());
    return steps;
}

// A value of three copies whose bits `bits` last in the copies `copies`
// (every step's flip), read.
LastingValue lasting(std::initializer_list<int> copies, int bits) {
    LastingValue v;
    for (const int c : copies) {
        for (int b = 0; b < bits; ++b) {
            v.latent[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)] = 1.0;
            v.forGood[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)] = true;
        }
    }
    v.read.fill(true);
    return v;
}

DurationModel modelOf(std::vector<LastingValue> values) {
    DurationModel m;
    m.steps = 100;
    m.values = std::move(values);
    for (std::size_t v = 0; v < m.values.size(); ++v) m.triples.push_back(v);
    return m;
}

// The vote's verdict on lasting copies, against the closed forms: copy 2
// with copy 1 or 3 fails, copies 1 and 3 fail only wrong alike; values that
// meet before a vote fail together where each alone does not.
TEST(LastingCopies, TheVoteDecidesWhichWrongCopiesFail) {
    const double lambda = 1e-6;
    const double t = 2e4;
    const double q = -std::expm1(-lambda * 10.0 * t);  // 10 lasting bits a copy
    const double bit = -std::expm1(-lambda * t);

    const LastingFailure all = lastingFailure(modelOf({lasting({0, 1, 2}, 10)}), lambda, t);
    const double expected = q * (q + q - q * q) + (1.0 - q) * 10.0 * bit * bit;
    EXPECT_NEAR(expected, all.estimate, 1e-15);
    EXPECT_EQ(all.low, all.estimate);  // one value: the pairs add nothing

    // Copies 1 and 3 alone: only wrong alike (the same bit).
    const LastingFailure outer = lastingFailure(modelOf({lasting({0, 2}, 10)}), lambda, t);
    EXPECT_NEAR(10.0 * bit * bit, outer.estimate, 1e-15);
    EXPECT_LT(outer.estimate, 0.2 * all.estimate);

    // Copy 1 of one value and copy 2 of another: nothing alone, both once
    // the pair census says they meet.
    DurationModel two = modelOf({lasting({0}, 10), lasting({1}, 10)});
    EXPECT_EQ(0.0, lastingFailure(two, lambda, t).estimate);
    two.meets = {{0, 1}, {0, 0}};
    const LastingFailure met = lastingFailure(two, lambda, t);
    EXPECT_NEAR(q * q, met.estimate, 1e-15);
    EXPECT_EQ(0.0, met.low);
    // Bits that are not read count at the high end only.
    two.values[0].read.fill(false);
    const LastingFailure unread = lastingFailure(two, lambda, t);
    EXPECT_EQ(0.0, unread.estimate);
    EXPECT_NEAR(q * q, unread.high, 1e-15);
}

// Over the mission: a lasting pair grows faster than the passes' count, the
// lone doubles' lasting flips fail one per pass, and without lasting copies
// the rate is constant.
TEST(LastingCopies, TheMissionCombinesPassesAndLastingCopies) {
    Extrapolation pass;
    pass.estimate = 1e-6;
    pass.low = 5e-7;
    pass.high = 2e-6;
    const double lambda = 1e-7;
    DurationModel none = modelOf({});
    const DurationFailure f = durationFailure(none, pass, lambda, 1e6);
    EXPECT_TRUE(f.constantRate);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(overPasses(1e-6, 1e4)), std::bit_cast<std::uint64_t>(f.estimate));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(overPasses(5e-7, 1e4)), std::bit_cast<std::uint64_t>(f.low));

    DurationModel kept = modelOf({lasting({0, 1, 2}, 64)});
    const DurationFailure ten = durationFailure(kept, pass, lambda / 10.0, 1e4);
    const DurationFailure hundred = durationFailure(kept, pass, lambda / 10.0, 1e5);
    EXPECT_FALSE(ten.constantRate);
    EXPECT_GT(hundred.lasting, 50.0 * ten.lasting);  // two arrivals: about t squared
    EXPECT_LE(ten.low, ten.estimate);
    EXPECT_LE(ten.estimate, ten.high);

    // A lone double that keeps its flip to the pass's end fails at its next
    // read: 64 bits x 100 steps of latent pairs a pass.
    LastingValue lone = lasting({0}, 64);
    lone.copies = 1;
    DurationModel single;
    single.steps = 100;
    single.values = {lone};
    const DurationFailure deferred = durationFailure(single, Extrapolation{}, lambda, 1e4);
    EXPECT_TRUE(deferred.constantRate);
    EXPECT_NEAR(-std::expm1(-lambda * 6400.0), deferred.perPass, 1e-18);
}

// A state that the first pass writes first (the mode-1 integrators, at the
// mode's first step) heals a flip before that in the first pass only; from
// the second pass on nothing rewrites it: the later pass's census keeps it.
TEST_F(UpsetStudy, TheLaterPassKeepsWhatTheFirstPassHeals) {
    const std::vector<StepPorts> pass = builtinSteps(90, 120);
    CensusPlan first(pass, 0);
    CensusPlan later(twoPasses(pass), 0, false, pass.size());
    const CensusResult a = runCensus(first, 2);
    const CensusResult b = runCensus(later, 2);
    const DurationModel fresh = durationModel(first, a, 0);
    const DurationModel steady = durationModel(later, b, 0);
    EXPECT_EQ(30u, steady.steps);
    // Copy 1 of the integrator: its bits that last for good.
    const upsets::Upset at = flipOf("mode1Integrator0", 0, 0, false);
    const auto forGood = [&](const DurationModel& m) {
        for (const std::size_t v : m.triples) {
            if (m.values[v].store != at.store || m.values[v].index[0] != at.index) continue;
            int n = 0;
            for (const bool b : m.values[v].forGood[0]) n += b ? 1 : 0;
            return n;
        }
        return 0;
    };
    std::printf("mode1Integrator0 copy 1: %d bits last in the first pass, %d in a later one\n", forGood(fresh),
                forGood(steady));
    EXPECT_GE(forGood(steady), 60);
    EXPECT_LT(forGood(fresh), 8);
    std::uint64_t latent = 0;
    for (const CensusDouble& d : b.doubles[0]) {
        for (const std::uint32_t n : d.latent) latent += n;
    }
    EXPECT_EQ(latent, b.latent[0]);
}

// The model against the direct study on missions of 10 passes, at an
// accelerated rate where the direct runs see failures of every
// implementation: the intervals meet, where the passes taken as
// independent miss the direct figure.
TEST_F(UpsetStudy, TheMissionModelAgreesWithTheDirectStudyTenPassesLong) {
    const std::vector<StepPorts> pass = builtinSteps(90, 140);  // mode 0 into mode 1
    constexpr unsigned jobs = 3;
    constexpr double rate = 1e-6;
    CensusPlan plan(pass, 10);
    const CensusResult census = runCensus(plan, jobs);
    std::vector<std::uint32_t> ks;
    for (std::uint32_t k = 2; k <= 16; ++k) ks.push_back(k);
    const KSampling sampled = sampleKUpsets(plan, ks, 5000, 3, jobs);
    const std::vector<ImplementationDuration> model =
        missionDurations(plan, census, pass, sampled, jobs, rate, 10.0 * static_cast<double>(pass.size()));

    UpsetSettings settings;
    settings.rates = {rate};
    settings.runs = 20000;
    settings.seed = 7;
    settings.scrubEvery = 10;
    UpsetPlan direct(repeated(pass, 10), settings);
    const UpsetResult d = runUpsetStudy(direct, jobs);

    ASSERT_EQ(model.size(), 3u);
    bool aloneMisses = false;
    for (std::size_t i = 0; i < model.size(); ++i) {
        const Implementation impl = plan.implementations()[i];
        const DurationFailure& f = model[i].failure;
        const Extrapolation x = extrapolate(rate, plan.bits(impl), plan.steps(), census.failing[i], sampled.ks,
                                            sampled.failed[i], sampled.runs);
        const double alone = overPasses(x.estimate, 10.0);
        const UpsetTotals& t = d[0][static_cast<std::size_t>(impl)];
        const ShareInterval ci = shareInterval95(t.failed, t.runs);
        std::printf("%-13s model %.3g [%.3g, %.3g]  passes alone %.3g [%.3g, %.3g]  direct %.3g [%.3g, %.3g] "
                    "(%llu of %llu)\n",
                    std::string(implementationName(impl)).c_str(), f.estimate, f.low, f.high, alone,
                    overPasses(x.low, 10.0), overPasses(x.high, 10.0), share(t.failed, t.runs), ci.low, ci.high,
                    static_cast<unsigned long long>(t.failed), static_cast<unsigned long long>(t.runs));
        EXPECT_GT(t.failed, 0u) << implementationName(impl);
        EXPECT_LE(ci.low, f.high) << implementationName(impl);
        EXPECT_LE(f.low, ci.high) << implementationName(impl);
        EXPECT_LE(f.low, f.estimate);
        EXPECT_LE(f.estimate, f.high);
        aloneMisses = aloneMisses || alone < ci.low || alone > ci.high;
        if (impl == Implementation::singleCopy) {
            // Nearly exact: the lone doubles' lasting flips are what the
            // passes alone leave out.
            EXPECT_LE(ci.low, f.estimate);
            EXPECT_LE(f.estimate, ci.high);
            EXPECT_LT(overPasses(x.high, 10.0), ci.low);
        }
    }
    EXPECT_TRUE(aloneMisses);
}

}  // namespace
}  // namespace vesperlanthorn::studies

// The census in closed loop: the strata cover every cell once, each draw is
// the closed-loop study's own run of its one flip, c1's interval covers,
// and the extrapolation meets the direct study at accelerated rates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/math/distributions/binomial.hpp>
#include <gtest/gtest.h>

#include "flight/controller.h"
#include "flight/mission.h"
#include "studies/census_flight.h"
#include "studies/interval.h"
#include "studies/upset.h"
#include "upset_fixtures.h"

namespace vesperlanthorn::studies {
namespace {

// 10 s of detumbling, then 60 s of earth pointing from about 57 degrees off,
// within 20 degrees from 50 s on: 350 control steps, met by the fault-free
// flights of the block and the single copy, missed by a few of their
// flights with a flip that matters.
flight::Mission pointing() {
    return flight::parseMission(R"(
[orbit]
raan_deg = 40
phase_deg = 20
[spacecraft]
rate_deg_s = [0.1, -0.05, 0.08]
attitude = [0.5, 0.5, -0.5, 0.5]
[[phase]]
name = "detumble"
mode = 0
duration_s = 10
hold_s = 5
[[phase]]
name = "earth pointing"
mode = 2
duration_s = 60
settle_s = 50
bound_deg = 20
)",
                                "pointing.toml", ".");
}
constexpr std::uint64_t pointingSteps = 350;

// bdot detumbling a turn: 1038 steps.
flight::Mission detumble() {
    return flight::parseMission(
        "[spacecraft]\nrate_deg_s = [0.6, -0.6, 0.3]\n"
        "[[phase]]\nmode = 0\nduration_s = 3000\nuntil_detumbled = true\nhold_s = 10\n",
        "detumble.toml", ".");
}

flight::Controller lawNamed(const char* name) {
    flight::ControllerChoice choice;
    choice.law = name;
    return flight::Controller::resolve(choice);
}

FlightCensusSettings settings(std::uint64_t draws, std::uint32_t scrub = 5) {
    FlightCensusSettings s;
    s.scrubEvery = scrub;
    s.draws = draws;
    s.ks = {2, 3};
    s.kRuns = 20;
    s.seed = 7;
    return s;
}

class OneUpset final : public upsets::UpsetSchedule {
public:
    explicit OneUpset(const FlightCensusPlan::Cell& c) : c_(c) {}
    std::uint32_t count(std::uint64_t step) const override { return step == c_.step ? 1 : 0; }
    upsets::Upset upset(std::uint64_t, std::uint32_t) const override {
        return upsets::Upset{c_.store, c_.index, static_cast<std::uint8_t>(c_.bit), 1, false};
    }

private:
    FlightCensusPlan::Cell c_;
};

using FlightCensus = UpsetStudy;

TEST_F(FlightCensus, TheStrataTileEveryDoubleBitAndStepOnceAndTheirDrawsStayInside) {
    FlightCensusPlan plan(pointing(), flight::Controller{}, settings(3));
    ASSERT_EQ(plan.implementations().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(std::string(implementationName(plan.implementations()[k])));
        EXPECT_EQ(plan.steps(k), pointingSteps);
        // Every (double, bit, step) in exactly one stratum: mark them.
        const std::uint64_t doubles = plan.bits(k) / 64;
        std::vector<std::uint8_t> seen(plan.bits(k) * plan.steps(k), 0);
        std::uint64_t population = 0;
        std::uint64_t draws = 0;
        std::uint64_t mean = 0;
        for (const FlightStratum& h : plan.strata(k)) mean += h.population();
        mean /= plan.strata(k).size();
        std::size_t s = 0;
        for (const FlightStratum& h : plan.strata(k)) {
            population += h.population();
            draws += h.draws;
            // Draws in proportion to the population, rounded up.
            EXPECT_GE(h.draws, std::max<std::uint64_t>(1, 3 * h.population() / mean)) << h.element;
            EXPECT_LE(h.draws, 3 * h.population() / mean + 2) << h.element;
            for (std::uint64_t j = 0; j < h.draws; ++j) {
                const FlightCensusPlan::Cell c = plan.cell(k, s, j);
                EXPECT_EQ(c.store, h.store);
                EXPECT_NE(std::find(h.doubles.begin(), h.doubles.end(), c.index), h.doubles.end());
                EXPECT_GE(c.bit, bitFieldFirst(h.field));
                EXPECT_LT(c.bit, bitFieldFirst(h.field) + bitFieldWidth(h.field));
                EXPECT_GE(c.step, h.firstStep);
                EXPECT_LT(c.step, h.firstStep + h.steps);
            }
            ++s;
        }
        EXPECT_EQ(population, plan.bits(k) * plan.steps(k));
        EXPECT_GE(draws, 3 * plan.strata(k).size());
        EXPECT_LE(draws, 5 * plan.strata(k).size());
        // Each cell once: the doubles of a store are numbered from 0, so mark
        // (store offset + double, bit, step); the strata's doubles of each
        // store, counted once, give the offsets.
        std::uint64_t offset[storeCount] = {};
        std::uint64_t at = 0;
        std::uint64_t counted[storeCount] = {};
        for (const FlightStratum& h : plan.strata(k)) {
            if (h.field == BitField::sign && h.firstStep == 0) counted[static_cast<std::size_t>(h.store)] += h.doubles.size();
        }
        at = 0;
        for (std::size_t st = 0; st < storeCount; ++st) {
            offset[st] = at;
            at += counted[st];
        }
        EXPECT_EQ(at, doubles);
        for (const FlightStratum& h : plan.strata(k)) {
            for (const std::uint32_t d : h.doubles) {
                for (int b = bitFieldFirst(h.field); b < bitFieldFirst(h.field) + bitFieldWidth(h.field); ++b) {
                    for (std::uint64_t t = h.firstStep; t < h.firstStep + h.steps; ++t) {
                        const std::uint64_t cell =
                            ((offset[static_cast<std::size_t>(h.store)] + d) * 64 + static_cast<std::uint64_t>(b)) *
                                plan.steps(k) + t;
                        ASSERT_LT(cell, seen.size());
                        ++seen[cell];
                    }
                }
            }
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), std::uint8_t{1}), static_cast<std::ptrdiff_t>(seen.size()));
        // Two phases: detumble's 50 steps, then pointing's.
        for (const FlightStratum& h : plan.strata(k)) {
            EXPECT_EQ(h.firstStep, h.phase == 0 ? 0u : 50u);
            EXPECT_EQ(h.steps, h.phase == 0 ? 50u : pointingSteps - 50);
        }
    }
    // The scrubbed block takes the block's draws.
    for (std::size_t s = 0; s < plan.strata(0).size(); s += 17) {
        const FlightCensusPlan::Cell a = plan.cell(0, s, 0);
        const FlightCensusPlan::Cell b = plan.cell(1, s, 0);
        EXPECT_EQ(a.index, b.index);
        EXPECT_EQ(a.bit, b.bit);
        EXPECT_EQ(a.step, b.step);
    }
}

// A draw's flight ends early where its state is the fault-free one again;
// its verdict must be the one the study's own run of that flip gives, every
// step flown. So must a run's with k upsets.
void expectTheStudysVerdicts(FlightCensusPlan& plan, const std::vector<std::unique_ptr<UpsetSimulation>>& sims,
                             std::uint64_t draws, std::uint64_t runs) {
    std::uint64_t failing = 0;
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        UpsetSimulation& sim = *sims[k];
        const std::uint32_t scrub = plan.implementations()[k] == Implementation::tmrScrubbed ? 5 : 0;
        const UpsetRunOutcome twin = twinOutcome(sim);
        upsets::UpsetLanding landing;
        for (std::size_t s = 0; s < plan.strata(k).size(); ++s) {
            for (std::uint64_t j = 0; j < std::min(draws, plan.strata(k)[s].draws); ++j) {
                const FlightCensusPlan::Cell c = plan.cell(k, s, j);
                const std::uint8_t got = plan.flyFlip(k, c);
                const UpsetRunOutcome o = runUnderUpsets(sim, OneUpset(c), scrub, twin, landing);
                const bool zero = o.failed && outputClass(o.wrong) == OutputClass::onlyZeroSign;
                ASSERT_EQ((got & 1) != 0, o.failed) << implementationName(plan.implementations()[k]) << " "
                                                    << plan.strata(k)[s].element << " bit " << c.bit << " step "
                                                    << c.step;
                ASSERT_EQ((got & 2) != 0, zero);
                failing += o.failed ? 1 : 0;
            }
        }
        for (const std::uint32_t n : {2u, 3u}) {
            for (std::uint64_t r = 0; r < runs; ++r) {
                const KUpsets placed(sim.space(), plan.steps(k), n, 7, plan.implementations()[k], r);
                EXPECT_EQ(plan.flyKUpsets(k, n, r), runUnderUpsets(sim, placed, scrub, twin, landing).failed)
                    << n << " upsets, run " << r;
            }
        }
    }
    // Flights that fail are among them (the single copy's, the single form's).
    EXPECT_GT(failing, 0u);
}

TEST_F(FlightCensus, EachDrawIsTheClosedLoopStudysRunOfItsOneFlip) {
    FlightCensusPlan plan(pointing(), flight::Controller{}, settings(2));
    const auto mission = std::make_shared<const flight::Mission>(pointing());
    std::vector<std::unique_ptr<UpsetSimulation>> sims;
    sims.push_back(blockFlight(mission));
    sims.push_back(blockFlight(mission));
    sims.push_back(singleCopyFlight(mission));
    expectTheStudysVerdicts(plan, sims, 2, 20);
}

TEST_F(FlightCensus, EachDrawOfAKitLawIsTheStudysRunOfItsOneFlip) {
    const flight::Controller bdot = lawNamed("bdot");
    FlightCensusPlan plan(detumble(), bdot, settings(4));
    const auto mission = std::make_shared<const flight::Mission>(detumble());
    std::vector<std::unique_ptr<UpsetSimulation>> sims;
    sims.push_back(lawFlight(mission, bdot, kit::Form::triple));
    sims.push_back(lawFlight(mission, bdot, kit::Form::triple));
    sims.push_back(lawFlight(mission, bdot, kit::Form::single));
    // bdot's elements by name, one stratum per element, field and its one phase.
    EXPECT_EQ(plan.strata(0).size(), 8u * bitFieldCount);
    EXPECT_EQ(plan.strata(0)[0].element, "field_T");
    EXPECT_EQ(plan.strata(0)[0].doubles.size(), 9u);
    EXPECT_EQ(plan.strata(2)[0].doubles.size(), 3u);
    expectTheStudysVerdicts(plan, sims, 3, 8);
}

TEST_F(FlightCensus, TheReportDoesNotDependOnTheWorkers) {
    std::string reports[2];
    for (const unsigned jobs : {1u, 3u}) {
        FlightCensusPlan plan(pointing(), flight::Controller{}, settings(1));
        const FlightCensusResult r = runFlightCensus(plan, jobs);
        std::string& text = reports[jobs == 1 ? 0 : 1];
        forEachFlightCensusRow(plan, r, [&](const std::string& row) { text += row + "\n"; });
        for (const auto& f : r.sampled.failed) text += std::to_string(f[0]) + " " + std::to_string(f[1]) + "\n";
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find("\ntmr-scrubbed,state,"), std::string::npos);
}

// Equal weights: the exact (Garwood) Poisson interval of the count, scaled.
TEST(FlightCensusC1, WithEqualWeightsTheIntervalIsThePoissonCountsExactOne) {
    // 6 failing draws at 100 cells each: Garwood's 95 % interval of 6 is [2.2019, 13.059].
    const C1Estimate six = estimateC1({1000, 1000}, {{10, 3, 0}, {10, 3, 0}}, 0.025);
    EXPECT_EQ(six.estimate, 600.0);
    EXPECT_NEAR(six.low, 220.19, 0.01);
    EXPECT_NEAR(six.high, 1305.9, 0.1);
    // None failing: 0 to -ln(0.025) draws' worth of the largest weight.
    const C1Estimate none = estimateC1({1000, 50000}, {{10, 0, 0}, {10, 0, 0}}, 0.025);
    EXPECT_EQ(none.estimate, 0.0);
    EXPECT_EQ(none.low, 0.0);
    EXPECT_NEAR(none.high, 5000.0 * 3.68888, 0.1);
    // Never above the population.
    const C1Estimate all = estimateC1({10, 10}, {{2, 2, 0}, {2, 2, 0}}, 0.025);
    EXPECT_EQ(all.high, 20.0);
}

// The interval's coverage, exactly: every outcome of three strata of
// binomial draws enumerated, at a grid of true failing shares. The weights
// differ by a factor of 500.
TEST(FlightCensusC1, TheIntervalCoversAtLeast95PercentForUnequalWeights) {
    const std::vector<std::uint64_t> population{1000, 50000, 400};
    const std::vector<std::uint64_t> draws{5, 10, 4};
    const double shares[] = {0.0, 0.001, 0.01, 0.05, 0.2, 0.5, 0.8, 1.0};
    double worst = 1.0;
    for (const double p0 : shares) {
        for (const double p1 : shares) {
            for (const double p2 : shares) {
                const double p[] = {p0, p1, p2};
                // The true c1, with each stratum's failing cells a whole number.
                double truth = 0.0;
                for (int h = 0; h < 3; ++h) truth += std::round(p[h] * static_cast<double>(population[h]));
                double covered = 0.0;
                for (std::uint64_t a = 0; a <= draws[0]; ++a) {
                    for (std::uint64_t b = 0; b <= draws[1]; ++b) {
                        for (std::uint64_t c = 0; c <= draws[2]; ++c) {
                            const std::uint64_t f[] = {a, b, c};
                            double chance = 1.0;
                            std::vector<StratumCount> counts;
                            for (int h = 0; h < 3; ++h) {
                                const double q = std::round(p[h] * static_cast<double>(population[h])) /
                                                 static_cast<double>(population[h]);
                                chance *= boost::math::pdf(
                                    boost::math::binomial_distribution<>(static_cast<double>(draws[h]), q),
                                    static_cast<double>(f[h]));
                                counts.push_back(StratumCount{draws[h], f[h], 0});
                            }
                            const C1Estimate x = estimateC1(population, counts, 0.025);
                            if (x.low <= truth && truth <= x.high) covered += chance;
                        }
                    }
                }
                worst = std::min(worst, covered);
                EXPECT_GE(covered, 0.95) << p0 << " " << p1 << " " << p2;
            }
        }
    }
    std::printf("the worst coverage on the grid: %.4f\n", worst);
}

// The check: at three accelerated rates the extrapolation from the strata
// and the k-upset flights meets the direct closed-loop study's share.
TEST_F(FlightCensus, TheExtrapolationAgreesWithTheDirectFlightsAtAcceleratedRates) {
    const std::vector<double> rates{1e-7, 2e-7, 4e-7};
    constexpr unsigned jobs = 2;
    FlightCensusSettings s = settings(8);
    // The block meets up to 19 upsets a run here: every k to 40, so that the
    // tail beyond the largest is not what makes the intervals meet (the
    // command samples up to 16).
    s.ks.clear();
    for (std::uint32_t k = 2; k <= 40; ++k) s.ks.push_back(k);
    s.kRuns = 100;
    FlightCensusPlan census(pointing(), flight::Controller{}, s);
    const FlightCensusResult c = runFlightCensus(census, jobs);

    UpsetSettings direct;
    direct.rates = rates;
    direct.runs = 20000;
    direct.seed = 5;
    direct.scrubEvery = 5;
    UpsetPlan plan(pointing(), direct);
    const UpsetResult d = runUpsetStudy(plan, jobs);

    for (std::size_t q = 0; q < rates.size(); ++q) {
        for (std::size_t k = 0; k < census.implementations().size(); ++k) {
            const Implementation impl = census.implementations()[k];
            std::vector<std::uint64_t> populations;
            for (const FlightStratum& h : census.strata(k)) populations.push_back(h.population());
            const Extrapolation x = extrapolateSampled(rates[q], census.bits(k), census.steps(k), populations,
                                                       c.strata[k], c.sampled.ks, c.sampled.failed[k],
                                                       c.sampled.runs);
            const UpsetTotals& t = d[q][static_cast<std::size_t>(impl)];
            const ShareInterval ci = shareInterval95(t.failed, t.runs);
            std::printf("rate %g %-13s extrapolated %.3g [%.3g, %.3g]  direct %.3g [%.3g, %.3g] (%llu of %llu)\n",
                        rates[q], std::string(implementationName(impl)).c_str(), x.estimate, x.low, x.high,
                        share(t.failed, t.runs), ci.low, ci.high, static_cast<unsigned long long>(t.failed),
                        static_cast<unsigned long long>(t.runs));
            EXPECT_LE(ci.low, x.high) << rates[q] << " " << implementationName(impl);
            EXPECT_LE(x.low, ci.high) << rates[q] << " " << implementationName(impl);
            EXPECT_LT(x.tail, 0.05 * x.high) << rates[q] << " " << implementationName(impl);
            if (impl == Implementation::singleCopy) {
                EXPECT_GT(t.failed, 0u) << rates[q];
            }
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn::studies

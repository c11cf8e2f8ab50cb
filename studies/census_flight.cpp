// The census in closed loop: the single flips sampled by strata, the runs
// with k upsets, each one flight judged by its mission, and c1 and P_fail
// estimated from them.
#include "studies/census_flight.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <boost/math/distributions/poisson.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "core/snapshot.h"
#include "core/stores.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "processes/mix64.h"
#include "processes/progress.h"
#include "processes/workers.h"
#include "law_target.h"
#include "studies/interval.h"

namespace vesperlanthorn::studies {

using formats::FieldWriter;
using formats::ToolError;
using processes::Progress;
using processes::forEachItemInOrder;
using processes::mix64;
using simulation::OutputDifference;

std::string_view bitFieldName(BitField f) {
    switch (f) {
        case BitField::sign: return "sign";
        case BitField::exponent: return "exponent";
        case BitField::highFraction: return "high-fraction";
        case BitField::lowFraction: break;
    }
    return "low-fraction";
}

int bitFieldFirst(BitField f) {
    switch (f) {
        case BitField::sign: return 63;
        case BitField::exponent: return 52;
        case BitField::highFraction: return 26;
        case BitField::lowFraction: break;
    }
    return 0;
}

int bitFieldWidth(BitField f) {
    switch (f) {
        case BitField::sign: return 1;
        case BitField::exponent: return 11;
        case BitField::highFraction:
        case BitField::lowFraction: break;
    }
    return 26;
}

std::uint64_t FlightStratum::population() const {
    return doubles.size() * static_cast<std::uint64_t>(bitFieldWidth(field)) * steps;
}

C1Estimate estimateC1(const std::vector<std::uint64_t>& populations, const std::vector<StratumCount>& counts,
                      double tailEach) {
    // Fay and Feuer (1997): y = sum w x, v = sum w^2 x with w = N / n; the
    // low end the gamma of mean y and variance v, the high end the same with
    // one more count of the largest weight.
    double y = 0.0;
    double v = 0.0;
    double wMax = 0.0;
    double all = 0.0;
    for (std::size_t h = 0; h < counts.size(); ++h) {
        const double n = static_cast<double>(populations[h]);
        all += n;
        if (counts[h].draws == 0) continue;
        const double w = n / static_cast<double>(counts[h].draws);
        const double x = static_cast<double>(counts[h].failing);
        y += w * x;
        v += w * w * x;
        wMax = std::max(wMax, w);
    }
    // A stratum without draws could hold anything.
    double unsampled = 0.0;
    for (std::size_t h = 0; h < counts.size(); ++h) {
        if (counts[h].draws == 0) unsampled += static_cast<double>(populations[h]);
    }
    C1Estimate c;
    c.estimate = y;
    if (v > 0.0) c.low = boost::math::gamma_p_inv(y * y / v, tailEach) * (v / y);
    if (wMax > 0.0) {
        const double shape = (y + wMax) * (y + wMax) / (v + wMax * wMax);
        const double scale = (v + wMax * wMax) / (y + wMax);
        c.high = boost::math::gamma_p_inv(shape, 1.0 - tailEach) * scale;
    }
    c.high = std::min(all, c.high + unsampled);
    c.low = std::min(c.low, c.estimate);
    return c;
}

Extrapolation extrapolateSampled(double lambda, std::uint64_t bits, std::uint64_t steps,
                                 const std::vector<std::uint64_t>& populations,
                                 const std::vector<StratumCount>& counts, const std::vector<std::uint32_t>& ks,
                                 const std::vector<std::uint64_t>& failed, std::uint64_t runs) {
    Extrapolation x;
    const double cells = static_cast<double>(bits * steps);
    x.mean = lambda * cells;
    if (!(x.mean > 0.0)) return x;
    // Bonferroni over c1 and the m sampled k: each misses with at most 5 %/(m + 1).
    const double tailEach = 0.025 / static_cast<double>(ks.size() + 1);
    const boost::math::poisson_distribution<> upsets(x.mean);
    const C1Estimate c1 = estimateC1(populations, counts, tailEach);
    const double one = boost::math::pdf(upsets, 1.0);
    x.estimate = one * (c1.estimate / cells);
    x.low = one * (c1.low / cells);
    x.high = one * (c1.high / cells);
    addSampledUpsets(x, ks, failed, runs, tailEach);
    return x;
}

namespace {

// The doubles of a target, store by store, into `into` from `at`.
void readDoubles(upsets::UpsetTarget& target, const upsets::UpsetSpace& space, double* into) {
    for (std::size_t s = 0; s < storeCount; ++s) {
        const auto id = static_cast<StoreId>(s);
        for (std::uint32_t i = 0; i < space.doubles[s]; ++i) *into++ = target.at(id, i);
    }
}

// Each store's doubles one array, as the block's stores and the single copy's are?
bool contiguousDoubles(upsets::UpsetTarget& target, const upsets::UpsetSpace& space) {
    for (std::size_t s = 0; s < storeCount; ++s) {
        const auto id = static_cast<StoreId>(s);
        for (std::uint32_t i = 1; i < space.doubles[s]; ++i) {
            if (&target.at(id, i) != &target.at(id, 0) + i) return false;
        }
    }
    return true;
}

bool sameDoubles(upsets::UpsetTarget& target, const upsets::UpsetSpace& space, const double* twin, bool contiguous) {
    for (std::size_t s = 0; s < storeCount; ++s) {
        const auto id = static_cast<StoreId>(s);
        const std::size_t n = space.doubles[s];
        if (contiguous) {
            if (n > 0 && std::memcmp(&target.at(id, 0), twin, n * sizeof(double)) != 0) return false;
            twin += n;
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i, ++twin) {
            if (std::bit_cast<std::uint64_t>(target.at(id, i)) != std::bit_cast<std::uint64_t>(*twin)) return false;
        }
    }
    return true;
}

// The fault-free flight's doubles at its fault points, kept.
class Recording final : public UpsetSimulation::FaultPoint {
public:
    Recording(const upsets::UpsetSpace& space, std::uint64_t every, std::vector<double>& into,
              std::vector<std::int32_t>& flags, bool block, bool& contiguous)
        : space_(space), every_(every), into_(into), flags_(flags), block_(block), contiguous_(contiguous) {}
    void at(upsets::UpsetTarget& target) override {
        if (step == 0) contiguous_ = contiguousDoubles(target, space_);
        if (step % every_ != 0) return;
        const std::size_t at = into_.size();
        into_.resize(at + space_.totalDoubles());
        readDoubles(target, space_, into_.data() + at);
        flags_.push_back(block_ ? firstCallFlag : 0);
    }
    std::uint64_t step = 0;

private:
    const upsets::UpsetSpace& space_;
    std::uint64_t every_;
    std::vector<double>& into_;
    std::vector<std::int32_t>& flags_;
    bool block_;
    bool& contiguous_;
};

// Up to this many bytes of fault-free doubles per implementation; a longer
// flight keeps every few steps' and compares only there.
constexpr std::uint64_t recordingBytes = std::uint64_t{256} << 20;


}  // namespace

// One implementation in the loop: its simulation, its fault-free flight's
// doubles at every fault point (where its doubles are its whole state), its
// strata.
struct FlightCensusPlan::Flown {
    Implementation implementation = Implementation::tmr;
    std::unique_ptr<UpsetSimulation> simulation;
    upsets::UpsetSpace space;
    std::uint64_t steps = 0;
    std::uint32_t scrubEvery = 0;
    bool block = false;
    // The block's and the single copy's doubles (and the block's
    // firstCallFlag) are all their state; a law may keep more than its
    // elements, so its flights are never cut short.
    bool wholeState = false;
    bool contiguous = false;  // each store's doubles one array: compared with memcmp
    std::uint64_t every = 1;
    std::vector<double> twin;
    std::vector<std::int32_t> twinFlags;
    std::vector<FlightStratum> strata;
};

namespace {

// What a census flight does at each fault point: the scrub when due, the
// run's upsets, and once none is left to land and no output was wrong yet,
// the comparison with the fault-free flight's doubles there. Equal, the
// rest of the flight is the fault-free one: the plant has seen the same
// commands, so its state, the sensors' draws and the mission's tally are
// the fault-free flight's too.
class CensusFaultPoint final : public UpsetSimulation::FaultPoint {
public:
    CensusFaultPoint(const upsets::UpsetSchedule& upsets, std::uint64_t lastUpsetStep, upsets::UpsetLanding& landing,
                     const void* flown)
        : upsets_(upsets), last_(lastUpsetStep), landing_(landing), flown_(flown) {}

    void at(upsets::UpsetTarget& target) override;
    void afterLaw(upsets::UpsetTarget& target) override { landing_.restick(target); }

    std::uint64_t step = 0;
    bool diverged = false;
    bool settled = false;

private:
    struct Hit {
        StoreId store;
        std::uint32_t index;
    };
    // The doubles the upsets hit: where the state differs most likely.
    std::array<Hit, 16> hit_{};
    std::size_t hits_ = 0;
    const upsets::UpsetSchedule& upsets_;
    std::uint64_t last_;
    upsets::UpsetLanding& landing_;
    const void* flown_;
};

}  // namespace

void CensusFaultPoint::at(upsets::UpsetTarget& target) {
    const auto& f = *static_cast<const FlightCensusPlan::Flown*>(flown_);
    if (f.scrubEvery > 0 && step % f.scrubEvery == 0) target.scrub(step, nullptr);
    for (std::uint32_t j = 0, n = upsets_.count(step); j < n && hits_ < hit_.size(); ++j) {
        const upsets::Upset u = upsets_.upset(step, j);
        hit_[hits_++] = Hit{u.store, u.index};
    }
    landing_.land(upsets_, step, target, nullptr);
    if (!f.wholeState || diverged || step <= last_ || step >= f.steps || step % f.every != 0) return;
    const std::uint64_t at = step / f.every;
    if (f.block && firstCallFlag != f.twinFlags[at]) return;
    const double* twin = f.twin.data() + at * f.space.totalDoubles();
    // Where a hit double still differs, nothing else need be compared.
    for (std::size_t h = 0; h < hits_; ++h) {
        std::uint64_t d = hit_[h].index;
        for (std::size_t s = 0; s < static_cast<std::size_t>(hit_[h].store); ++s) d += f.space.doubles[s];
        if (std::bit_cast<std::uint64_t>(target.at(hit_[h].store, hit_[h].index)) !=
            std::bit_cast<std::uint64_t>(twin[d])) {
            return;
        }
    }
    settled = sameDoubles(target, f.space, twin, f.contiguous);
}

FlightCensusPlan::FlightCensusPlan(flight::Mission mission, const flight::Controller& controller,
                                   FlightCensusSettings settings)
    : settings_(std::move(settings)), mission_(std::make_shared<const flight::Mission>(std::move(mission))) {
    implementations_.push_back(Implementation::tmr);
    if (settings_.scrubEvery > 0) implementations_.push_back(Implementation::tmrScrubbed);
    implementations_.push_back(Implementation::singleCopy);
    const bool law = !controller.isBlock();
    // Element names: the block's and the single copy's from core's table, a law's
    // from an instance of its own.
    single_copy::SingleCopyStores singleStores;
    const upsets::SingleCopyTarget singleTarget(singleStores);
    const upsets::BlockTarget blockTarget;
    const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
    for (const Implementation impl : implementations_) {
        auto f = std::make_unique<Flown>();
        f->implementation = impl;
        const bool single = impl == Implementation::singleCopy;
        const kit::Form form = single ? kit::Form::single : kit::Form::triple;
        // The scrubbed block flies the block's simulation: the same fault-free flight.
        if (impl == Implementation::tmrScrubbed) {
            f->simulation = law ? lawFlight(mission_, controller, form) : blockFlight(mission_);
        } else if (law) {
            f->simulation = lawFlight(mission_, controller, form);
        } else {
            f->simulation = single ? singleCopyFlight(mission_) : blockFlight(mission_);
        }
        f->space = f->simulation->space();
        f->scrubEvery = impl == Implementation::tmrScrubbed ? settings_.scrubEvery : 0;
        f->block = !law && !single;
        f->wholeState = !law;
        const std::uint64_t most = f->simulation->steps();
        const std::uint64_t perStep = f->space.totalDoubles() * sizeof(double);
        f->every = std::max<std::uint64_t>(1, (most * perStep + recordingBytes - 1) / recordingBytes);
        // The fault-free flight again, its doubles kept at its fault points.
        Recording rec(f->space, f->every, f->twin, f->twinFlags, f->block, f->contiguous);
        UpsetSimulation& sim = *f->simulation;
        sim.restart();
        std::uint64_t i = 0;
        for (; i < most && !sim.finished(); ++i) {
            rec.step = i;
            sim.step(i, rec);
        }
        f->steps = i;
        const std::span<const std::uint32_t> phases = sim.phaseSteps();

        // The elements, store by store in the order of their first double.
        std::unique_ptr<kit::Law> instance = law ? controller.make(form) : nullptr;
        std::unique_ptr<LawTarget> lawTarget = law ? std::make_unique<LawTarget>(*instance) : nullptr;
        for (std::size_t s = 0; s < storeCount; ++s) {
            const auto id = static_cast<StoreId>(s);
            std::vector<std::pair<std::string, std::vector<std::uint32_t>>> elements;
            std::map<std::string, std::size_t> found;
            for (std::uint32_t d = 0; d < f->space.doubles[s]; ++d) {
                std::string name;
                if (law) {
                    name = std::string(lawTarget->elementName(id, d));
                    // The report's fields are not quoted.
                    if (name.empty() || name.find_first_of(",\"\r\n") != std::string::npos) {
                        throw ToolError("the law " + controller.name() + " names an element \"" + name +
                                        "\": the census report's element column takes no empty name, comma, "
                                        "quote or line end");
                    }
                } else {
                    int copy = 0;
                    const ElementInfo* e = single ? singleTarget.element(id, d, copy) : blockTarget.element(id, d, copy);
                    name = e != nullptr ? std::string(e->name) : "#unnamed";
                }
                const auto [it, added] = found.emplace(name, elements.size());
                if (added) elements.emplace_back(name, std::vector<std::uint32_t>{});
                elements[it->second].second.push_back(d);
            }
            for (auto& [name, doubles] : elements) {
                for (std::size_t b = 0; b < bitFieldCount; ++b) {
                    std::uint64_t first = 0;
                    while (first < f->steps) {
                        const std::uint32_t phase = first < phases.size() ? phases[first] : 0;
                        std::uint64_t end = first + 1;
                        while (end < f->steps && end < phases.size() && phases[end] == phase) ++end;
                        FlightStratum h;
                        h.store = id;
                        h.element = name;
                        h.doubles = doubles;
                        h.field = static_cast<BitField>(b);
                        h.phase = phase;
                        h.firstStep = first;
                        h.steps = end - first;
                        f->strata.push_back(std::move(h));
                        first = end;
                    }
                }
            }
        }
        std::uint64_t all = 0;
        for (const FlightStratum& h : f->strata) all += h.population();
        for (FlightStratum& h : f->strata) {
            // draws x population / (all / strata), rounded up, in integers.
            const auto want = static_cast<unsigned __int128>(settings_.draws) * h.population() * f->strata.size();
            h.draws = std::max<std::uint64_t>(1, static_cast<std::uint64_t>((want + all - 1) / all));
        }
        flown_.push_back(std::move(f));
    }
    restoreSnapshot(*saved);
}

FlightCensusPlan::~FlightCensusPlan() = default;

std::uint64_t FlightCensusPlan::steps(std::size_t k) const { return flown_[k]->steps; }
std::uint64_t FlightCensusPlan::bits(std::size_t k) const { return 64 * flown_[k]->space.totalDoubles(); }
const std::vector<FlightStratum>& FlightCensusPlan::strata(std::size_t k) const { return flown_[k]->strata; }

FlightCensusPlan::Cell FlightCensusPlan::cell(std::size_t k, std::size_t s, std::uint64_t draw) const {
    const FlightStratum& h = flown_[k]->strata[s];
    // The scrubbed block takes the block's draws, as in the study; k = 1 in
    // the key, apart from the runs with k upsets.
    const std::uint64_t family = implementations_[k] == Implementation::singleCopy ? 1 : 0;
    const std::uint64_t key = mix64(mix64(mix64(mix64(settings_.seed) ^ 1) ^ family) ^ s);
    const std::uint64_t u = mix64(key + draw);
    const std::uint64_t cells = h.population();
    // Uniform over the cells: the high half of u x cells.
    const auto at = static_cast<std::uint64_t>((static_cast<unsigned __int128>(u) * cells) >> 64);
    const std::uint64_t width = static_cast<std::uint64_t>(bitFieldWidth(h.field));
    const std::uint64_t step = h.firstStep + at % h.steps;
    const std::uint64_t rest = at / h.steps;
    return Cell{h.store, h.doubles[rest / width], bitFieldFirst(h.field) + static_cast<int>(rest % width), step};
}

namespace {

// One flip at one step.
class OneFlip final : public upsets::UpsetSchedule {
public:
    explicit OneFlip(const FlightCensusPlan::Cell& c) : c_(c) {}
    std::uint32_t count(std::uint64_t step) const override { return step == c_.step ? 1 : 0; }
    upsets::Upset upset(std::uint64_t, std::uint32_t) const override {
        return upsets::Upset{c_.store, c_.index, static_cast<std::uint8_t>(c_.bit), 1, false};
    }

private:
    FlightCensusPlan::Cell c_;
};

}  // namespace

std::uint8_t FlightCensusPlan::fly(Flown& f, const upsets::UpsetSchedule& upsets, std::uint64_t lastUpsetStep) {
    // The engine's run (upset_engine.cpp), cut short where it settles.
    CensusFaultPoint faultPoint(upsets, lastUpsetStep, landing_, &f);
    UpsetSimulation& sim = *f.simulation;
    landing_.reset();
    sim.restart();
    UpsetRunOutcome o;
    std::uint64_t i = 0;
    // Up to the mission's end: a flight may detumble later than the fault-free one.
    const std::uint64_t most = sim.steps();
    for (; i < most && !sim.finished(); ++i) {
        faultPoint.step = i;
        sim.step(i, faultPoint);
        if (faultPoint.settled) return 0;  // the fault-free flight from here on: it meets the mission
        const OutputDifference j = sim.judge(i);
        if (j.any()) {
            if (!o.wrongOutput()) o.firstWrongStep = static_cast<std::int64_t>(i);
            o.wrong |= j;
            o.wrongValues += j.count();
            faultPoint.diverged = true;
        }
        o.wrongAtEnd = j.any();
    }
    o.steps = i;
    o.upsets = landing_.landed();
    o.corruption = sim.corruption();
    o.failed = o.wrongOutput();
    o.failureStep = o.firstWrongStep;
    sim.judgeRun(o);
    if (!o.failed) return 0;
    return outputClass(o.wrong) == OutputClass::onlyZeroSign ? 3 : 1;
}

std::uint8_t FlightCensusPlan::flyFlip(std::size_t k, const Cell& c) {
    return fly(*flown_[k], OneFlip(c), c.step);
}

bool FlightCensusPlan::flyKUpsets(std::size_t k, std::uint32_t upsets, std::uint64_t run) {
    Flown& f = *flown_[k];
    const KUpsets placed(f.space, f.steps, upsets, settings_.seed, f.implementation, run);
    std::uint64_t last = 0;
    for (std::uint64_t s = placed.nextStep(0); s != UINT64_MAX; s = placed.nextStep(s + 1)) last = s;
    return (fly(f, placed, last) & 1) != 0;
}

FlightCensusResult runFlightCensus(FlightCensusPlan& plan, unsigned jobs) {
    const std::size_t impls = plan.implementations().size();
    const FlightCensusSettings& settings = plan.settings();
    FlightCensusResult result;
    result.strata.resize(impls);
    // The draws, implementation by implementation and stratum by stratum,
    // then the runs with k upsets.
    struct Draw {
        std::size_t impl;
        std::size_t stratum;
    };
    // The first item of each stratum, and one past the last.
    std::vector<std::uint64_t> first{0};
    std::vector<Draw> of;
    for (std::size_t k = 0; k < impls; ++k) {
        result.strata[k].assign(plan.strata(k).size(), StratumCount{});
        for (std::size_t s = 0; s < plan.strata(k).size(); ++s) {
            first.push_back(first.back() + plan.strata(k)[s].draws);
            of.push_back(Draw{k, s});
        }
    }
    const std::uint64_t draws = first.back();
    const std::uint64_t perImpl = settings.ks.size() * settings.kRuns;
    const std::uint64_t items = draws + impls * perImpl;
    KSampling& sampled = result.sampled;
    sampled.ks = settings.ks;
    sampled.runs = settings.kRuns;
    sampled.seed = settings.seed;
    sampled.failed.assign(impls, std::vector<std::uint64_t>(settings.ks.size(), 0));
    // The stratum of a draw, and the draw's number in it.
    const auto drawOf = [&](std::uint64_t item, std::uint64_t& n) {
        const auto at = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), item) - first.begin() - 1);
        n = item - first[at];
        return of[at];
    };
    auto work = [&](std::uint64_t item) -> std::uint8_t {
        if (item < draws) {
            std::uint64_t n = 0;
            const Draw d = drawOf(item, n);
            return plan.flyFlip(d.impl, plan.cell(d.impl, d.stratum, n));
        }
        const std::uint64_t r = item - draws;
        const std::uint32_t k = settings.ks[(r % perImpl) / settings.kRuns];
        return plan.flyKUpsets(r / perImpl, k, r % settings.kRuns) ? 1 : 0;
    };
    Progress progress("flights", items);
    auto take = [&](std::uint64_t item, std::uint8_t outcome) {
        if (item < draws) {
            std::uint64_t n = 0;
            const Draw d = drawOf(item, n);
            StratumCount& c = result.strata[d.impl][d.stratum];
            ++c.draws;
            c.failing += outcome & 1u;
            c.zeroSignOnly += (outcome >> 1) & 1u;
        } else {
            const std::uint64_t r = item - draws;
            sampled.failed[r / perImpl][(r % perImpl) / settings.kRuns] += outcome;
        }
        progress.update(item + 1);
    };
    if (items > 0) forEachItemInOrder<std::uint8_t>(jobs, items, work, take, "upset", "flight");
    return result;
}

std::string flightCensusReportHeader() {
    return "implementation,store,element,field,phase,population,draws,failing,failing_zero_sign_only,"
           "failing_pairs,failing_pairs_low,failing_pairs_high";
}

void forEachFlightCensusRow(const FlightCensusPlan& plan, const FlightCensusResult& result,
                            const std::function<void(const std::string&)>& put) {
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const std::vector<FlightStratum>& strata = plan.strata(k);
        for (std::size_t s = 0; s < strata.size(); ++s) {
            const FlightStratum& h = strata[s];
            const StratumCount& c = result.strata[k][s];
            const double population = static_cast<double>(h.population());
            const ShareInterval ci = shareInterval95(c.failing, c.draws);
            FieldWriter row;
            row.add(implementationName(plan.implementations()[k]));
            row.add(storeKey(h.store));
            row.add(std::string_view(h.element));
            row.add(bitFieldName(h.field));
            row.add(std::uint64_t{h.phase});
            row.add(h.population());
            row.add(c.draws);
            row.add(c.failing);
            row.add(c.zeroSignOnly);
            row.add(population * share(c.failing, c.draws));
            row.add(population * ci.low);
            row.add(population * ci.high);
            put(row.take());
        }
    }
}

}  // namespace vesperlanthorn::studies

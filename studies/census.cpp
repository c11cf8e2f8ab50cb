// The census of single bit flips, the sampled runs with k upsets, and the
// extrapolation of both to a rate.
#include "studies/census.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <boost/math/distributions/poisson.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "core/snapshot.h"
#include "core/step/step.h"
#include "formats/error.h"
#include "processes/mix64.h"
#include "processes/progress.h"
#include "simulation/stepping.h"
#include "processes/workers.h"
#include "upset_judging.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using processes::Progress;
using processes::forEachItemInOrder;
using processes::mix64;
using simulation::DiffKind;
using simulation::StepOutputs;
using simulation::StepPorts;
using simulation::compareOutputs;
using simulation::stepDirect;

namespace {

constexpr std::uint8_t zeroSignOnlyKinds = 1u << static_cast<int>(DiffKind::zeroSign);

// A step of the block cut at its fault point: a census run that is known
// there needs no law.
void beginStep(const StepPorts& p) {
    stepBegin(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.mode());
    stepInjectFaults(p.in7, p.in8);
}

void finishStep(StepOutputs& out) {
    modelStep();
    stepVoteOutputs(out.data(), out.data() + 3, out.data() + 6);
}

void flip(double& d, int bit) {
    d = std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) ^ (std::uint64_t{1} << bit));
}

const double* snapshotDoubles(const StoreSnapshot& s, StoreId store) {
    switch (store) {
        case StoreId::input: return &s.input.elem[0].copy[0];
        case StoreId::output: return &s.output.elem[0].copy[0];
        case StoreId::state: return &s.state.elem[0].copy[0];
        case StoreId::parameter: return &s.parameter.elem[0].copy[0];
        case StoreId::signal: break;
    }
    return &s.signal.value[0];
}

// A run's state at a fault point against the fault-free one there.
enum class Match { same, oneBit, other };

// The doubles of one store, `d` of the store `at` excepted: equal bit for
// bit? `bit` gets the one bit by which double `d` differs, if it is one.
Match matchDoubles(const double* got, const double* twinValues, std::size_t n, bool holds,
                   std::uint32_t d, int& bit, Match sofar) {
    if (!holds) return std::memcmp(got, twinValues, n * sizeof(double)) == 0 ? sofar : Match::other;
    if (std::memcmp(got, twinValues, d * sizeof(double)) != 0 ||
        std::memcmp(got + d + 1, twinValues + d + 1, (n - d - 1) * sizeof(double)) != 0) {
        return Match::other;
    }
    const std::uint64_t x = std::bit_cast<std::uint64_t>(got[d]) ^ std::bit_cast<std::uint64_t>(twinValues[d]);
    if (x == 0) return sofar;
    if (std::popcount(x) != 1) return Match::other;
    bit = std::countr_zero(x);
    return Match::oneBit;
}

bool scrubDue(std::uint32_t every, std::uint64_t step) { return every > 0 && step % every == 0; }

}  // namespace

// The block's checkpoints: its stores before each step and at each fault
// point of the fault-free run, and that run's outputs.
struct CensusPlan::Block {
    std::vector<StoreSnapshot> start;
    std::vector<StoreSnapshot> fault;
    std::vector<StepOutputs> twinValues;
    upsets::BlockTarget target;

    StoreSnapshot end;  // after the last step

    Match match(std::uint64_t i, StoreId store, std::uint32_t d, int& bit) const {
        return match(fault[i], store, d, bit);
    }
    Match match(const StoreSnapshot& f, StoreId store, std::uint32_t d, int& bit) const {
        if (firstCallFlag != f.firstCallFlag) return Match::other;
        Match m = Match::same;
        for (std::size_t s = 0; s < storeCount && m != Match::other; ++s) {
            const auto id = static_cast<StoreId>(s);
            m = matchDoubles(&storeDouble(id, 0), snapshotDoubles(f, id), storeDoubleCount(id),
                             id == store, d, bit, m);
        }
        return m;
    }
};

// The single copy's: the twin before each step, its stores at each fault
// point, its outputs.
struct CensusPlan::Single {
    std::vector<single_copy::SingleCopyController> start;
    std::vector<single_copy::SingleCopyStores> fault;
    std::vector<StepOutputs> twinValues;
    single_copy::SingleCopyController twin;

    single_copy::SingleCopyStores end;  // after the last step

    Match match(std::uint64_t i, StoreId store, std::uint32_t d, int& bit) const {
        return match(fault[i], store, d, bit);
    }
    Match match(const single_copy::SingleCopyStores& f, StoreId store, std::uint32_t d, int& bit) const {
        Match m = Match::same;
        for (std::size_t s = 0; s < storeCount && m != Match::other; ++s) {
            const auto id = static_cast<StoreId>(s);
            const std::span<const double> got = std::as_const(twin).stores().store(id);
            const std::span<const double> twinValues = f.store(id);
            m = matchDoubles(got.data(), twinValues.data(), got.size(), id == store, d, bit, m);
        }
        return m;
    }
};

CensusPlan::CensusPlan(std::vector<StepPorts> scenario, std::uint32_t scrubEvery, bool scrubbedOnly,
                       std::uint64_t firstFlip)
    : scrubEvery_(scrubEvery),
      firstFlip_(firstFlip),
      steps_(std::make_shared<const std::vector<StepPorts>>(upsetSteps(std::move(scenario)))),
      block_(std::make_unique<Block>()),
      single_(std::make_unique<Single>()) {
    implementations_.push_back(Implementation::tmr);
    if (scrubEvery_ > 0) implementations_.push_back(Implementation::tmrScrubbed);
    implementations_.push_back(Implementation::singleCopy);
    if (scrubbedOnly && scrubEvery_ > 0) implementations_ = {Implementation::tmrScrubbed};
    const std::vector<StepPorts>& steps = *steps_;
    const std::size_t n = steps.size();

    const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
    Block& b = *block_;
    b.start.resize(n);
    b.fault.resize(n);
    b.twinValues.resize(n);
    restoreFreshLoad();
    for (std::size_t i = 0; i < n; ++i) stepDirect(steps[i], b.twinValues[i]);
    restoreFreshLoad();
    StepOutputs out{};
    for (std::size_t i = 0; i < n; ++i) {
        b.start[i] = takeSnapshot();
        beginStep(steps[i]);
        b.fault[i] = takeSnapshot();
        finishStep(out);
    }
    b.end = takeSnapshot();
    // The scrub's run from a fault-free state must be that state, or the
    // scrubbed block's census could not stand on these checkpoints.
    if (scrubEvery_ > 0) {
        restoreFreshLoad();
        for (std::size_t i = 0; i < n; ++i) {
            beginStep(steps[i]);
            if (scrubDue(scrubEvery_, i)) b.target.scrub(i, nullptr);
            int bit = 0;
            if (b.match(i, StoreId::input, 0, bit) != Match::same) {
                restoreSnapshot(*saved);
                throw ToolError("upset --census: the scrub changes the fault-free run in step " +
                                std::to_string(i));
            }
            finishStep(out);
        }
    }

    Single& s = *single_;
    s.start.resize(n);
    s.fault.resize(n);
    s.twinValues.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.start[i] = s.twin;
        s.twin.begin(steps[i].value);
        s.fault[i] = s.twin.stores();
        s.twin.runLaw();
        s.twinValues[i] = outputsOf(s.twin);
    }
    s.end = s.twin.stores();

    blockStudy_ = blockReplay(steps_);
    singleStudy_ = singleCopyReplay(steps_);
    blockTwin_ = twinOutcome(*blockStudy_);
    singleTwin_ = twinOutcome(*singleStudy_);
    restoreSnapshot(*saved);
}

CensusPlan::~CensusPlan() = default;

std::uint64_t CensusPlan::steps() const { return steps_->size(); }

upsets::UpsetSpace CensusPlan::space(Implementation i) const {
    return i == Implementation::singleCopy ? upsets::singleCopySpace() : upsets::blockSpace();
}

std::uint64_t CensusPlan::bits(Implementation i) const { return 64 * space(i).totalDoubles(); }

std::uint64_t CensusPlan::items() const {
    std::uint64_t n = 0;
    for (const Implementation i : implementations_) n += space(i).totalDoubles();
    return n;
}

CensusPlan::Item CensusPlan::item(std::uint64_t n) const {
    for (const Implementation i : implementations_) {
        const upsets::UpsetSpace sp = space(i);
        for (std::size_t s = 0; s < storeCount; ++s) {
            if (n < sp.doubles[s]) return Item{i, static_cast<StoreId>(s), static_cast<std::uint32_t>(n)};
            n -= sp.doubles[s];
        }
    }
    throw ToolError("upset --census: no item " + std::to_string(n));
}

CensusDouble CensusPlan::run(std::uint64_t n) {
    const Item it = item(n);
    const std::vector<StepPorts>& steps = *steps_;
    const std::uint64_t count = steps.size();
    const bool single = it.implementation == Implementation::singleCopy;
    const std::uint32_t scrub = it.implementation == Implementation::tmrScrubbed ? scrubEvery_ : 0;
    // memo[b * count + s]: the kinds of wrong output of the run that flips
    // bit b at step s (none: it does not fail).
    std::vector<std::uint8_t> memo(64 * count, 0);
    // latentMemo[b * count + s]: that run does not fail and ends wrong.
    std::vector<std::uint8_t> latentMemo(64 * count, 0);
    StepOutputs out{};
    CensusDouble result;

    for (std::uint64_t s = count; s-- > firstFlip_;) {
        for (int bit = 0; bit < 64; ++bit) {
            std::uint8_t kinds = 0;
            bool ended = false;  // at a fault point that tells the rest
            bool latent = false;
            if (single) {
                Single& g = *single_;
                upsets::SingleCopyTarget target(g.twin.stores());
                g.twin = g.start[s];
                g.twin.begin(steps[s].value);
                flip(target.at(it.store, it.index), bit);
                g.twin.runLaw();
                kinds = compareOutputs(g.twinValues[s], outputsOf(g.twin)).kinds;
                for (std::uint64_t i = s + 1; i < count && (kinds & ~zeroSignOnlyKinds) == 0; ++i) {
                    g.twin.begin(steps[i].value);
                    int other = 0;
                    const Match m = g.match(i, it.store, it.index, other);
                    if (m == Match::same) {
                        ended = true;
                        break;
                    }
                    if (m == Match::oneBit) {
                        kinds |= memo[static_cast<std::size_t>(other) * count + i];
                        latent = latentMemo[static_cast<std::size_t>(other) * count + i] != 0;
                        ended = true;
                        break;
                    }
                    g.twin.runLaw();
                    kinds |= compareOutputs(g.twinValues[i], outputsOf(g.twin)).kinds;
                }
                int other = 0;
                if (!ended && kinds == 0) latent = g.match(g.end, it.store, it.index, other) != Match::same;
            } else {
                Block& g = *block_;
                restoreSnapshot(g.start[s]);
                beginStep(steps[s]);
                if (scrubDue(scrub, s)) g.target.scrub(s, nullptr);
                flip(g.target.at(it.store, it.index), bit);
                finishStep(out);
                kinds = compareOutputs(g.twinValues[s], out).kinds;
                for (std::uint64_t i = s + 1; i < count && (kinds & ~zeroSignOnlyKinds) == 0; ++i) {
                    beginStep(steps[i]);
                    if (scrubDue(scrub, i)) g.target.scrub(i, nullptr);
                    int other = 0;
                    const Match m = g.match(i, it.store, it.index, other);
                    if (m == Match::same) {
                        ended = true;
                        break;
                    }
                    if (m == Match::oneBit) {
                        kinds |= memo[static_cast<std::size_t>(other) * count + i];
                        latent = latentMemo[static_cast<std::size_t>(other) * count + i] != 0;
                        ended = true;
                        break;
                    }
                    finishStep(out);
                    kinds |= compareOutputs(g.twinValues[i], out).kinds;
                }
                int other = 0;
                if (!ended && kinds == 0) latent = g.match(g.end, it.store, it.index, other) != Match::same;
            }
            memo[static_cast<std::size_t>(bit) * count + s] = kinds;
            latent = latent && kinds == 0;
            latentMemo[static_cast<std::size_t>(bit) * count + s] = latent ? 1 : 0;
            if (latent) ++result.latent[static_cast<std::size_t>(bit)];
            if (kinds != 0) ++result.failing[static_cast<std::size_t>(bit)];
            if (kinds == zeroSignOnlyKinds) ++result.zeroSignOnly[static_cast<std::size_t>(bit)];
        }
    }
    return result;
}

bool CensusPlan::failsWith(Implementation i, const upsets::UpsetSchedule& upsets) {
    const bool single = i == Implementation::singleCopy;
    const std::uint32_t scrub = i == Implementation::tmrScrubbed ? scrubEvery_ : 0;
    return runUnderUpsets(single ? *singleStudy_ : *blockStudy_, upsets, scrub,
                          single ? singleTwin_ : blockTwin_, landing_)
        .failed;
}

bool CensusPlan::failsWith(Implementation i, const KUpsets& upsets) {
    const std::vector<StepPorts>& steps = *steps_;
    const std::uint64_t count = steps.size();
    const std::uint32_t scrub = i == Implementation::tmrScrubbed ? scrubEvery_ : 0;
    constexpr auto none = static_cast<StoreId>(storeCount);  // no double set apart
    int bit = 0;
    landing_.reset();
    std::uint64_t s = upsets.nextStep(0);
    if (i == Implementation::singleCopy) {
        Single& g = *single_;
        upsets::SingleCopyTarget target(g.twin.stores());
        if (s < count) g.twin = g.start[s];
        while (s < count) {
            g.twin.begin(steps[s].value);
            if (upsets.count(s) == 0 && g.match(s, none, 0, bit) == Match::same) {
                s = upsets.nextStep(s);
                if (s < count) g.twin = g.start[s];
                continue;
            }
            landing_.land(upsets, s, target, nullptr);
            g.twin.runLaw();
            if (compareOutputs(g.twinValues[s], outputsOf(g.twin)).any()) return true;
            ++s;
        }
        return false;
    }
    Block& g = *block_;
    StepOutputs out{};
    if (s < count) restoreSnapshot(g.start[s]);
    while (s < count) {
        beginStep(steps[s]);
        if (scrubDue(scrub, s)) g.target.scrub(s, nullptr);
        if (upsets.count(s) == 0 && g.match(s, none, 0, bit) == Match::same) {
            s = upsets.nextStep(s);
            if (s < count) restoreSnapshot(g.start[s]);
            continue;
        }
        landing_.land(upsets, s, g.target, nullptr);
        finishStep(out);
        if (compareOutputs(g.twinValues[s], out).any()) return true;
        ++s;
    }
    return false;
}

CensusResult runCensus(CensusPlan& plan, unsigned jobs) {
    const std::uint64_t items = plan.items();
    const std::size_t impls = plan.implementations().size();
    CensusResult result;
    result.doubles.resize(impls);
    result.failing.assign(impls, 0);
    result.zeroSignOnly.assign(impls, 0);
    result.latent.assign(impls, 0);
    std::vector<std::uint64_t> first(impls + 1, 0);  // the first item of each implementation
    for (std::size_t k = 0; k < impls; ++k) {
        const std::uint64_t n = plan.space(plan.implementations()[k]).totalDoubles();
        result.doubles[k].resize(n);
        first[k + 1] = first[k] + n;
    }
    Progress progress("doubles", items);
    std::size_t impl = 0;
    auto take = [&](std::uint64_t item, const CensusDouble& d) {
        while (item >= first[impl + 1]) ++impl;
        result.doubles[impl][item - first[impl]] = d;
        for (int b = 0; b < 64; ++b) {
            result.failing[impl] += d.failing[static_cast<std::size_t>(b)];
            result.zeroSignOnly[impl] += d.zeroSignOnly[static_cast<std::size_t>(b)];
            result.latent[impl] += d.latent[static_cast<std::size_t>(b)];
        }
        progress.updateNow(item + 1);
    };
    auto work = [&](std::uint64_t item) { return plan.run(item); };
    forEachItemInOrder<CensusDouble>(jobs, items, work, take, "upset", "double");
    return result;
}

std::string censusReportHeader() {
    return "implementation,store,element,copy,bit,steps,failing,failing_zero_sign_only";
}

void forEachCensusRow(const CensusPlan& plan, const CensusResult& result,
                      const std::function<void(const std::string&)>& put) {
    single_copy::SingleCopyStores stores;
    const upsets::SingleCopyTarget single(stores);
    const upsets::BlockTarget block;
    const std::string steps = std::to_string(plan.steps());
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        const upsets::UpsetTarget& target =
            impl == Implementation::singleCopy ? static_cast<const upsets::UpsetTarget&>(single) : block;
        for (std::size_t d = 0; d < result.doubles[k].size(); ++d, ++n) {
            const CensusPlan::Item it = plan.item(n);
            int copy = 0;
            const ElementInfo* e = target.element(it.store, it.index, copy);
            std::string head = std::string(implementationName(impl)) + "," +
                               std::string(storeKey(it.store)) + ",";
            head += e != nullptr ? std::string(e->name) + "," + std::to_string(copy + 1)
                                 : "#" + std::to_string(it.index) + ",-";
            const CensusDouble& c = result.doubles[k][d];
            for (std::size_t b = 0; b < 64; ++b) {
                put(head + "," + std::to_string(b) + "," + steps + "," + std::to_string(c.failing[b]) +
                    "," + std::to_string(c.zeroSignOnly[b]));
            }
        }
    }
}

KUpsets::KUpsets(const upsets::UpsetSpace& space, std::uint64_t steps, std::uint32_t k,
                 std::uint64_t seed, Implementation i, std::uint64_t run) {
    // The scrubbed block takes the block's upsets, as in the study.
    const std::uint64_t family = i == Implementation::singleCopy ? 1 : 0;
    const std::uint64_t key = mix64(mix64(mix64(mix64(seed) ^ k) ^ family) ^ run);
    const std::uint64_t bits = 64 * space.totalDoubles();
    const std::uint64_t cells = bits * steps;
    for (std::uint32_t j = 0; j < k; ++j) {
        const std::uint64_t u = mix64(key + j);
        // Uniform over the cells: the high half of u x cells.
        const auto cell = static_cast<std::uint64_t>(
            (static_cast<unsigned __int128>(u) * cells) >> 64);
        const std::uint64_t step = cell / bits;
        std::uint64_t bit = cell % bits;
        std::uint64_t d = bit / 64;
        std::size_t s = 0;
        while (d >= space.doubles[s]) d -= space.doubles[s++];
        placed_.push_back(Placed{step,
                                 upsets::Upset{static_cast<StoreId>(s), static_cast<std::uint32_t>(d),
                                               static_cast<std::uint8_t>(bit % 64), 1, false}});
    }
    std::stable_sort(placed_.begin(), placed_.end(),
                     [](const Placed& a, const Placed& b) { return a.step < b.step; });
}

std::uint32_t KUpsets::count(std::uint64_t step) const {
    std::uint32_t n = 0;
    for (const Placed& p : placed_) n += p.step == step ? 1 : 0;
    return n;
}

std::uint64_t KUpsets::nextStep(std::uint64_t step) const {
    for (const Placed& p : placed_) {
        if (p.step >= step) return p.step;
    }
    return UINT64_MAX;
}

upsets::Upset KUpsets::upset(std::uint64_t step, std::uint32_t j) const {
    for (const Placed& p : placed_) {
        if (p.step == step && j-- == 0) return p.upset;
    }
    throw ToolError("upset: no upset " + std::to_string(j) + " in step " + std::to_string(step));
}

KSampling sampleKUpsets(CensusPlan& plan, std::vector<std::uint32_t> ks, std::uint64_t runs,
                        std::uint64_t seed, unsigned jobs) {
    KSampling out;
    out.ks = std::move(ks);
    out.runs = runs;
    out.seed = seed;
    const std::vector<Implementation>& impls = plan.implementations();
    out.failed.assign(impls.size(), std::vector<std::uint64_t>(out.ks.size(), 0));
    const std::uint64_t perImpl = out.ks.size() * runs;
    const std::uint64_t items = impls.size() * perImpl;
    if (items == 0) return out;
    auto work = [&](std::uint64_t item) -> std::uint8_t {
        const Implementation i = impls[item / perImpl];
        const std::uint32_t k = out.ks[(item % perImpl) / runs];
        const KUpsets upsets(plan.space(i), plan.steps(), k, seed, i, item % runs);
        return plan.failsWith(i, upsets) ? 1 : 0;
    };
    Progress progress("runs", items);
    auto take = [&](std::uint64_t item, std::uint8_t failed) {
        out.failed[item / perImpl][(item % perImpl) / runs] += failed;
        progress.update(item + 1);
    };
    forEachItemInOrder<std::uint8_t>(jobs, items, work, take, "upset", "run");
    return out;
}

Extrapolation extrapolate(double lambda, std::uint64_t bits, std::uint64_t steps,
                          std::uint64_t censusFailing, const std::vector<std::uint32_t>& ks,
                          const std::vector<std::uint64_t>& failed, std::uint64_t runs) {
    Extrapolation x;
    const std::uint64_t cells = bits * steps;
    x.mean = lambda * static_cast<double>(cells);
    if (!(x.mean > 0.0)) return x;
    const boost::math::poisson_distribution<> upsets(x.mean);
    const double one = boost::math::pdf(upsets, 1.0) *
                       (static_cast<double>(censusFailing) / static_cast<double>(cells));
    x.estimate = one;
    x.low = one;
    x.high = one;
    std::uint32_t largest = 1;
    for (const std::uint32_t k : ks) largest = std::max(largest, k);
    // Bonferroni: m intervals that each miss with at most 5 %/m.
    const double tailEach = ks.empty() ? 0.025 : 0.025 / static_cast<double>(ks.size());
    for (std::uint32_t k = 2; k <= largest; ++k) {
        const double weight = boost::math::pdf(upsets, static_cast<double>(k));
        const auto at = std::find(ks.begin(), ks.end(), k);
        if (at == ks.end()) {
            x.high += weight;
            continue;
        }
        const std::uint64_t f = failed[static_cast<std::size_t>(at - ks.begin())];
        const ShareInterval ci = shareInterval(f, runs, tailEach);
        x.estimate += weight * share(f, runs);
        x.low += weight * ci.low;
        x.high += weight * ci.high;
    }
    // P(N > largest) = P(largest + 1, mean), the regularised lower gamma.
    x.tail = boost::math::gamma_p(static_cast<double>(largest) + 1.0, x.mean);
    x.high = std::min(1.0, x.high + x.tail);
    return x;
}

double rateForTarget(double target, std::uint64_t bits, std::uint64_t steps, std::uint64_t censusFailing,
                     const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed,
                     std::uint64_t runs) {
    const auto high = [&](double logRate) {
        return extrapolate(std::pow(10.0, logRate), bits, steps, censusFailing, ks, failed, runs).high;
    };
    if (high(0.0) <= target) return 1.0;
    double below = -30.0;
    double above = 0.0;
    if (high(below) > target) return 0.0;
    // 60 halvings of 30 decades: to a part in 1e-16 of a decade.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (below + above);
        (high(mid) <= target ? below : above) = mid;
    }
    return std::pow(10.0, below);
}

}  // namespace vesperlanthorn::studies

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
#include "simulation/fault_script.h"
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

// The bit that compareOutputs sets for a difference of kind zeroSign. replayFlips compares whole
// masks with it, so a run counts as zero-sign only when no other kind was seen in it.
constexpr std::uint8_t zeroSignOnlyKinds = 1u << static_cast<int>(DiffKind::zeroSign);

// A step of the block cut at its fault point: a census run that is known
// there needs no law.
void beginStep(const StepPorts& p) {
    // Leaves the step open between the fault injection and the law. The checkpoints, the scrub and
    // the flips all act at this point, and finishStep must follow before the next beginStep.
    stepBegin(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.mode());
    stepInjectFaults(p.in7, p.in8);
}

// Completes what beginStep opened: the law first, then the vote, which writes three triples of
// outputs to out[0..2], out[3..5] and out[6..8].
void finishStep(StepOutputs& out) {
    modelStep();
    stepVoteOutputs(out.data(), out.data() + 3, out.data() + 6);
}

// XOR on the bit pattern, so the same flip applied twice restores the value. `bit` must be 0 to
// 63; bit 63 is the sign, so flipping it in +0.0 gives -0.0.
void flip(double& d, int bit) {
    d = std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) ^ (std::uint64_t{1} << bit));
}

// Gives a store as one flat run of doubles, in the order in which storeDouble and the item indices
// count them. The signal store has no copies, hence its own return after the switch.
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
    // memcmp compares bit patterns, so +0.0 and -0.0 differ and a NaN equals itself. On equality
    // `sofar` is handed back, so that a oneBit found in an earlier store is not lost.
    if (!holds) return std::memcmp(got, twinValues, n * sizeof(double)) == 0 ? sofar : Match::other;
    // Compares the doubles before and after `d`. When `d` is the last one, the second length is n
    // - d - 1 = 0 and that comparison is trivially equal.
    if (std::memcmp(got, twinValues, d * sizeof(double)) != 0 ||
        std::memcmp(got + d + 1, twinValues + d + 1, (n - d - 1) * sizeof(double)) != 0) {
        return Match::other;
    }
    // The XOR has a 1 at each differing bit. If the two differ in bit 3 alone, x is 8, popcount
    // gives 1 and countr_zero gives 3. Two or more differing bits match no single flip and count
    // as other.
    const std::uint64_t x = std::bit_cast<std::uint64_t>(got[d]) ^ std::bit_cast<std::uint64_t>(twinValues[d]);
    if (x == 0) return sofar;
    if (std::popcount(x) != 1) return Match::other;
    bit = std::countr_zero(x);
    return Match::oneBit;
}

// Interval 0 means no scrub, and testing it first also avoids the division by zero. With every =
// 5, steps 0, 5 and 10 are due, so the first step of a run is scrubbed too.
bool scrubDue(std::uint32_t every, std::uint64_t step) { return every > 0 && step % every == 0; }

}  // namespace

// The block's checkpoints: its stores before each step and at each fault
// point of the fault-free run, and that run's outputs.
struct CensusPlan::Block {
    // start[i] is the state that restart(i) goes back to.
    std::vector<StoreSnapshot> start;
    // fault[i] is taken after beginStep and before any scrub or law of step i. Replays compare
    // against it at the same point, but after their scrub, which is valid because the constructor
    // checks that the scrub changes nothing there.
    std::vector<StoreSnapshot> fault;
    std::vector<StepOutputs> twinValues;
    upsets::BlockTarget target;
    StepOutputs out{};

    StoreSnapshot end;  // after the last step

    // The step primitives of a replay (replayFlips, replayUpsets): from the
    // checkpoint before step `s`; step `i` up to its fault point (with the
    // scrub when due); the rest of it, its wrong outputs' kinds.
    void restart(std::uint64_t s) { restoreSnapshot(start[s]); }
    // The scrub comes before the caller flips anything. A flip made in a scrubbed step therefore
    // stays in place at least until the next step that is due.
    void begin(const StepPorts& p, std::uint64_t i, std::uint32_t scrub) {
        beginStep(p);
        if (scrubDue(scrub, i)) target.scrub(i, nullptr);
    }
    // Returns a mask of difference kinds, 0 when the outputs of step `i` equal the fault-free
    // ones. The stores are left as they are after the step, ready for begin(i + 1).
    std::uint8_t finish(std::uint64_t i) {
        finishStep(out);
        return compareOutputs(twinValues[i], out).kinds;
    }

    // The census's flip of bit `bit` of item `it` (a double or the flag).
    void flipItem(const CensusFacts::Item& it, int bit) {
        if (!it.flag) {
            flip(target.at(it.store, it.index), bit);
            return;
        }
        // The flip is done on an unsigned value, because bit 31 is the sign bit of the signed
        // flag.
        firstCallFlag = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstCallFlag) ^ (1u << bit));
    }
    // The state against the fault-free one with the flag set apart: every
    // double equal, the flag equal or one bit off.
    Match matchFlag(const StoreSnapshot& f, int& bit) const {
        // storeCount is the id of no store, so match sets no double apart and compares each store
        // in full. Passing false keeps the flag out, as it is judged by its own bits below.
        if (match(f, static_cast<StoreId>(storeCount), 0, bit, false) != Match::same) return Match::other;
        const auto x = static_cast<std::uint32_t>(firstCallFlag) ^ static_cast<std::uint32_t>(f.firstCallFlag);
        if (x == 0) return Match::same;
        if (std::popcount(x) != 1) return Match::other;
        bit = std::countr_zero(x);
        return Match::oneBit;
    }
    // Answers whether the run can be settled from what is already known: same as fault-free, or
    // off by one bit of the very item `it`, with that bit's number in `bit`. A difference
    // elsewhere is other.
    Match matchItem(std::uint64_t i, const CensusFacts::Item& it, int& bit) const {
        return it.flag ? matchFlag(fault[i], bit) : match(fault[i], it.store, it.index, bit);
    }
    Match matchEnd(const CensusFacts::Item& it, int& bit) const {
        return it.flag ? matchFlag(end, bit) : match(end, it.store, it.index, bit);
    }

    Match match(std::uint64_t i, StoreId store, std::uint32_t d, int& bit) const {
        return match(fault[i], store, d, bit);
    }
    // With `withFlag` a differing flag is other at once, since a flipped double plus a changed
    // flag is no single flip. At most one store has id == store, so oneBit can arise once at most;
    // the first other ends the loop.
    Match match(const StoreSnapshot& f, StoreId store, std::uint32_t d, int& bit, bool withFlag = true) const {
        if (withFlag && firstCallFlag != f.firstCallFlag) return Match::other;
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
    // Whole controllers here, because a restart must bring back everything the twin carries;
    // `fault` needs just the stores, as it serves for comparison alone.
    std::vector<single_copy::SingleCopyController> start;
    std::vector<single_copy::SingleCopyStores> fault;
    std::vector<StepOutputs> twinValues;
    single_copy::SingleCopyController twin;
    // Bound to the stores inside `twin`, so `twin` has to be declared before it, and a Single must
    // not be moved or copied while the target is in use.
    upsets::SingleCopyTarget target{twin.stores()};  // a restart assigns twin: the stores stay where they are

    single_copy::SingleCopyStores end;  // after the last step

    // As the block's; the single copy has no scrub.
    void restart(std::uint64_t s) { twin = start[s]; }
    // The step number and scrub interval are unused; they are there so that the replay templates
    // can call both kinds of checkpoints alike.
    void begin(const StepPorts& p, std::uint64_t, std::uint32_t) { twin.begin(p.value); }
    std::uint8_t finish(std::uint64_t i) {
        twin.runLaw();
        return compareOutputs(twinValues[i], outputsOf(twin)).kinds;
    }

    // The single copy has no flag: its items are doubles.
    void flipItem(const CensusFacts::Item& it, int bit) { flip(target.at(it.store, it.index), bit); }
    Match matchItem(std::uint64_t i, const CensusFacts::Item& it, int& bit) const {
        return match(fault[i], it.store, it.index, bit);
    }
    Match matchEnd(const CensusFacts::Item& it, int& bit) const { return match(end, it.store, it.index, bit); }

    Match match(std::uint64_t i, StoreId store, std::uint32_t d, int& bit) const {
        return match(fault[i], store, d, bit);
    }
    // As the block's match, without a flag. With a `store` id of storeCount no double is set
    // apart, and the answer is then same or other.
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

// The order of the implementations fixes the numbering of items and sampled runs, so changing it
// renumbers both. `scrubbedOnly` takes effect just when there is a scrub interval; otherwise the
// full list stays.
CensusFacts::CensusFacts(std::uint64_t steps, std::uint32_t scrubEvery, bool scrubbedOnly, bool flag)
    : steps_(steps), scrubEvery_(scrubEvery), flag_(flag) {
    implementations_.push_back(Implementation::tmr);
    if (scrubEvery_ > 0) implementations_.push_back(Implementation::tmrScrubbed);
    implementations_.push_back(Implementation::singleCopy);
    if (scrubbedOnly && scrubEvery_ > 0) implementations_ = {Implementation::tmrScrubbed};
}

upsets::UpsetSpace CensusFacts::space(Implementation i) const {
    return i == Implementation::singleCopy ? upsets::singleCopySpace() : upsets::blockSpace();
}

// Zero for the single copy and whenever the census was asked for without the flag. The other
// counts and the item numbering test this value, so they stay in agreement about whether the flag
// takes part.
std::uint32_t CensusFacts::flagBits(Implementation i) const {
    return flag_ && i != Implementation::singleCopy ? space(i).flagBits : 0;
}

std::uint64_t CensusFacts::bits(Implementation i) const { return 64 * space(i).totalDoubles() + flagBits(i); }

// The flag is one item, however many bits it has, and comes after the doubles. With 10 doubles and
// the flag, items 0 to 9 are doubles and item 10 is the flag.
std::uint64_t CensusFacts::itemsOf(Implementation i) const {
    return space(i).totalDoubles() + (flagBits(i) > 0 ? 1 : 0);
}

std::uint64_t CensusFacts::items() const {
    std::uint64_t n = 0;
    for (const Implementation i : implementations_) n += itemsOf(i);
    return n;
}

// Walks implementations and their stores in order, subtracting the size of each one passed. With
// stores of 3 and 4 doubles, n = 5 misses the first, becomes 2 and yields index 2 of the second.
CensusFacts::Item CensusFacts::item(std::uint64_t n) const {
    for (const Implementation i : implementations_) {
        const upsets::UpsetSpace sp = space(i);
        for (std::size_t s = 0; s < storeCount; ++s) {
            if (n < sp.doubles[s]) return Item{i, static_cast<StoreId>(s), static_cast<std::uint32_t>(n)};
            n -= sp.doubles[s];
        }
        // The decrement happens also when n is not 0, which steps over the flag's item on the way
        // to the next implementation. Without a flag the first test fails and n is left alone. The
        // store and index in a flag item are mere fillers.
        if (flagBits(i) > 0 && n-- == 0) return Item{i, StoreId::input, 0, true};
    }
    throw ToolError("upset --census: no item " + std::to_string(n));
}

CensusPlan::CensusPlan(std::vector<StepPorts> scenario, std::uint32_t scrubEvery, bool scrubbedOnly,
                       std::uint64_t firstFlip, bool flag)
    : scrubEvery_(scrubEvery),
      firstFlip_(firstFlip),
      steps_(std::make_shared<const std::vector<StepPorts>>(upsetSteps(std::move(scenario)))),
      facts_(steps_->size(), scrubEvery, scrubbedOnly, flag),
      block_(std::make_unique<Block>()),
      single_(std::make_unique<Single>()) {
    const std::vector<StepPorts>& steps = *steps_;
    const std::size_t n = steps.size();

    // The block's stores are shared by everything that steps the block, so the constructor puts
    // them back as it found them, at its end and before the throw below.
    const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
    Block& b = *block_;
    b.start.resize(n);
    b.fault.resize(n);
    b.twinValues.resize(n);
    restoreFreshLoad();
    // The reference outputs come from undivided steps. The second pass repeats the same run from a
    // fresh load, cut at each fault point, to take the snapshots.
    for (std::size_t i = 0; i < n; ++i) stepDirect(steps[i], b.twinValues[i]);
    restoreFreshLoad();
    StepOutputs out{};
    for (std::size_t i = 0; i < n; ++i) {
        // The order matters: `start` before the step touches anything, `fault` between its two
        // halves. The step is then finished so that the next snapshot continues the same run.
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
            // Double 0 of the input store is set apart here only because match wants one. Since
            // oneBit is refused as well as other, this demands that the whole state and the flag
            // be equal.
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
    // One pass is enough here, as the twin's outputs can be read after runLaw. The twin ends in
    // the state after the last step, and a replay must call restart before using it.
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
    // Restored last, after the study replays and their twin outcomes are made, so that whatever
    // these leave in the block's stores is undone too.
    restoreSnapshot(*saved);
}

CensusPlan::~CensusPlan() = default;


namespace {

// Every bit of double `it` flipped at every step from `firstFlip` on (last
// to first) on one implementation's checkpoints `g` (the block's or the
// single copy's).
template <typename Checkpoints>
CensusDouble replayFlips(Checkpoints& g, const std::vector<StepPorts>& steps, const CensusPlan::Item& it,
                         std::uint32_t scrub, std::uint64_t firstFlip) {
    const std::uint64_t count = steps.size();
    // memo[b * count + s]: the kinds of wrong output of the run that flips
    // bit b at step s (none: it does not fail).
    std::vector<std::uint8_t> memo(64 * count, 0);
    // latentMemo[b * count + s]: that run does not fail and ends wrong.
    std::vector<std::uint8_t> latentMemo(64 * count, 0);
    CensusDouble result;

    const int bits = it.flag ? 32 : 64;
    // Going from the last step to the first makes every later flip known already. A run that at
    // step i differs from the fault-free one by a single bit of this item is in exactly the state
    // of a flip made there, so its result is looked up instead of replayed. With count 5 and
    // firstFlip 2 the steps are 4, 3, 2; if firstFlip is count or more, none.
    for (std::uint64_t s = count; s-- > firstFlip;) {
        for (int bit = 0; bit < bits; ++bit) {
            bool ended = false;  // at a fault point that tells the rest
            bool latent = false;
            g.restart(s);
            // The flip has to come after begin: the memo describes states at the fault point,
            // after a due scrub and before the law.
            g.begin(steps[s], s, scrub);
            g.flipItem(it, bit);
            std::uint8_t kinds = g.finish(s);
            // A zero-sign difference alone does not stop the run, since a later step may still
            // bring another kind and change how it is classed. Another kind settles it, and the
            // run stops.
            for (std::uint64_t i = s + 1; i < count && (kinds & ~zeroSignOnlyKinds) == 0; ++i) {
                g.begin(steps[i], i, scrub);
                int other = 0;
                const Match m = g.matchItem(i, it, other);
                // From a fault-free state the remaining steps give fault-free outputs, so `kinds`
                // is complete and nothing is left latent.
                if (m == Match::same) {
                    ended = true;
                    break;
                }
                if (m == Match::oneBit) {
                    // The kinds seen so far are kept and those of the known run are added. If this
                    // run had a zero-sign difference and the known one a real difference, the flip
                    // counts as failing but not as zero-sign only.
                    kinds |= memo[static_cast<std::size_t>(other) * count + i];
                    latent = latentMemo[static_cast<std::size_t>(other) * count + i] != 0;
                    ended = true;
                    break;
                }
                kinds |= g.finish(i);
            }
            int other = 0;
            // Only a run that went through to the last step without joining a known one is
            // compared with the end state. One stopped by a wrong output has kinds != 0 and is not
            // at the end.
            if (!ended && kinds == 0) latent = g.matchEnd(it, other) != Match::same;
            memo[static_cast<std::size_t>(bit) * count + s] = kinds;
            // The looked-up run may be latent while this one already had a wrong output before
            // joining it. Latent means no wrong output at all, so such a run is not counted.
            latent = latent && kinds == 0;
            latentMemo[static_cast<std::size_t>(bit) * count + s] = latent ? 1 : 0;
            if (latent) ++result.latent[static_cast<std::size_t>(bit)];
            // Each flip adds at most one here, and the zero-sign count below is a part of this
            // one, not an addition to it. A bit's count is therefore at most count - firstFlip.
            if (kinds != 0) ++result.failing[static_cast<std::size_t>(bit)];
            if (kinds == zeroSignOnlyKinds) ++result.zeroSignOnly[static_cast<std::size_t>(bit)];
        }
    }
    return result;
}

// One run with the upsets `upsets` on the checkpoints `g`: from the step of
// the first upset, skipping ahead wherever the state at a fault point
// without upsets is the fault-free one; ended at the first wrong output.
template <typename Checkpoints>
bool replayUpsets(Checkpoints& g, const std::vector<StepPorts>& steps, const KUpsets& upsets,
                  std::uint32_t scrub, upsets::UpsetLanding& landing) {
    const std::uint64_t count = steps.size();
    // An id equal to no store makes match compare everything, so its answer is same or other and
    // `bit` stays unused.
    constexpr auto none = static_cast<StoreId>(storeCount);  // no double set apart
    int bit = 0;
    landing.reset();
    // Steps before the first upset are fault-free and are skipped through the checkpoint. Without
    // upsets nextStep gives UINT64_MAX, the loop is not entered and the run does not fail.
    std::uint64_t s = upsets.nextStep(0);
    if (s < count) g.restart(s);
    while (s < count) {
        g.begin(steps[s], s, scrub);
        // Jumping needs both conditions: an upset due in this step must still land, and a state
        // that differs could fail later. As this step has no upset, nextStep(s) is greater than s,
        // so the loop moves on.
        if (upsets.count(s) + upsets.flagCount(s) == 0 && g.match(s, none, 0, bit) == Match::same) {
            s = upsets.nextStep(s);
            if (s < count) g.restart(s);
            continue;
        }
        landing.land(upsets, s, g.target, nullptr);
        // Any kind of difference is a failure here, zero sign included, which agrees with how
        // replayFlips counts `failing`.
        if (g.finish(s) != 0) return true;
        ++s;
    }
    return false;
}

}  // namespace

CensusDouble CensusPlan::run(std::uint64_t n) {
    const Item it = item(n);
    if (it.implementation == Implementation::singleCopy) return replayFlips(*single_, *steps_, it, 0, firstFlip_);
    // Plain and scrubbed block share one set of checkpoints and differ just in the interval handed
    // to the replay.
    const std::uint32_t scrub = it.implementation == Implementation::tmrScrubbed ? scrubEvery_ : 0;
    return replayFlips(*block_, *steps_, it, scrub, firstFlip_);
}

bool CensusPlan::failsWith(Implementation i, const upsets::UpsetSchedule& upsets) {
    const bool single = i == Implementation::singleCopy;
    const std::uint32_t scrub = i == Implementation::tmrScrubbed ? scrubEvery_ : 0;
    // A schedule is run through the prepared study replay and judged against its twin outcome,
    // whereas the KUpsets overload below works on the checkpoints and can skip fault-free
    // stretches.
    return runUnderUpsets(single ? *singleStudy_ : *blockStudy_, upsets, scrub,
                          single ? singleTwin_ : blockTwin_, landing_)
        .failed;
}

bool CensusPlan::failsWith(Implementation i, const KUpsets& upsets) {
    if (i == Implementation::singleCopy) return replayUpsets(*single_, *steps_, upsets, 0, landing_);
    const std::uint32_t scrub = i == Implementation::tmrScrubbed ? scrubEvery_ : 0;
    return replayUpsets(*block_, *steps_, upsets, scrub, landing_);
}

CensusResult runCensus(CensusPlan& plan, unsigned jobs) { return runCensus(plan, jobs, {0, plan.items()}); }

CensusResult runCensus(CensusPlan& plan, unsigned jobs, ItemRange range) {
    const std::size_t impls = plan.implementations().size();
    CensusResult result;
    result.doubles.resize(impls);
    // Running offsets that turn an item number into a place in `doubles`. With 10, 10 and 4 items,
    // `first` is 0, 10, 20, 24, and item 12 is entry 2 of implementation 1.
    std::vector<std::uint64_t> first(impls + 1, 0);  // the first item of each implementation
    for (std::size_t k = 0; k < impls; ++k) {
        const std::uint64_t n = plan.facts().itemsOf(plan.implementations()[k]);
        // Sized for the whole census even if `range` covers a part. Items outside it keep their
        // default entries, so an item has the same place in every partial result.
        result.doubles[k].resize(n);
        first[k + 1] = first[k] + n;
    }
    Progress progress("doubles", range.size());
    // `take` moves this forward and never back, so results must arrive in ascending order. A range
    // that begins inside a later implementation is reached by the loop in `take`, which needs the
    // range to lie within plan.items().
    std::size_t impl = 0;
    auto take = [&](std::uint64_t n, const CensusDouble& d) {
        const std::uint64_t item = range.begin + n;
        while (item >= first[impl + 1]) ++impl;
        result.doubles[impl][item - first[impl]] = d;
        progress.updateNow(n + 1);
    };
    auto work = [&](std::uint64_t n) { return plan.run(range.begin + n); };
    forEachItemInOrder<CensusDouble>(jobs, range.size(), work, take, "upset", "double");
    sumCensus(result);
    return result;
}

void sumCensus(CensusResult& result) {
    // The totals are reset before adding, so this may be called again after `doubles` has changed.
    // The flag's entries have counts in bits 0 to 31 alone, and the rest add zero.
    const std::size_t impls = result.doubles.size();
    result.failing.assign(impls, 0);
    result.zeroSignOnly.assign(impls, 0);
    result.latent.assign(impls, 0);
    for (std::size_t k = 0; k < impls; ++k) {
        for (const CensusDouble& d : result.doubles[k]) {
            for (std::size_t b = 0; b < 64; ++b) {
                result.failing[k] += d.failing[b];
                result.zeroSignOnly[k] += d.zeroSignOnly[b];
                result.latent[k] += d.latent[b];
            }
        }
    }
}

// The columns must stay in the order in which forEachCensusRow joins its fields. The latent counts
// are not among them.
std::string censusReportHeader() {
    return "implementation,store,element,copy,bit,steps,failing,failing_zero_sign_only";
}

void forEachCensusRow(const CensusPlan& plan, const CensusResult& result,
                      const std::function<void(const std::string&)>& put) {
    forEachCensusRow(plan.facts(), result, put);
}

void forEachCensusRow(const CensusFacts& plan, const CensusResult& result,
                      const std::function<void(const std::string&)>& put) {
    // Made just so that a target exists that can name the single copy's elements; nothing is run
    // on them.
    single_copy::SingleCopyStores stores;
    const upsets::SingleCopyTarget single(stores);
    const upsets::BlockTarget block;
    const std::string steps = std::to_string(plan.steps());
    // Counts on across implementations, in step with plan.item, while `d` restarts for each. The
    // two agree only if result.doubles has the sizes that these facts give.
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < plan.implementations().size(); ++k) {
        const Implementation impl = plan.implementations()[k];
        const upsets::UpsetTarget& target =
            impl == Implementation::singleCopy ? static_cast<const upsets::UpsetTarget&>(single) : block;
        for (std::size_t d = 0; d < result.doubles[k].size(); ++d, ++n) {
            const CensusFacts::Item it = plan.item(n);
            std::string head = std::string(implementationName(impl)) + ",";
            if (it.flag) {
                // As a fault script names it: one value, copy 1.
                head += "flag," + std::string(simulation::firstCallFlagName) + ",1";
            } else {
                // Filled in by element() counting from 0 and printed from 1. A double that belongs
                // to no named element is written as # and its index, with - for the copy.
                int copy = 0;
                const ElementInfo* e = target.element(it.store, it.index, copy);
                head += std::string(storeKey(it.store)) + ",";
                head += e != nullptr ? std::string(e->name) + "," + std::to_string(copy + 1)
                                     : "#" + std::to_string(it.index) + ",-";
            }
            const CensusDouble& c = result.doubles[k][d];
            for (std::size_t b = 0; b < (it.flag ? 32u : 64u); ++b) {
                put(head + "," + std::to_string(b) + "," + steps + "," + std::to_string(c.failing[b]) +
                    "," + std::to_string(c.zeroSignOnly[b]));
            }
        }
    }
}

KUpsets::KUpsets(const upsets::UpsetSpace& space, std::uint64_t steps, std::uint32_t k,
                 std::uint64_t seed, Implementation i, std::uint64_t run, std::uint32_t flagBits) {
    // The scrubbed block takes the block's upsets, as in the study.
    const std::uint64_t family = i == Implementation::singleCopy ? 1 : 0;
    // The upsets depend on nothing but the seed, k, family and run number. A run can thus be
    // repeated alone, in any order or on any number of jobs, with the same result.
    const std::uint64_t key = mix64(mix64(mix64(mix64(seed) ^ k) ^ family) ^ run);
    const std::uint64_t doubleBits = 64 * space.totalDoubles();
    const std::uint64_t bits = doubleBits + flagBits;
    // A cell is one bit in one step. The product must fit 64 bits, or the draws would cover the
    // wrong range.
    const std::uint64_t cells = bits * steps;
    // Draws are independent, so the same cell can come up twice; both are kept, and placed_ has k
    // entries in every case.
    for (std::uint32_t j = 0; j < k; ++j) {
        // Scaling u by cells / 2^64 gives a value below `cells` without a modulo: with 1000 cells,
        // u = 2^63 gives cell 500.
        const std::uint64_t u = mix64(key + j);
        // Uniform over the cells: the high half of u x cells.
        const auto cell = static_cast<std::uint64_t>(
            (static_cast<unsigned __int128>(u) * cells) >> 64);
        // With 10 doubles and a 32-bit flag, `bits` is 672. Cell 1400 is step 2, bit 56, which is
        // bit 56 of double 0. Cell 1340 is step 1, bit 668, and as 668 is past the 640 double
        // bits, it is bit 28 of the flag.
        const std::uint64_t step = cell / bits;
        std::uint64_t bit = cell % bits;
        if (bit >= doubleBits) {
            placed_.push_back(Placed{step, upsets::Upset{StoreId::input, 0,
                                                         static_cast<std::uint8_t>(bit - doubleBits), 1, false, true}});
            continue;
        }
        // `bit` is below 64 x totalDoubles here, so d falls within some store and the loop that
        // subtracts store sizes stops before running off the array.
        std::uint64_t d = bit / 64;
        std::size_t s = 0;
        while (d >= space.doubles[s]) d -= space.doubles[s++];
        placed_.push_back(Placed{step,
                                 upsets::Upset{static_cast<StoreId>(s), static_cast<std::uint32_t>(d),
                                               static_cast<std::uint8_t>(bit % 64), 1, false}});
    }
    // nextStep relies on this order. Being stable, the sort keeps upsets of one step in the order
    // drawn, so index j means the same upset each time.
    std::stable_sort(placed_.begin(), placed_.end(),
                     [](const Placed& a, const Placed& b) { return a.step < b.step; });
}

std::uint32_t KUpsets::count(std::uint64_t step) const {
    std::uint32_t n = 0;
    // Flag upsets are left out here and counted by flagCount. Whoever asks if a step is free of
    // upsets has to add the two, as replayUpsets does.
    for (const Placed& p : placed_) n += p.step == step && !p.upset.flag ? 1 : 0;
    return n;
}

std::uint32_t KUpsets::flagCount(std::uint64_t step) const {
    std::uint32_t n = 0;
    for (const Placed& p : placed_) n += p.step == step && p.upset.flag ? 1 : 0;
    return n;
}

upsets::Upset KUpsets::flagUpset(std::uint64_t step, std::uint32_t j) const {
    for (const Placed& p : placed_) {
        // j is decremented only for entries that pass the first two tests, so it counts flag
        // upsets of this step and not all entries.
        if (p.step == step && p.upset.flag && j-- == 0) return p.upset;
    }
    throw ToolError("upset: no flag upset " + std::to_string(j) + " in step " + std::to_string(step));
}

std::uint64_t KUpsets::nextStep(std::uint64_t step) const {
    // As the entries are sorted by step, the first one not before `step` is the nearest. The
    // largest value stands for none and lies beyond any step count, which ends the caller's loop.
    for (const Placed& p : placed_) {
        if (p.step >= step) return p.step;
    }
    return UINT64_MAX;
}

upsets::Upset KUpsets::upset(std::uint64_t step, std::uint32_t j) const {
    for (const Placed& p : placed_) {
        if (p.step == step && !p.upset.flag && j-- == 0) return p.upset;
    }
    throw ToolError("upset: no upset " + std::to_string(j) + " in step " + std::to_string(step));
}

KSampling sampleKUpsets(CensusPlan& plan, std::vector<std::uint32_t> ks, std::uint64_t runs,
                        std::uint64_t seed, unsigned jobs) {
    // The sampled runs are numbered with the implementation outermost, then k, then the run.
    const std::uint64_t items = plan.implementations().size() * ks.size() * runs;
    return sampleKUpsets(plan, std::move(ks), runs, seed, jobs, {0, items});
}

KSampling sampleKUpsets(CensusPlan& plan, std::vector<std::uint32_t> ks, std::uint64_t runs,
                        std::uint64_t seed, unsigned jobs, ItemRange range) {
    KSampling out;
    out.ks = std::move(ks);
    out.runs = runs;
    out.seed = seed;
    const std::vector<Implementation>& impls = plan.implementations();
    out.failed.assign(impls.size(), std::vector<std::uint64_t>(out.ks.size(), 0));
    const std::uint64_t perImpl = out.ks.size() * runs;
    // Returns before any division below. With no ks or no runs perImpl is 0 and the only valid
    // range is empty.
    if (range.size() == 0) return out;
    auto work = [&](std::uint64_t n) -> std::uint8_t {
        const std::uint64_t item = range.begin + n;
        // With ks {2, 3} and 100 runs, perImpl is 200. Item 350 is then implementation 1, and the
        // remainder 150 gives ks[1] = 3 and run 50.
        const Implementation i = impls[item / perImpl];
        const std::uint32_t k = out.ks[(item % perImpl) / runs];
        // The run number comes from the item's global number, not from n, so a partial range draws
        // the same upsets as a full sampling would for those items.
        const KUpsets upsets(plan.space(i), plan.steps(), k, seed, i, item % runs, plan.facts().flagBits(i));
        return plan.failsWith(i, upsets) ? 1 : 0;
    };
    Progress progress("runs", range.size());
    auto take = [&](std::uint64_t n, std::uint8_t failed) {
        const std::uint64_t item = range.begin + n;
        out.failed[item / perImpl][(item % perImpl) / runs] += failed;
        progress.update(n + 1);
    };
    forEachItemInOrder<std::uint8_t>(jobs, range.size(), work, take, "upset", "run");
    return out;
}

std::vector<std::uint32_t> scrubCandidates(std::uint64_t steps, std::uint32_t given) {
    std::vector<std::uint32_t> out;
    // Builds the series 1, 2, 5, 10, 20, 50 up to `steps` and sorts the given interval in. For
    // steps = 30 and given = 7 the result is 1, 2, 5, 7, 10, 20. A given interval above `steps` is
    // still included, and 0 adds nothing.
    for (std::uint64_t p = 1; p <= steps; p *= 10) {
        for (std::uint64_t m : {1u, 2u, 5u}) {
            if (m * p <= steps) out.push_back(static_cast<std::uint32_t>(m * p));
        }
    }
    if (given > 0 && std::find(out.begin(), out.end(), given) == out.end()) out.push_back(given);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<CensusSegment> censusSegments(std::uint64_t steps, std::uint32_t scrubEvery, std::size_t ks,
                                          std::uint64_t runs, bool scrubSearch, bool flag) {
    std::vector<CensusSegment> segments;
    const auto add = [&](std::uint32_t every, bool scrubbedOnly) {
        CensusSegment s{CensusFacts(steps, every, scrubbedOnly, flag)};
        // Segments lie end to end in one numbering, each with its doubles first and its sampled
        // runs after them. One pair of begin and end can thus cut the whole work into parts.
        s.begin = segments.empty() ? 0 : segments.back().end();
        s.doubles = s.facts.items();
        s.runs = s.facts.implementations().size() * ks * runs;
        segments.push_back(std::move(s));
    };
    // The first segment holds all implementations at the scenario's own interval. The search
    // segments hold the scrubbed block alone, as the others do not depend on the interval.
    add(scrubEvery, false);
    if (scrubSearch) {
        for (const std::uint32_t every : scrubCandidates(steps, scrubEvery)) add(every, true);
    }
    return segments;
}

void forEachCensusPartRow(const std::vector<CensusSegment>& segments, std::size_t ks, std::uint64_t runs,
                          ItemRange range,
                          const std::function<void(std::size_t, bool, std::uint64_t, std::uint64_t)>& take) {
    for (std::size_t g = 0; g < segments.size(); ++g) {
        const CensusSegment& segment = segments[g];
        const std::uint64_t doublesEnd = segment.begin + segment.doubles;
        // Cuts the range to this segment's doubles. If they do not overlap, the start is not below
        // the end and nothing is taken.
        for (std::uint64_t i = std::max(range.begin, segment.begin); i < std::min(range.end, doublesEnd); ++i) {
            take(g, true, i - segment.begin, 0);
        }
        // Number of pairs of implementation and k, each covering `runs` consecutive items; the
        // test for 0 avoids the division.
        const std::uint64_t cells = runs == 0 ? 0 : segment.runs / runs;
        for (std::uint64_t c = 0; c < cells && ks > 0; ++c) {
            const std::uint64_t begin = doublesEnd + c * runs;
            const std::uint64_t from = std::max(range.begin, begin);
            const std::uint64_t to = std::min(range.end, begin + runs);
            // The comparison also guards the unsigned difference against wrapping. With doublesEnd
            // 200, 100 runs and a range from 250 to 320, cell 0 gets 50 runs and cell 1 gets 20.
            if (to > from) take(g, false, c, to - from);
        }
    }
}

// Gives the implementation's index and the place within its `doubles`, the same split that
// runCensus makes with its offsets. A flag item counts like a double.
std::pair<std::size_t, std::size_t> censusDoubleAt(const CensusFacts& facts, std::uint64_t item) {
    for (std::size_t k = 0; k < facts.implementations().size(); ++k) {
        const std::uint64_t n = facts.itemsOf(facts.implementations()[k]);
        if (item < n) return {k, static_cast<std::size_t>(item)};
        item -= n;
    }
    throw ToolError("upset --census: no double " + std::to_string(item));
}

CensusRunner::CensusRunner(std::vector<StepPorts> scenario, std::uint32_t scrubEvery, std::vector<std::uint32_t> ks,
                           std::uint64_t runs, std::uint64_t seed, bool scrubSearch, bool flag)
    : scenario_(std::move(scenario)),
      ks_(std::move(ks)),
      runs_(runs),
      seed_(seed),
      flag_(flag),
      segments_(censusSegments(scenario_.size(), scrubEvery, ks_.size(), runs_, scrubSearch, flag)) {
    // The entries start out null and are filled by plan(g) when first needed, since a plan holds
    // snapshots for every step of the scenario.
    plans_.resize(segments_.size());
    // The scenario's own, at once: it refuses a scrub that changes the fault-free run.
    plans_[0] = std::make_unique<CensusPlan>(scenario_, scrubEvery, false, 0, flag_);
}

CensusRunner::~CensusRunner() = default;

CensusOutcome emptyCensusOutcome(const std::vector<CensusSegment>& segments, const std::vector<std::uint32_t>& ks,
                                 std::uint64_t runs, std::uint64_t seed) {
    CensusOutcome out;
    // Gives each segment its full shape with zero counts, so that results of different parts have
    // equal sizes and a segment outside the range still has an entry.
    for (const CensusSegment& segment : segments) {
        CensusResult census;
        for (const Implementation i : segment.facts.implementations()) {
            census.doubles.emplace_back(segment.facts.itemsOf(i));
        }
        sumCensus(census);
        out.census.push_back(std::move(census));
        KSampling sampled;
        sampled.ks = ks;
        sampled.runs = runs;
        sampled.seed = seed;
        sampled.failed.assign(segment.facts.implementations().size(), std::vector<std::uint64_t>(ks.size(), 0));
        out.sampled.push_back(std::move(sampled));
    }
    return out;
}

const CensusPlan& CensusRunner::plan(std::size_t g) {
    // Segments after the first are built with scrubbedOnly, as censusSegments made their facts.
    // Were the two to differ, item numbers would point at other doubles.
    if (!plans_[g]) plans_[g] = std::make_unique<CensusPlan>(scenario_, segments_[g].facts.scrubEvery(), g > 0, 0, flag_);
    return *plans_[g];
}

CensusOutcome CensusRunner::run(ItemRange range, unsigned jobs) {
    CensusOutcome out = emptyCensusOutcome(segments_, ks_, runs_, seed_);
    for (std::size_t g = 0; g < segments_.size(); ++g) {
        const CensusSegment& segment = segments_[g];
        // Clamps the range to a section and shifts it to count from the section's start. Range 150
        // to 400 on section 100 to 300 becomes 50 to 200; if they do not meet, both ends clamp to
        // the same point and the result is empty.
        const auto within = [&](std::uint64_t begin, std::uint64_t end) {
            return ItemRange{std::clamp(range.begin, begin, end) - begin, std::clamp(range.end, begin, end) - begin};
        };
        const ItemRange doubles = within(segment.begin, segment.begin + segment.doubles);
        const ItemRange runs = within(segment.begin + segment.doubles, segment.end());
        // Skipped before plan(g), so that no checkpoints are made for a segment without work here.
        if (doubles.size() + runs.size() == 0) continue;
        plan(g);
        if (doubles.size() > 0) out.census[g] = runCensus(*plans_[g], jobs, doubles);
        if (runs.size() > 0) out.sampled[g] = sampleKUpsets(*plans_[g], ks_, runs_, seed_, jobs, runs);
    }
    return out;
}

Extrapolation extrapolate(double lambda, std::uint64_t bits, std::uint64_t steps,
                          std::uint64_t censusFailing, const std::vector<std::uint32_t>& ks,
                          const std::vector<std::uint64_t>& failed, std::uint64_t runs) {
    Extrapolation x;
    const std::uint64_t cells = bits * steps;
    // The expected number of upsets in a run, with `lambda` the rate per bit and step. Written as
    // a negation, the next test also turns away a NaN.
    x.mean = lambda * static_cast<double>(cells);
    if (!(x.mean > 0.0)) return x;
    const boost::math::poisson_distribution<> upsets(x.mean);
    // P(exactly one upset) times the share of cells whose flip fails. With mean 0.01 and 200
    // failing cells of 1000 this is about 0.0099 x 0.2 = 0.00198. The census tries the cells
    // instead of sampling them, so low and high start at the same value.
    const double one = boost::math::pdf(upsets, 1.0) *
                       (static_cast<double>(censusFailing) / static_cast<double>(cells));
    x.estimate = one;
    x.low = one;
    x.high = one;
    // Bonferroni: m intervals that each miss with at most 5 %/m.
    addSampledUpsets(x, ks, failed, runs, ks.empty() ? 0.025 : 0.025 / static_cast<double>(ks.size()));
    return x;
}

void addSampledUpsets(Extrapolation& x, const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed,
                      std::uint64_t runs, double tailEach) {
    const boost::math::poisson_distribution<> upsets(x.mean);
    // Starts at 1 because the census term already covers one upset. Without any ks the loop below
    // does nothing, and everything above one upset goes into the tail.
    std::uint32_t largest = 1;
    for (const std::uint32_t k : ks) largest = std::max(largest, k);
    for (std::uint32_t k = 2; k <= largest; ++k) {
        const double weight = boost::math::pdf(upsets, static_cast<double>(k));
        const auto at = std::find(ks.begin(), ks.end(), k);
        if (at == ks.end()) {
            // A number of upsets that was not sampled could fail always or never. Its whole
            // probability is added to the high bound, while the estimate and the low bound get
            // nothing. With ks {2, 4} this happens for k = 3.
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
    // Runs with more upsets than sampled are taken as all failing in the high bound. The bounds
    // are added term by term, so the sum could pass 1 and is capped.
    x.high = std::min(1.0, x.high + x.tail);
}

double rateForTarget(double target, std::uint64_t bits, std::uint64_t steps, std::uint64_t censusFailing,
                     const std::vector<std::uint32_t>& ks, const std::vector<std::uint64_t>& failed,
                     std::uint64_t runs) {
    // The search runs on the decimal logarithm of the rate and judges by the high bound, not the
    // estimate. It takes for granted that this bound grows with the rate.
    const auto high = [&](double logRate) {
        return extrapolate(std::pow(10.0, logRate), bits, steps, censusFailing, ks, failed, runs).high;
    };
    if (high(0.0) <= target) return 1.0;
    double below = -30.0;
    double above = 0.0;
    // Even the smallest rate tried, 1e-30, misses the target, so 0 is returned. Past this point
    // high(below) <= target < high(above) holds, and each halving keeps it.
    if (high(below) > target) return 0.0;
    // 60 halvings of 30 decades: to a part in 1e-16 of a decade.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (below + above);
        (high(mid) <= target ? below : above) = mid;
    }
    // `below` is the end of the interval that was found to meet the target, so the result errs
    // towards the lower rate.
    return std::pow(10.0, below);
}

}  // namespace vesperlanthorn::studies

// The upset study's engine: one run under upsets, the plan that holds the
// two simulations, and every (rate, run) over the worker pool.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/snapshot.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "processes/progress.h"
#include "processes/workers.h"
#include "studies/upset.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::formatDouble;
using processes::Progress;
using processes::forEachItemInOrder;
using simulation::DiffKind;
using simulation::OutputDifference;
using simulation::StepPorts;
using simulation::diffKindCount;

namespace {

// What a run does at each fault point: the scrub when it is due, then the
// step's upsets.
class UpsetFaultPoint final : public UpsetSimulation::FaultPoint {
public:
    // Keeps references, so the source, the landing and the region's flags must outlive the fault
    // point. A null record means that nothing is recorded, and an empty region means that no upset
    // counts as inside.
    UpsetFaultPoint(const upsets::UpsetSchedule& source, std::uint32_t scrubEvery,
                    upsets::UpsetLanding& landing, upsets::LandingRecord* record,
                    std::span<const std::uint8_t> region)
        : source_(source), scrubEvery_(scrubEvery), landing_(landing), record_(record), region_(region) {}

    // The scrub comes before the step's own upsets, so what lands at a step stays until a later
    // scrub at the earliest. With scrubEvery 4 the scrubs fall at steps 0, 4, 8 and so on; 0 turns
    // scrubbing off.
    void at(upsets::UpsetTarget& target) override {
        if (scrubEvery_ > 0 && step % scrubEvery_ == 0) target.scrub(step, record_);
        // landed() runs on over the whole run, so the difference around land() is what this step
        // alone added.
        const std::uint64_t before = landing_.landed();
        landing_.land(source_, step, target, record_);
        // The size test also covers a simulation without a region, whose span is empty.
        if (step < region_.size() && region_[step] != 0) inside += landing_.landed() - before;
    }
    void afterLaw(upsets::UpsetTarget& target) override { landing_.restick(target); }

    // The simulation passes only the target, so stepRun sets the step here before each
    // simulation.step. A stale value would draw another step's upsets.
    std::uint64_t step = 0;
    std::uint64_t inside = 0;  // upsets landed at steps inside the region

private:
    const upsets::UpsetSchedule& source_;
    std::uint32_t scrubEvery_;
    upsets::UpsetLanding& landing_;
    upsets::LandingRecord* record_;
    std::span<const std::uint8_t> region_;
};

// One whole run from a restart: each step is flown with the fault point, then judged at once.
// Wrong output is the provisional verdict, and the simulation's judgeRun has the last word.
UpsetRunOutcome stepRun(UpsetSimulation& simulation, const upsets::UpsetSchedule& source,
                        std::uint32_t scrubEvery, upsets::UpsetLanding& landing,
                        upsets::LandingRecord* record) {
    UpsetFaultPoint faultPoint(source, scrubEvery, landing, record, simulation.regionSteps());
    // The landing is reused from run to run. Without the reset, the counts of the run before would
    // be added to this one's.
    landing.reset();
    simulation.restart();
    UpsetRunOutcome o;
    const std::uint64_t n = simulation.steps();
    std::uint64_t i = 0;
    // steps() is only an upper bound in closed loop, where it is the mission's maximum, so
    // finished() can end the run earlier.
    for (; i < n && !simulation.finished(); ++i) {
        faultPoint.step = i;
        simulation.step(i, faultPoint);
        // Must follow its own step directly: the closed loop keeps only the latest judgement and
        // ignores the index.
        const OutputDifference j = simulation.judge(i);
        if (j.any()) {
            // Set once, by the first wrong step: outputs wrong at steps 40 and 41 leave 40 here.
            if (!o.wrongOutput()) o.firstWrongStep = static_cast<std::int64_t>(i);
            o.wrong |= j;
            o.wrongValues += j.count();
        }
        // Overwritten at every step, so after the loop it tells whether the last step flown was
        // still wrong.
        o.wrongAtEnd = j.any();
    }
    // Here i is the number of steps flown, which is less than n when the simulation finished
    // early.
    o.steps = i;
    o.upsets = landing.landed();
    o.upsetsInside = faultPoint.inside;
    o.corruption = simulation.corruption();
    // These defaults must be set before judgeRun, which may replace them. In closed loop a run
    // with a wrong output at step 40 that still meets its mission ends with failed false and
    // failureStep -1.
    o.failed = o.wrongOutput();
    o.failureStep = o.firstWrongStep;
    simulation.judgeRun(o);
    return o;
}

// A kit law, checked before anything is flown; none for the block.
std::optional<flight::Controller> lawOfPlan(const flight::Controller& law, const upsets::UpsetModel& model) {
    // The empty result is what makes the plan's constructor choose the block and its single copy
    // instead of a law's triple and single forms.
    if (law.isBlock()) return std::nullopt;
    if (model.stuckAfterLaw) {
        // The law's step votes its outputs within it: there is no point
        // between the law and the vote to force a bit at.
        throw ToolError("--stuck-after-law: the law " + law.name() + " votes its outputs within its step, so no "
                        "bit can be forced between the law and the vote; its stuck bits are forced at every "
                        "fault point");
    }
    return law;
}

}  // namespace

// The twin must be the fault-free outcome of this same simulation. When it is returned unflown,
// the simulation, the landing and the record are left untouched, so read the counts from the
// outcome and not from the landing.
UpsetRunOutcome runUnderUpsets(UpsetSimulation& simulation, const upsets::UpsetSchedule& upsets,
                               std::uint32_t scrubEvery, const UpsetRunOutcome& twin,
                               upsets::UpsetLanding& landing, upsets::LandingRecord* record) {
    // Upsets after the fault-free run's last step cannot land: a run that
    // met none before it is that run.
    bool any = false;
    // Flag upsets are counted apart, so both counts are needed to call a step empty. With a twin
    // of 1600 steps, a first upset at step 1600 still returns the twin.
    for (std::uint64_t i = 0; i < twin.steps && !any; ++i) any = upsets.count(i) > 0 || upsets.flagCount(i) > 0;
    if (!any) return twin;
    return stepRun(simulation, upsets, scrubEvery, landing, record);
}

// Flies with rate 0, no scrub and no record. It does not put the process's stores back; a caller
// that needs them must save them, as runTwins does.
UpsetRunOutcome twinOutcome(UpsetSimulation& simulation) {
    const upsets::UpsetSource none(upsets::UpsetModel{}, simulation.space(), 0.0, 0);
    upsets::UpsetLanding landing;
    return stepRun(simulation, none, 0, landing, nullptr);
}

std::string_view implementationName(Implementation i) {
    switch (i) {
        case Implementation::tmr: return "tmr";
        case Implementation::tmrScrubbed: return "tmr-scrubbed";
        case Implementation::singleCopy: return "single-copy";
    }
    return "?";
}

// Files a run under one class, testing the kinds in a fixed order of precedence: a run with both a
// pi flip and a zero-sign difference is a piFlip. The last line is reached only when none of the
// three kinds before it occurred.
OutputClass outputClass(const OutputDifference& wrong) {
    if (!wrong.any()) return OutputClass::right;
    if (wrong.has(DiffKind::other)) return OutputClass::other;
    if (wrong.has(DiffKind::signFlip)) return OutputClass::signFlip;
    if (wrong.has(DiffKind::piFlip)) return OutputClass::piFlip;
    return OutputClass::onlyZeroSign;
}

// Adds one run. Each run goes into exactly one class, so classRuns sums to runs, while kindRuns
// counts a run under each kind it showed and may sum to more than wrongOutputRuns.
void UpsetTotals::add(std::uint64_t run, const UpsetRunOutcome& o) {
    ++runs;
    upsets += o.upsets;
    upsetsInside += o.upsetsInside;
    runsWithUpsets += o.upsets > 0 ? 1 : 0;
    if (o.wrongOutput()) {
        ++wrongOutputRuns;
        for (std::size_t k = 0; k < diffKindCount; ++k) {
            kindRuns[k] += o.wrong.has(static_cast<DiffKind>(k)) ? 1 : 0;
        }
        firstWrongStepSum += static_cast<std::uint64_t>(o.firstWrongStep);
    }
    const OutputClass c = outputClass(o.wrong);
    ++classRuns[static_cast<std::size_t>(c)];
    if (o.failed) {
        ++failed;
        // Failed runs whose only wrong values were zero signs are left out here but stay in
        // failed.
        failedNonzeroSign += c == OutputClass::onlyZeroSign ? 0 : 1;
        failureStepSum += static_cast<std::uint64_t>(o.failureStep);
        // A failed run is credited only with the steps before its failure: one that fails at step
        // 1100 of 1600 adds 1100, while one that does not fail adds all the steps it flew.
        workSteps += static_cast<std::uint64_t>(o.failureStep);
        // Keeps the first failed runs in the order they are added; once the array is full, later
        // ones are still counted but not listed.
        if (exampleCount < exampleCapacity) examples[exampleCount++] = run;
    } else {
        workSteps += o.steps;
    }
    for (std::size_t k = 0; k < missionFailureKinds; ++k) {
        // Bit k of the mask feeds counter k, so a mask of binary 101 raises counters 0 and 2.
        missionFailureRuns[k] += (o.missionFailures >> k) & 1u;
    }
    wrongAtEnd += o.wrongAtEnd ? 1 : 0;
    corruptedRuns += o.corruption.total() > 0 ? 1 : 0;
    for (std::size_t s = 0; s < storeCount; ++s) corruptCopies[s] += o.corruption.copies[s];
    unnamedCorrupt += o.corruption.unnamed;
}

// The argument must hold later runs than these totals, or the examples lose their run order. The
// field steps is a run's length, not a sum, and is left alone.
void UpsetTotals::merge(const UpsetTotals& later) {
    runs += later.runs;
    upsets += later.upsets;
    upsetsInside += later.upsetsInside;
    runsWithUpsets += later.runsWithUpsets;
    failed += later.failed;
    failedNonzeroSign += later.failedNonzeroSign;
    for (std::size_t c = 0; c < outputClassCount; ++c) classRuns[c] += later.classRuns[c];
    wrongOutputRuns += later.wrongOutputRuns;
    for (std::size_t k = 0; k < diffKindCount; ++k) kindRuns[k] += later.kindRuns[k];
    wrongAtEnd += later.wrongAtEnd;
    firstWrongStepSum += later.firstWrongStepSum;
    failureStepSum += later.failureStepSum;
    for (std::size_t k = 0; k < missionFailureKinds; ++k) {
        missionFailureRuns[k] += later.missionFailureRuns[k];
    }
    workSteps += later.workSteps;
    corruptedRuns += later.corruptedRuns;
    for (std::size_t s = 0; s < storeCount; ++s) corruptCopies[s] += later.corruptCopies[s];
    unnamedCorrupt += later.unnamedCorrupt;
    for (std::size_t e = 0; e < later.exampleCount && exampleCount < exampleCapacity; ++e) {
        examples[exampleCount++] = later.examples[e];
    }
}

// Both replays are built from steps_, so it must be declared before block_ and single_ in the
// class: members are initialised in declaration order.
UpsetPlan::UpsetPlan(std::vector<StepPorts> scenario, UpsetSettings settings)
    : settings_(std::move(settings)),
      steps_(std::make_shared<const std::vector<StepPorts>>(upsetSteps(std::move(scenario)))),
      block_(blockReplay(steps_)),
      single_(singleCopyReplay(steps_)) {
    landing_.forceAfterLaw(settings_.model.stuckAfterLaw);
    if (settings_.saaShare) throw ToolError("--saa-share: only in closed loop (--fly)");
    runTwins();
}

UpsetPlan::UpsetPlan(flight::Mission mission, UpsetSettings settings)
    : settings_(std::move(settings)),
      mission_(std::make_shared<const flight::Mission>(std::move(mission))),
      block_(blockFlight(mission_)),
      single_(singleCopyFlight(mission_)) {
    landing_.forceAfterLaw(settings_.model.stuckAfterLaw);
    runTwins();
    if (settings_.saaShare) settleRegion();
}

// lawOfPlan refuses an unusable law before either flight is built, which needs law_ declared
// before block_ and single_. An empty law_ then selects the block's flights.
UpsetPlan::UpsetPlan(flight::Mission mission, const flight::Controller& law, UpsetSettings settings)
    : settings_(std::move(settings)),
      mission_(std::make_shared<const flight::Mission>(std::move(mission))),
      law_(lawOfPlan(law, settings_.model)),
      block_(law_ ? lawFlight(mission_, law, kit::Form::triple) : blockFlight(mission_)),
      single_(law_ ? lawFlight(mission_, law, kit::Form::single) : singleCopyFlight(mission_)) {
    landing_.forceAfterLaw(settings_.model.stuckAfterLaw);
    runTwins();
    if (settings_.saaShare) settleRegion();
}

// Stores each flight's fraction of time inside the region and refuses a share that the flights
// cannot give. A fraction of exactly 0 is accepted only with share 0, and exactly 1 only with
// share 1.
void UpsetPlan::settleRegion() {
    const double share = *settings_.saaShare;
    const std::string& where = mission_->source;
    if (!block_->hasRegion()) {
        throw ToolError(where + ": --saa-share needs the mission's environment ([mission] epoch and an "
                        "[environment] table): without it there is no anomaly to fly through");
    }
    // The highest rate gives the highest peak, so checking it covers the others. The empty case is
    // split off because max_element would return end().
    const double highest =
        settings_.rates.empty() ? 0.0 : *std::max_element(settings_.rates.begin(), settings_.rates.end());
    // The scrubbed block is left out because it flies the same simulation as the plain one.
    for (const Implementation i : {Implementation::tmr, Implementation::singleCopy}) {
        const double f = upsets::timeInside(simulation(i).regionSteps());
        timeInside_[i == Implementation::singleCopy ? 1 : 0] = f;
        const std::string flight = "the fault-free flight of " + std::string(implementationName(i));
        if (f == 0.0 && share > 0.0) {
            throw ToolError(where + ": --saa-share " + formatDouble(share) + ": " + flight +
                            " never enters the anomaly's region, so no upset can happen there");
        }
        if (f == 1.0 && share < 1.0) {
            throw ToolError(where + ": --saa-share " + formatDouble(share) + ": " + flight +
                            " never leaves the anomaly's region, so every upset happens there");
        }
        const upsets::RegionRates r = upsets::regionRates(highest, share, f);
        const double peak = std::max(r.inside, r.outside);
        for (std::size_t s = 0; s < storeCount; ++s) {
            // With 791 of 1600 steps inside, rate 5e-4 and share 0.999 give 5e-4 * 0.999 /
            // 0.494375, about 0.00101 inside. A store factor of 2000 makes that about 2.02, above
            // 1, and is refused.
            if (peak * settings_.model.storeFactor[s] > 1.0) {
                throw ToolError(where + ": --saa-share " + formatDouble(share) + ": rate " + formatDouble(highest) +
                                " is " + formatDouble(peak) + " per bit per step " +
                                (r.inside >= r.outside ? "inside" : "outside") + " the region (" +
                                formatDouble(f) + " of the time inside), which would flip more than every bit of " +
                                std::string(storeKey(static_cast<StoreId>(s))) + " once a step");
            }
        }
    }
}

// The block runs on the process's live stores, so they are saved first and put back after both
// twins.
void UpsetPlan::runTwins() {
    const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
    blockTwin_ = twinOutcome(*block_);
    singleTwin_ = twinOutcome(*single_);
    restoreSnapshot(*saved);
}

UpsetPlan::~UpsetPlan() = default;

// Taken from the block's fault-free run, since a simulation's own steps() may be only a maximum.
std::uint64_t UpsetPlan::steps() const { return blockTwin_.steps; }

// An open-loop plan has no mission_, hence the test before the noise seed is read.
UpsetFacts UpsetPlan::facts() const {
    UpsetFacts f(settings_, steps(), closedLoop(), closedLoop() ? mission_->noiseSeed : 0,
                 space(Implementation::tmr), space(Implementation::singleCopy));
    f.setTimeInside(timeInside_[0], timeInside_[1]);
    return f;
}

double UpsetPlan::timeInside(Implementation i) const {
    return timeInside_[i == Implementation::singleCopy ? 1 : 0];
}

upsets::UpsetSpace UpsetPlan::space(Implementation i) const {
    return i == Implementation::singleCopy ? single_->space() : block_->space();
}

// The seed depends on the run and the family but not on the rate or on scrubbing, so both block
// variants meet the same upsets. The flags point into the simulation, so the source must not
// outlive the plan.
upsets::RegionUpsetSource UpsetPlan::source(std::size_t rate, std::uint64_t r, Implementation i) const {
    const std::uint64_t family = i == Implementation::singleCopy ? 1 : 0;
    const double lambda = settings_.rates[rate];
    // Without a share the flags stay empty: every step at the given rate.
    std::span<const std::uint8_t> flags;
    upsets::RegionRates rates{lambda, lambda};
    if (settings_.saaShare) {
        flags = (i == Implementation::singleCopy ? *single_ : *block_).regionSteps();
        rates = upsets::regionRates(lambda, *settings_.saaShare, timeInside(i));
    }
    return upsets::RegionUpsetSource(settings_.model, space(i), lambda, rates, flags,
                                     upsets::upsetSeed(settings_.seed, r, family));
}

UpsetSimulation& UpsetPlan::simulation(Implementation i) {
    return i == Implementation::singleCopy ? *single_ : *block_;
}

// Both block runs use one source, so they differ only by the scrub. Slot 1 keeps its default
// outcome when scrubbing is off. Runs share landing_ and the simulations, so they must follow one
// another, and unlike record() this does not put the stores back.
std::array<UpsetRunOutcome, implementationCount> UpsetPlan::run(std::size_t rate,
                                                                std::uint64_t r) {
    std::array<UpsetRunOutcome, implementationCount> out{};
    const upsets::RegionUpsetSource blockUpsets = source(rate, r, Implementation::tmr);
    out[0] = runUnderUpsets(*block_, blockUpsets, 0, blockTwin_, landing_);
    if (scrubbed()) {
        out[1] = runUnderUpsets(*block_, blockUpsets, settings_.scrubEvery, blockTwin_, landing_);
    }
    out[2] = runUnderUpsets(*single_, source(rate, r, Implementation::singleCopy), 0,
                            singleTwin_, landing_);
    return out;
}

// Calls stepRun directly, because the shortcut in runUnderUpsets would leave the record empty for
// a run without upsets, even if it had scrubs.
upsets::LandingRecord UpsetPlan::record(std::size_t rate, std::uint64_t r, Implementation i) {
    const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
    upsets::LandingRecord record;
    const std::uint32_t scrub = i == Implementation::tmrScrubbed ? settings_.scrubEvery : 0;
    stepRun(simulation(i), source(rate, r, i), scrub, landing_, &record);
    restoreSnapshot(*saved);
    return record;
}

// Items number the pairs rate by rate: with 4 runs per rate, item 6 is rate 1, run 2. A given
// range keeps these numbers, and the result still has an entry for each rate, with zero runs where
// the range does not reach.
UpsetResult runUpsetStudy(UpsetPlan& plan, unsigned jobs, std::optional<ItemRange> only) {
    const UpsetSettings& s = plan.settings();
    const std::uint64_t runs = s.runs;
    const ItemRange range = only ? *only : ItemRange{0, s.rates.size() * runs};
    const std::uint64_t items = range.size();
    UpsetResult result(s.rates.size());
    for (auto& perRate : result) {
        for (UpsetTotals& t : perRate) t.steps = plan.steps();
    }
    using Item = std::array<UpsetRunOutcome, implementationCount>;
    auto work = [&](std::uint64_t i) {
        const std::uint64_t item = range.begin + i;
        return plan.run(item / runs, item % runs);
    };
    Progress progress("runs", items);
    // Relies on being called in item order, both for the examples' order and for the progress
    // count.
    auto take = [&](std::uint64_t i, const Item& outcomes) {
        const std::uint64_t item = range.begin + i;
        auto& totals = result[item / runs];
        for (std::size_t k = 0; k < implementationCount; ++k) {
            // Without this, the default outcome in the unused slot would be counted as a run that
            // did not fail.
            if (k == 1 && !plan.scrubbed()) continue;
            totals[k].add(item % runs, outcomes[k]);
        }
        progress.update(i + 1);
    };
    forEachItemInOrder<Item>(jobs, items, work, take, "upset", "run");
    return result;
}

double share(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// Not a number when the single copy never failed, as there is nothing to divide by. With 3 of 100
// runs failed against 60 of 100, the ratio is 0.05.
double failureRatio(const UpsetResult& result, std::size_t rate, Implementation i) {
    const UpsetTotals& t = result[rate][static_cast<std::size_t>(i)];
    const UpsetTotals& single = result[rate][static_cast<std::size_t>(Implementation::singleCopy)];
    if (single.failed == 0) return std::numeric_limits<double>::quiet_NaN();
    return share(t.failed, t.runs) / share(single.failed, single.runs);
}

// Divides the work of all runs by the failures, so runs that did not fail raise the mean. Four
// runs of 1600 steps with one failing at 1100 give 4800 + 1100 = 5900.
double meanWorkToFailure(const UpsetTotals& t) {
    if (t.failed == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(t.workSteps) / static_cast<double>(t.failed);
}

}  // namespace vesperlanthorn::studies

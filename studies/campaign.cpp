// The campaign engine: the twin (the fault-free run) once, then each faulty run from the
// same start state with its own seed.
#include "studies/campaign.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "core/snapshot.h"
#include "faults/injector.h"
#include "processes/mix64.h"
#include "simulation/stepper.h"

namespace vesperlanthorn::studies {

using processes::mix64;
using simulation::DiffKind;
using simulation::FaultScript;
using simulation::OutputDifference;
using simulation::ScopedFaultCounter;
using simulation::ScriptWrite;
using simulation::StepOutputs;
using simulation::StepPath;
using simulation::StepPorts;
using simulation::Stepper;
using simulation::compareOutputs;
using simulation::scanLatentCorruption;

static_assert(std::is_trivially_copyable_v<RunResult>);

unsigned runSeed(std::uint64_t campaignSeed, std::uint64_t run) {
    // Mixing the campaign seed before the xor keeps neighbouring campaigns apart: unmixed, seed 4
    // with run 1 and seed 5 with run 0 would both enter as 5.
    const std::uint64_t x = mix64(mix64(campaignSeed) ^ run);
    return static_cast<unsigned>(x ^ (x >> 32));
}

bool Tolerance::contains(double twin, double faulty) const {
    // Without this an infinite twin could make the bound infinite and accept any finite value. Two
    // equal infinities are rejected as well.
    if (!std::isfinite(twin) || !std::isfinite(faulty)) return false;
    // With absolute 0.001 and relative 0.01, a twin of 2 allows 0.021, so 2.02 is accepted and
    // 2.03 is not.
    return std::fabs(faulty - twin) <= absolute + relative * std::fabs(twin);
}

std::string_view outcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::masked: return "masked";
        case RunOutcome::zeroSign: return "zero-sign";
        case RunOutcome::withinTolerance: return "within-tolerance";
        case RunOutcome::changed: return "changed";
    }
    return "?";
}

RunOutcome RunResult::outcome() const {
    // The order of the tests matters: the last return is reached only by a run that has a
    // difference beyond zero signs but none counted as a pi flip, sign flip or other. Differences
    // that run() accepted by tolerance are not in byKind, so they end there.
    if (!difference.any()) return RunOutcome::masked;
    if (difference.onlyZeroSigns()) return RunOutcome::zeroSign;
    if (byKind[static_cast<std::size_t>(DiffKind::piFlip)] +
            byKind[static_cast<std::size_t>(DiffKind::signFlip)] +
            byKind[static_cast<std::size_t>(DiffKind::other)] >
        0) {
        return RunOutcome::changed;
    }
    return RunOutcome::withinTolerance;
}

struct CampaignPlan::Start {
    StoreSnapshot state;
};

CampaignPlan::CampaignPlan(std::vector<StepPorts> steps, FaultScript script,
                           std::optional<std::uint32_t> faultsPerStep,
                           std::optional<Tolerance> tolerance)
    : steps_(std::move(steps)),
      script_(std::move(script)),
      faultsPerStep_(faultsPerStep),
      tolerance_(tolerance) {
    script_.checkSteps(steps_.size());
    // Every run starts from the state this process has now (a fresh load:
    // stores zero, firstCallFlag 0, when nothing has stepped yet).
    auto start = std::make_shared<Start>();
    // The snapshot has to precede the twin's steps, which change the stores.
    start->state = takeSnapshot();
    start_ = start;
    // The twin is the same for every run (no faults, so no rand), so
    // it runs once.
    Stepper stepper(StepPath::direct);
    twin_.resize(steps_.size());
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        StepPorts faultFree = steps_[i];
        faultFree.in7 = 0;
        stepper.step(faultFree, {}, twin_[i]);
    }
    // Undoes the twin's steps, so the stores are left as the constructor found them.
    restoreSnapshot(start_->state);
}

namespace {

// Records the injector's faults with the step they were made in.
struct FaultRecorder {
    // Borrowed from the caller and null when no list is wanted; run() installs record() only when
    // it is set.
    std::vector<InjectedFault>* faults;
    std::uint64_t step = 0;

    static void record(void* context, std::uint32_t category, std::uint32_t site) {
        auto& r = *static_cast<FaultRecorder*>(context);
        r.faults->push_back({r.step, category, site});
    }
};

}  // namespace

// Replays the steps from the saved start state and compares each one with the twin's stored
// outputs. It works on the process's own stores and on the C library's random sequence, so two
// runs must not overlap in one process, although the method is const.
RunResult CampaignPlan::run(std::uint64_t runIndex, unsigned seed,
                            std::vector<InjectedFault>* faults) const {
    RunResult result;
    result.run = runIndex;
    result.seed = seed;
    result.steps = steps_.size();
    restoreSnapshot(start_->state);
    std::srand(seed);
    // One observer at a time: the recorder, or the counter.
    FaultRecorder recorder{faults};
    // Both are declared outside the branch so that the chosen observer stays in place for the
    // whole loop.
    std::optional<ScopedFaultObserver> recording;
    std::optional<ScopedFaultCounter> counting;
    if (faults != nullptr) {
        recording.emplace(&FaultRecorder::record, &recorder);
    } else {
        counting.emplace(result.faults);
    }
    Stepper stepper(StepPath::direct);
    StepOutputs out{};
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        StepPorts ports = steps_[i];
        // Without a faultsPerStep_ value, the step keeps the in7 and in8 it was given.
        if (faultsPerStep_) {
            ports.in7 = 1;
            ports.in8 = *faultsPerStep_;
        }
        const std::span<const ScriptWrite> writes = script_.writesAt(i);
        result.scriptWrites += writes.size();
        recorder.step = i;
        stepper.step(ports, writes, out);
        const StepOutputs& twin = twin_[i];
        for (const double v : out) result.nanOutputs += std::isnan(v) ? 1 : 0;
        const OutputDifference d = compareOutputs(twin, out, [&](int k, DiffKind kind) {
            const auto at = static_cast<std::size_t>(k);
            // Only differences of kind other can be excused by the tolerance; pi flips and sign
            // flips count in byKind whatever their size. Each reported difference raises exactly
            // one of the two counters.
            if (kind == DiffKind::other && tolerance_ && tolerance_->contains(twin[at], out[at])) {
                ++result.withinTolerance;
            } else {
                ++result.byKind[static_cast<std::size_t>(kind)];
            }
        });
        result.difference |= d;
        result.differingOutputs += d.count();
        if (d.any() && result.firstDifferingStep < 0) {
            result.firstDifferingStep = static_cast<std::int64_t>(i);
        }
    }
    if (faults != nullptr) {
        // Categories and sites count from 1, so category 2, site 3 lands in bySite[1][2]. The list
        // is not cleared here, so the caller should pass an empty one or older entries are counted
        // too.
        for (const InjectedFault& f : *faults) ++result.faults.bySite[f.category - 1][f.site - 1];
    }
    // The scan must come before the next restoreSnapshot, while the stores still hold what this
    // run left behind.
    result.latent = scanLatentCorruption();
    return result;
}

}  // namespace vesperlanthorn::studies

// The campaign engine: the golden run once, then each faulty run from the
// same start state with its own seed.
#include "studies/campaign.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "core/snapshot.h"
#include "harness/differs.h"
#include "harness/stepper.h"
#include "harness/mix64.h"

namespace vesperlanthorn::tool {

static_assert(std::is_trivially_copyable_v<RunResult>);

unsigned runSeed(std::uint64_t campaignSeed, std::uint64_t run) {
    const std::uint64_t x = mix64(mix64(campaignSeed) ^ run);
    return static_cast<unsigned>(x ^ (x >> 32));
}

struct CampaignPlan::Start {
    StoreSnapshot state;
};

CampaignPlan::CampaignPlan(std::vector<StepPorts> steps, FaultScript script,
                           std::optional<std::uint32_t> faultsPerStep)
    : steps_(std::move(steps)), script_(std::move(script)), faultsPerStep_(faultsPerStep) {
    script_.checkSteps(steps_.size());
    // Every run starts from the state this process has now (a fresh load:
    // stores zero, firstCallFlag 0, when nothing has stepped yet).
    auto start = std::make_shared<Start>();
    start->state = takeSnapshot();
    start_ = start;
    // The golden run is the same for every run (no faults, so no rand), so
    // it runs once.
    Stepper stepper(StepPath::direct);
    golden_.resize(steps_.size());
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        StepPorts clean = steps_[i];
        clean.in7 = 0;
        stepper.step(clean, {}, golden_[i]);
    }
    restoreSnapshot(start_->state);
}

RunResult CampaignPlan::run(std::uint64_t runIndex, unsigned seed) const {
    RunResult result;
    result.run = runIndex;
    result.seed = seed;
    result.steps = steps_.size();
    restoreSnapshot(start_->state);
    std::srand(seed);
    const ScopedFaultCounter counter(result.faults);
    Stepper stepper(StepPath::direct);
    StepOutputs out{};
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        StepPorts ports = steps_[i];
        if (faultsPerStep_) {
            ports.in7 = 1;
            ports.in8 = *faultsPerStep_;
        }
        const std::span<const ScriptWrite> writes = script_.writesAt(i);
        result.scriptWrites += writes.size();
        stepper.step(ports, writes, out);
        const std::uint64_t differing = countDiffering(golden_[i], out);
        if (differing > 0 && result.firstDifferingStep < 0) {
            result.firstDifferingStep = static_cast<std::int64_t>(i);
        }
        result.differingOutputs += differing;
        for (double v : out) result.nanOutputs += std::isnan(v) ? 1 : 0;
    }
    result.latent = scanLatentCorruption();
    return result;
}

}  // namespace vesperlanthorn::tool

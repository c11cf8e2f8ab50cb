// What the open- and the closed-loop simulations of the upset study judge
// alike besides the outputs (compareOutputs, simulation/differs.h): the copies
// a run leaves different from the fault-free run's stores.
#pragma once

#include "core/snapshot.h"
#include "single_copy/single_copy.h"
#include "studies/upset.h"
#include "upsets/landing.h"

namespace vesperlanthorn::studies {

// The block's live stores against the fault-free run's at the same step.
StoreCorruption blockCorruption(const StoreSnapshot& twin, const upsets::BlockTarget& target);
StoreCorruption singleCopyCorruption(const single_copy::SingleCopyStores& twin,
                                     const single_copy::SingleCopyStores& got);

simulation::StepOutputs outputsOf(const single_copy::SingleCopyController& twin);

}  // namespace vesperlanthorn::studies

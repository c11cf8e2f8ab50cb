// The campaign's loop over its runs, the one every front end runs.
#include <memory>

#include "core/snapshot.h"
#include "formats/error.h"
#include "processes/progress.h"
#include "processes/workers.h"
#include "studies/campaign.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::exitFailure;
using processes::Progress;
using processes::WorkerPool;

void runCampaign(const CampaignPlan& plan, std::uint64_t campaignSeed, ItemRange range, unsigned jobs,
                 bool inProcess, const std::function<void(const RunResult&)>& take) {
    // The pool counts from 0 within the range, but run number and seed use the campaign-wide
    // index: item 3 of a range beginning at 100 is run 103, with the same seed as in an unsharded
    // campaign.
    auto run = [&](std::uint64_t i) {
        return plan.run(range.begin + i, runSeed(campaignSeed, range.begin + i));
    };
    if (inProcess) {
        // Runs in this process change its own stores, so their state is saved first and put back
        // after the last run.
        const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
        for (std::uint64_t i = 0; i < range.size(); ++i) take(run(i));
        restoreSnapshot(*saved);
        return;
    }
    if (range.size() == 0) return;
    WorkerPool<RunResult> pool(jobs, range.size(), run, "campaign", "run");
    Progress progress("runs", range.size());
    for (std::uint64_t i = 0; i < range.size(); ++i) {
        // Results are asked for by index, so take sees them in run order whichever worker ends
        // first.
        take(pool.next(i));
        progress.updateNow(i + 1);
    }
    if (!pool.finish()) throw ToolError("campaign: a worker process failed", exitFailure);
}

}  // namespace vesperlanthorn::studies

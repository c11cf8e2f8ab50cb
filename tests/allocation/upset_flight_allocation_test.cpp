// A closed-loop run of the upset study allocates nothing per control step
// either: a flight of twice the steps under upsets makes exactly as many
// heap calls (all of them restarting the flight), for the block, the
// scrubbed block and the single copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "counting_allocator.h"
#include "flight/summary.h"
#include "studies/upset.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

std::shared_ptr<const flight::Mission> tour(int seconds) {
    const std::string d = std::to_string(seconds);
    return std::make_shared<const flight::Mission>(flight::parseMission(
        "[spacecraft]\nrate_deg_s = [0.1, -0.05, 0.08]\n"
        "[[phase]]\nmode = 0\nduration_s = " + d + "\nhold_s = 10\n"
        "[[phase]]\nmode = 2\nduration_s = " + d + "\nbound_deg = 180\n"
        "[[phase]]\nmode = 1\nduration_s = " + d + "\nbound_deg = 180\n",
        "tour.toml", "."));
}

struct Counted {
    AllocationCounts calls;
    studies::UpsetRunOutcome outcome;
};

Counted runCalls(studies::UpsetSimulation& sim, std::uint32_t scrubEvery) {
    upsets::UpsetModel model;
    model.stuckShare = 0.5;
    const upsets::UpsetSource source(model, sim.space(), 3e-6, 7);
    upsets::UpsetLanding landing;
    const studies::UpsetRunOutcome twin = studies::twinOutcome(sim);
    const AllocationCounts before = allocationCounts();
    Counted c;
    c.outcome = studies::runUnderUpsets(sim, source, scrubEvery, twin, landing);
    c.calls = allocationCounts() - before;
    return c;
}

TEST(UpsetFlight, AllocatesNothingPerStep) {
    const auto shortTour = tour(20), longTour = tour(40);
    const auto blockShort = studies::blockFlight(shortTour), blockLong = studies::blockFlight(longTour);
    const auto twinShort = studies::singleCopyFlight(shortTour),
               twinLong = studies::singleCopyFlight(longTour);
    struct Case {
        studies::UpsetSimulation& a;
        studies::UpsetSimulation& b;
        std::uint32_t scrubEvery;
    };
    const Case cases[] = {{*blockShort, *blockLong, 0}, {*blockShort, *blockLong, 10},
                          {*twinShort, *twinLong, 0}};
    for (const Case& c : cases) {
        const Counted a = runCalls(c.a, c.scrubEvery);
        const Counted b = runCalls(c.b, c.scrubEvery);
        // Upsets landed, and no flight stopped (whose message is a string).
        EXPECT_GT(a.outcome.upsets, 0u);
        EXPECT_GT(b.outcome.upsets, a.outcome.upsets);
        EXPECT_EQ(b.outcome.missionFailures & static_cast<std::uint8_t>(flight::MissionFailure::nonFinite), 0u);
        EXPECT_EQ(a.calls.news, b.calls.news) << "scrub " << c.scrubEvery;
        EXPECT_EQ(a.calls.mallocs, b.calls.mallocs);
        EXPECT_EQ(a.calls.news, a.calls.deletes);
        EXPECT_GT(a.calls.news, 0u);  // the restart is seen
    }
}

}  // namespace
}  // namespace vesperlanthorn

// The sweep's findings on the built-in cases as a regression table: exactly
// these (mode, category, site) pairs let one fault through the votes, and
// every other pair is clean.
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "processes/workers.h"
#include "studies/sweep.h"

namespace vesperlanthorn::studies {

using processes::defaultWorkerCount;

namespace {

using Pair = std::tuple<std::uint32_t, std::string, std::uint32_t, std::string>;

// Sweeps the built-in cases in three modes, reduces the totals to the set of pairs with at least
// one leaking run, and compares that with a fixed set. A pair that stops leaking therefore fails
// the test just like a new one.
TEST(SweepLeakTable, OnlyTheKnownSitesLeak) {
    // No entry has mode 0, so a single leak there fails the test.
    const std::set<Pair> expected{
        {1, "input", 10, "in1Elem1"},         {1, "input", 11, "in1Elem2"},
        {1, "input", 12, "in1Elem3"},         {1, "input", 19, "in2Elem0"},
        {1, "input", 20, "in2Elem1"},         {1, "input", 21, "in2Elem2"},
        {1, "parameter", 21, "secondaryAxis0"}, {1, "parameter", 22, "secondaryAxis1"},
        {1, "parameter", 23, "secondaryAxis2"}, {2, "input", 5, "in3Elem0"},
        {2, "input", 13, "in4Elem0"},         {2, "input", 14, "in4Elem1"},
        {2, "input", 15, "in4Elem2"},         {2, "input", 16, "in5Elem0"},
        {2, "input", 17, "in5Elem1"},         {2, "input", 18, "in5Elem2"},
    };
    SweepSettings settings;
    // The fault step and one more are compared, after one warm-up step in the warm variant; the
    // table holds for these lengths.
    settings.steps = 1;
    settings.warmSteps = 1;
    const std::vector<std::uint32_t> modes{0, 1, 2};
    const SweepResult result = runSweep(modes, builtinCases(), settings, defaultWorkerCount());
    std::set<Pair> leaking;
    for (std::size_t m = 0; m < modes.size(); ++m) {
        for (std::size_t s = 0; s < sweepSiteCount; ++s) {
            // The same index picks the totals and the site, which requires one write per site in
            // site order.
            const FaultSite& site = faultSites()[s];
            if (result[m][s].leakingRuns() == 0) continue;
            leaking.insert({modes[m], std::string(faultCategoryName(site.category)), site.site,
                            std::string(site.element->name)});
        }
    }
    EXPECT_EQ(expected, leaking);
}

}  // namespace
}  // namespace vesperlanthorn::studies

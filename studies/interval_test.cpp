// The ratio of two failure shares with its exact conditional interval.
#include "studies/interval.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesperlanthorn::studies {
namespace {

// R = p n2 / ((1 - p) n1) at the ends of the Clopper-Pearson interval of p.
TEST(RatioInterval, FollowsTheConditionalBinomial) {
    // No TMR failure against ten single-copy ones: the upper end solves
    // (1 - p)^10 = 0.025, and there is no lower end above 0.
    const double u = 1.0 - std::pow(0.025, 0.1);
    const RatioInterval none = ratioInterval95(0, 100, 10, 100);
    EXPECT_EQ(0.0, none.estimate);
    EXPECT_EQ(0.0, none.low);
    EXPECT_NEAR(u / (1.0 - u), none.high, 1e-12);
    // The other way round: no upper end, and no estimate.
    const RatioInterval all = ratioInterval95(10, 100, 0, 100);
    EXPECT_TRUE(std::isnan(all.estimate));
    EXPECT_NEAR((1.0 - u) / u, all.low, 1e-12);
    EXPECT_EQ(INFINITY, all.high);
    // Nothing failed at all: nothing to say.
    const RatioInterval nothing = ratioInterval95(0, 100, 0, 100);
    EXPECT_TRUE(std::isnan(nothing.estimate) && std::isnan(nothing.low) && std::isnan(nothing.high));
    // Five and five of equal runs: p in (0.187086, 0.812914).
    const RatioInterval even = ratioInterval95(5, 40, 5, 40);
    EXPECT_EQ(1.0, even.estimate);
    EXPECT_NEAR(0.187086 / 0.812914, even.low, 1e-5);
    EXPECT_NEAR(0.812914 / 0.187086, even.high, 1e-4);
    // Swapping the two inverts the interval; unequal run counts scale it.
    const RatioInterval swapped = ratioInterval95(3, 50, 7, 50);
    const RatioInterval back = ratioInterval95(7, 50, 3, 50);
    EXPECT_NEAR(1.0, swapped.low * back.high, 1e-12);
    EXPECT_NEAR(1.0, swapped.high * back.low, 1e-12);
    const RatioInterval scaled = ratioInterval95(3, 5000, 7, 50);
    EXPECT_NEAR(swapped.low / 100.0, scaled.low, 1e-15);
    EXPECT_NEAR(swapped.high / 100.0, scaled.high, 1e-14);
    EXPECT_NEAR(swapped.estimate / 100.0, scaled.estimate, 1e-15);
}

// Exact coverage by enumeration: over every pair of outcomes with at least
// one failure, the interval holds the true ratio at least 95 % of the time,
// also where fewer than one failure is expected in one of the two.
TEST(RatioInterval, CoversTheTrueRatio) {
    struct Case {
        int n1, n2;
        double p1, p2;
    };
    const Case cases[] = {{30, 30, 0.01, 0.3}, {40, 20, 0.002, 0.2}, {25, 25, 0.2, 0.2}, {60, 15, 0.05, 0.5}};
    for (const Case& c : cases) {
        const auto binomial = [](int n, int k, double p) {
            return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                            k * std::log(p) + (n - k) * std::log1p(-p));
        };
        const double truth = c.p1 / c.p2;
        double covered = 0.0, judged = 0.0;
        for (int a = 0; a <= c.n1; ++a) {
            for (int b = 0; b <= c.n2; ++b) {
                if (a + b == 0) continue;
                const double w = binomial(c.n1, a, c.p1) * binomial(c.n2, b, c.p2);
                const RatioInterval r = ratioInterval95(a, c.n1, b, c.n2);
                judged += w;
                if (r.low <= truth && truth <= r.high) covered += w;
            }
        }
        EXPECT_GE(covered / judged, 0.95) << c.n1 << " " << c.n2 << " " << c.p1 << " " << c.p2;
    }
}

}  // namespace
}  // namespace vesperlanthorn::studies

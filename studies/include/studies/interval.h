// The one interval method of every study: exact (Clopper-Pearson) 95 %
// intervals of a share of independent runs, and of a ratio of two shares.
// Exact intervals keep their coverage where a study sees fewer than one
// failure; normal approximations (Wilson's too) fall well short there.
#pragma once

#include <cstdint>

namespace vesperlanthorn::studies {

// The two-sided 95 % confidence interval of a share of k in n independent
// runs (Clopper-Pearson, exact: it covers the true share at least 95 % of
// the time), as fractions; [0, 1] for n 0.
struct ShareInterval {
    double low;
    double high;
};
ShareInterval shareInterval95(std::uint64_t k, std::uint64_t n);
// The same with `tailEach` (0.025 for 95 %) on each side: intervals that must
// hold together (Bonferroni) take a smaller one each.
ShareInterval shareInterval(std::uint64_t k, std::uint64_t n, double tailEach);

// The ratio of the share a/n1 to the share b/n2 with its 95 % interval, exact
// conditional on the a + b failures: a is binomial in a + b with p = R n1 /
// (R n1 + n2), so the Clopper-Pearson interval of p gives R's. `estimate` is
// NaN when b is 0; `high` is +inf when b is 0; all three NaN when a + b is 0
// (nothing to compare).
struct RatioInterval {
    double estimate;
    double low;
    double high;
};
RatioInterval ratioInterval95(std::uint64_t a, std::uint64_t n1, std::uint64_t b, std::uint64_t n2);

}  // namespace vesperlanthorn::studies

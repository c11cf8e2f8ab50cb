// Exact binomial intervals (Boost.Math), for every study.
#include "studies/interval.h"

#include <boost/math/distributions/binomial.hpp>
#include <limits>

namespace vesperlanthorn::studies {

// The exact (Clopper-Pearson) interval for k successes in n runs; tailEach is the probability left
// out on each side, and k must not exceed n.
ShareInterval shareInterval(std::uint64_t k, std::uint64_t n, double tailEach) {
    using boost::math::binomial_distribution;
    // No runs tell nothing about the share, so the interval is everything from 0 to 1.
    if (n == 0) return {0.0, 1.0};
    const auto trials = static_cast<double>(n);
    const auto successes = static_cast<double>(k);
    return {binomial_distribution<>::find_lower_bound_on_p(trials, successes, tailEach),
            binomial_distribution<>::find_upper_bound_on_p(trials, successes, tailEach)};
}

// Two-sided: 2.5 % on each side.
ShareInterval shareInterval95(std::uint64_t k, std::uint64_t n) { return shareInterval(k, n, 0.025); }

// Given a + b failures in all, a is taken as binomial with a share p that grows with the ratio R,
// so the ends of p's interval carry over to R. With 5 of 40 against 5 of 40, p lies in 0.187 to
// 0.813 and R in 0.230 to 4.345.
RatioInterval ratioInterval95(std::uint64_t a, std::uint64_t n1, std::uint64_t b, std::uint64_t n2) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (a + b == 0 || n1 == 0 || n2 == 0) return {nan, nan, nan};
    const double size1 = static_cast<double>(n1);
    const double size2 = static_cast<double>(n2);
    const ShareInterval p = shareInterval95(a, a + b);
    // R = p n2 / ((1 - p) n1), increasing in p.
    const auto ratio = [&](double q) { return q >= 1.0 ? inf : q * size2 / ((1.0 - q) * size1); };
    // With b == 0 the estimate has no finite value, but the low end still does; the high end is
    // then infinite.
    const double estimate =
        b == 0 ? nan : (static_cast<double>(a) / size1) / (static_cast<double>(b) / size2);
    return {estimate, ratio(p.low), ratio(p.high)};
}

}  // namespace vesperlanthorn::studies

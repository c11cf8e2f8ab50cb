/*
 * Pins down the two-of-three vote through a table of triples and a separate check on NaN payloads.
 * The expected values fit one rule: copy 1 is returned if it equals copy 2 or copy 3, and
 * otherwise copy 2 is.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/triple.h"
#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct VoteCase {
    double copy1, copy2, copy3, expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VoteCase; without it a failing case prints as raw bytes.
void PrintTo(const VoteCase& c, std::ostream* os) {
    *os << "(" << c.copy1 << ", " << c.copy2 << ", " << c.copy3 << ") -> " << c.expected;
}

class VoteTable : public ::testing::TestWithParam<VoteCase> {};

TEST_P(VoteTable, ReturnsTheTwoOfThreeValue) {
    const VoteCase& c = GetParam();
    EXPECT_SAME_BITS(c.expected, vote(c.copy1, c.copy2, c.copy3));
    // The Triple overload must agree with the three-argument one in each case.
    EXPECT_SAME_BITS(c.expected, vote(Triple{{c.copy1, c.copy2, c.copy3}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoteTable,
    ::testing::Values(VoteCase{1, 1, 5, 1}, VoteCase{1, 5, 1, 1}, VoteCase{5, 1, 1, 1},
                      VoteCase{1, 2, 3, 2},                      // all differ: copy 2
                      VoteCase{nan, 1, 1, 1}, VoteCase{1, nan, 1, 1}, VoteCase{1, 1, nan, 1},
                      VoteCase{nan, nan, nan, nan}, VoteCase{1, nan, 2, nan},
                      VoteCase{+0.0, -0.0, 7, +0.0},             // copy 1's sign of zero wins
                      VoteCase{-0.0, +0.0, 7, -0.0}, VoteCase{-0.0, 7, +0.0, -0.0},
                      VoteCase{7, -0.0, +0.0, -0.0}));

TEST(Vote, ReturnsCopy1BitForBitWhenItAgrees) {
    // A payload NaN can only come back from copy 2, since copy 1 never equals it.
    const double payload = vesperlanthorn::testing::fromBits(0x7ff8000000000123ULL);
    EXPECT_IDENTICAL_BITS(payload, vote(5.0, payload, 6.0));
    EXPECT_IDENTICAL_BITS(payload, vote(payload, payload, payload));
}

}  // namespace
}  // namespace vesperlanthorn

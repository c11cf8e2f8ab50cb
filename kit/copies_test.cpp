// The kit's vote point is the block's vote, bits and all: the winner by
// the block's rule lands in every copy, -0.0 and NaN payloads intact; the
// single form's one copy goes on untouched.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "kit/copies.h"
#include "test_support/bits.h"

namespace vesperlanthorn::kit {
namespace {

TEST(KitMeet, IsTheBlocksVoteInEveryCopy) {
    const double a = 1.5;
    const double b = -2.25;
    const double nan1 = std::bit_cast<double>(std::uint64_t{0x7FF0000000000123});
    const double nan2 = std::bit_cast<double>(std::uint64_t{0xFFF8000000000456});
    struct Case {
        double c1, c2, c3, winner;
    };
    const Case cases[] = {
        {a, a, b, a},          {b, a, a, a},       {a, b, a, a},        {a, b, 3.0, b},
        {-0.0, 0.0, 0.0, -0.0}, {0.0, -0.0, 7.0, 0.0}, {nan1, a, a, a},  {a, nan1, a, a},
        {nan1, nan1, a, nan1},  {nan1, a, nan1, a},   {a, nan2, nan1, nan2},
    };
    for (const Case& c : cases) {
        const Copies<Tripled> voted = meet(Copies<Tripled>{{c.c1, c.c2, c.c3}});
        for (int i = 0; i < 3; ++i) EXPECT_IDENTICAL_BITS(c.winner, voted.c[i]) << c.c1 << " " << c.c2 << " " << c.c3;
    }
    EXPECT_IDENTICAL_BITS(nan2, meet(Copies<Single>{{nan2}}).c[0]);
}

}  // namespace
}  // namespace vesperlanthorn::kit

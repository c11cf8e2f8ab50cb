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
        Copies<Tripled> copies;
        copies.put(0, c.c1);
        copies.put(1, c.c2);
        copies.put(2, c.c3);
        const Copies<Tripled> voted = meet(copies);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_IDENTICAL_BITS(c.winner, voted.get(i)) << c.c1 << " " << c.c2 << " " << c.c3;
    }
    EXPECT_IDENTICAL_BITS(nan2, meet(Copies<Single>{{nan2}}).get(0));
}

Copies<Tripled> tripled(double c1, double c2, double c3) {
    Copies<Tripled> r;
    r.put(0, c1);
    r.put(1, c2);
    r.put(2, c3);
    return r;
}

// Each copy goes on alone: a condition, a selection and a magnitude per
// copy, whatever the other copies hold, the bits of what is picked intact.
TEST(KitCopies, GoOnAloneCopyByCopy) {
    const double nan1 = std::bit_cast<double>(std::uint64_t{0xFFF0000000000123});
    const Copies<Tripled> x = tripled(nan1, -0.0, -5.0);
    const Copies<Tripled> y = tripled(1.0, 2.0, 3.0);
    for (int pattern = 0; pattern < 8; ++pattern) {
        const Copies<Tripled> lhs = tripled(pattern & 1 ? 0.0 : 1.0, pattern & 2 ? 0.0 : 1.0, pattern & 4 ? 0.0 : 1.0);
        const Copies<Tripled> picked = select(lhs < 0.5, x, y);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_IDENTICAL_BITS((pattern >> i) & 1 ? x.get(i) : y.get(i), picked.get(i)) << pattern << " " << i;
        }
    }
    const Copies<Tripled> magnitude = abs(x);
    EXPECT_IDENTICAL_BITS(std::bit_cast<double>(std::uint64_t{0x7FF0000000000123}), magnitude.get(0));
    EXPECT_IDENTICAL_BITS(0.0, magnitude.get(1));
    EXPECT_IDENTICAL_BITS(5.0, magnitude.get(2));
    // A NaN compares false, and unequal, in its own copy only.
    const auto less = x < y;
    const auto differs = x != y;
    EXPECT_FALSE(less.get(0));
    EXPECT_TRUE(differs.get(0));
    EXPECT_TRUE(less.get(1));
    EXPECT_TRUE(less.get(2));
}

}  // namespace
}  // namespace vesperlanthorn::kit

// The kit's vote point is the block's vote, bits and all: the winner by
// the block's rule lands in every copy, -0.0 and NaN payloads intact; the
// single form's one copy goes on untouched.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "kit/copies.h"
#include "kit/element.h"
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
        // Copies the same to the bit, and copies only equal as numbers.
        {nan1, nan1, nan1, nan1}, {-0.0, -0.0, -0.0, -0.0}, {0.0, -0.0, -0.0, 0.0}, {nan1, nan1, nan2, nan1},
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

// After a vote point the copies are one value: what follows from it is
// worked out once, and must be, bit for bit, what each copy would have
// computed on its own (here: the same operations on Copies holding that
// value in every copy), alone or against copies that differ.
TEST(KitAgreed, IsWhatEveryCopyWouldCompute) {
    const auto hypot = [](double p, double q) { return std::hypot(p, q); };
    const double nan1 = std::bit_cast<double>(std::uint64_t{0x7FF0000000000123});
    const double values[] = {1.5, -0.0, 0.0, 3e-300, -7.25, INFINITY, nan1};
    const Copies<Tripled> other = tripled(-0.0, nan1, 2.5);
    for (double x : values) {
        for (double y : values) {
            const Agreed a = meet(tripled(x, x, 9.0));
            const Agreed b = meet(tripled(5.0, y, y));
            const Copies<Tripled> ca = Copies<Tripled>::all(x);
            const Copies<Tripled> cb = Copies<Tripled>::all(y);
            struct Result {
                const char* what;
                Copies<Tripled> expected, actual;
            };
            const Result results[] = {
                {"a+b", ca + cb, a + b},
                {"a-b", ca - cb, a - b},
                {"a*b", ca * cb, a * b},
                {"a/b", ca / cb, a / b},
                {"a/2", ca / 2.0, a / 2.0},
                {"2-a", 2.0 - ca, 2.0 - a},
                {"-a", -ca, -a},
                {"sqrt", sqrt(ca), sqrt(a)},
                {"abs", abs(ca), abs(a)},
                {"max", max(ca, cb), max(a, b)},
                {"clamp", clamp(ca, cb), clamp(a, b)},
                {"select<", select(ca < cb, ca, 4.0), select(a < b, a, 4.0)},
                {"select>=", select(ca >= cb, ca, cb), select(a >= b, a, b)},
                {"select!=", select(ca != cb, 1.0, 0.0), select(a != b, 1.0, 0.0)},
                {"select==", select(ca == cb, 1.0, 0.0), select(a == b, 1.0, 0.0)},
                {"a*other", ca * other, a * other},
                {"other-a", other - ca, other - a},
                {"max(other,a)", max(other, ca), max(other, a)},
                {"clamp(other,a)", clamp(other, ca), clamp(other, a)},
                {"max(a,other)", max(ca, other), max(a, other)},
                {"clamp(a,other)", clamp(ca, other), clamp(a, other)},
                {"select(a<b,other,a)", select(ca < cb, other, ca), select(a < b, other, a)},
                {"select(other<a,a,b)", select(other < ca, ca, cb), select(other < a, a, b)},
                {"alone", alone(hypot, ca, cb), alone(hypot, a, b)},
                {"alone(a,other)", alone(hypot, ca, other), alone(hypot, a, other)},
            };
            for (const Result& r : results) {
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_IDENTICAL_BITS(r.expected.get(i), r.actual.get(i)) << r.what << " " << x << " " << y << " copy " << i;
                }
            }
        }
    }
}

// An agreed value written into an element lands in every copy, bits intact.
TEST(KitAgreed, SetsEveryCopyOfAnElement) {
    const double nan2 = std::bit_cast<double>(std::uint64_t{0xFFF8000000000456});
    Vector<Tripled> v;
    v.set(1, meet(tripled(nan2, nan2, nan2)));
    v.set(2, meet(tripled(-0.0, 1.0, -0.0)));
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_IDENTICAL_BITS(0.0, v.copy[c][0]);
        EXPECT_IDENTICAL_BITS(nan2, v.copy[c][1]);
        EXPECT_IDENTICAL_BITS(-0.0, v.copy[c][2]);
    }
}

}  // namespace
}  // namespace vesperlanthorn::kit

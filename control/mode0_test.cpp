// Mode 0 as a pure stage: field and previous field in, command and the
// values to store out.
#include "control/mode0.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

VectorCopies same(double x, double y, double z) { return copiesOf(Vector3{{x, y, z}}); }

TEST(Mode0Law, CommandsToTheLastBit) {
    const struct {
        const char* what;
        VectorCopies field, previous;
        double magnitude;
        double command[3];
    } rows[] = {
        {"first step, the whole field is its change", same(3, 0, 4), same(0, 0, 0), 5.0,
         {-614.4, +0.0, -819.2}},  // element 1's product is -0.0; the sum makes it +0.0
        {"constant field", same(3, 0.5, 4), same(3, 0.5, 4), std::sqrt(25.25), {+0.0, +0.0, +0.0}},
        {"zero field takes the floor", same(0, 0, 0), same(0, 0, 0), mode0MagnitudeFloor,
         {+0.0, +0.0, +0.0}},
        {"field dropping to zero", same(0, 0, 0), same(0, 0, 1e-3), mode0MagnitudeFloor,
         {+0.0, +0.0, 1.024 / mode0MagnitudeFloor}},
    };
    for (const auto& row : rows) {
        const Mode0Result r = mode0Law(row.field, row.previous);
        EXPECT_SAME_BITS(row.magnitude, r.magnitude) << row.what;
        for (int k = 0; k < 3; ++k) EXPECT_SAME_BITS(row.command[k], r.command.v[k]) << row.what;
    }
    EXPECT_EQ(0x3E1DC1A3D7C78A44u, std::bit_cast<std::uint64_t>(mode0MagnitudeFloor));
}

TEST(Mode0Law, TheFieldGoesOutCopyByCopyAndAWrongCopyIsOutvoted) {
    VectorCopies field = same(2.5e-5, -1e-5, 3e-5);
    field.v[1][0] = -nan;  // copy 1 of the field wrong: passed on, but outvoted in the command
    VectorCopies previous = same(2.4e-5, -1.1e-5, 3e-5);
    previous.v[2][2] = 7.0;  // copy 3 of the previous field wrong
    const Mode0Result twin = mode0Law(same(2.5e-5, -1e-5, 3e-5), same(2.4e-5, -1.1e-5, 3e-5));
    const Mode0Result r = mode0Law(field, previous);
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(twin.command.v[k], r.command.v[k]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_IDENTICAL_BITS(field.v[k][c], r.passThrough.v[k][c]);
            EXPECT_IDENTICAL_BITS(field.v[k][c], r.previous.v[k][c]);
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn

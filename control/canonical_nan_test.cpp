// Every NaN a law hands over for storing is the one canonical quiet NaN,
// whatever NaN it came from: an input's payload, a negative NaN, or the
// processor's default NaN of an invalid operation. Moved values keep theirs.
#include "control/canonical_nan.h"

#include <limits>

#include <gtest/gtest.h>

#include "control/attitude_error.h"
#include "control/mode0.h"
#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

using testing::fromBits;

constexpr double inf = std::numeric_limits<double>::infinity();
// Differs from the canonical NaN in sign, quiet bit and payload, so a value passed on unchanged
// cannot match by chance.
const double negativePayload = fromBits(0xFFF0000000000123);  // signalling, sign set
const double quietPayload = fromBits(0x7FF8000000000456);

VectorCopies same(double x, double y, double z) { return copiesOf(Vector3{{x, y, z}}); }

TEST(CanonicalNaN, IsThePositiveQuietNaN) {
    // Compared as integers, because a NaN never equals itself as a double.
    EXPECT_EQ(0x7FF8000000000000u, testing::bitsOf(canonicalNaN));
    EXPECT_IDENTICAL_BITS(canonicalNaN, canonicalised(negativePayload));
    EXPECT_IDENTICAL_BITS(canonicalNaN, canonicalised(-quietPayload));
    // Everything that is not a NaN must come back bit for bit, including the sign of zero and the
    // subnormal 1e-310.
    for (double x : {0.0, -0.0, inf, -inf, 1e-310, -2.5}) EXPECT_IDENTICAL_BITS(x, canonicalised(x));
}

TEST(CanonicalNaN, Mode0CommandsAreCanonicalAndTheFieldKeepsItsBits) {
    // Each row makes all three commands NaN. A NaN in one axis of the field is enough, as every
    // axis is divided by the magnitude. The previous field enters only through the change of its
    // own axis, so that row needs a NaN in each.
    const struct {
        const char* what;
        VectorCopies field, previous;
    } rows[] = {
        {"payload NaN in the field", same(negativePayload, 1.0, quietPayload), same(0, 0, 0)},
        {"payload NaN in the previous field", same(1, 2, 3),
         same(-quietPayload, negativePayload, quietPayload)},
        {"inf - inf: the default NaN", same(inf, -inf, inf), same(inf, -inf, inf)},
        {"inf / inf", same(inf, inf, -inf), same(0, 0, 0)},
    };
    for (const auto& row : rows) {
        const Mode0Result r = mode0Law(row.field, row.previous);
        for (int k = 0; k < 3; ++k) {
            EXPECT_IDENTICAL_BITS(canonicalNaN, r.command.v[k]) << row.what << ", axis " << k;
            for (int c = 0; c < 3; ++c) {
                // The field is moved, not computed, so its copies keep their payloads even where
                // the command became canonical.
                EXPECT_IDENTICAL_BITS(row.field.v[k][c], r.passThrough.v[k][c]) << row.what;
                EXPECT_IDENTICAL_BITS(row.field.v[k][c], r.previous.v[k][c]) << row.what;
            }
        }
    }
}

QuaternionCopies sameQuaternion(double a, double b, double c, double d) {
    return copiesOf(Quaternion{{a, b, c, d}});
}

TEST(CanonicalNaN, AxisLawResultsAnglesAndStateAreCanonical) {
    AxisLawState payloadState{};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            payloadState.delay[k].copy[c] = -quietPayload;
            payloadState.integrator[k].copy[c] = negativePayload;
        }
    }
    const struct {
        const char* what;
        QuaternionCopies error;
        AxisLawState state;
        // False where only the state holds NaNs: the identity error still gives finite angles.
        bool nanAngles;
    } rows[] = {
        {"payload NaN in the error", sameQuaternion(negativePayload, 0, 0, quietPayload), {}, true},
        {"zero error: 0 / 0", sameQuaternion(0, 0, 0, 0), {}, true},
        {"infinite error: inf / inf", sameQuaternion(inf, 0, 0, 0), {}, true},
        {"payload NaN in the delays and integrators", sameQuaternion(1, 0, 0, 0), payloadState,
         false},
    };
    for (const auto& row : rows) {
        const AttitudeCommands r = attitudeCommands(row.error, row.state);
        for (int k = 0; k < 3; ++k) {
            if (row.nanAngles) {
                EXPECT_IDENTICAL_BITS(canonicalNaN, r.angles.angle[k]) << row.what;
            }
            // The integrator copy enters both the result and its own next value, so a NaN from
            // either the angle or the state reaches both.
            for (int c = 0; c < 3; ++c) {
                EXPECT_IDENTICAL_BITS(canonicalNaN, r.result.v[k][c]) << row.what;
                EXPECT_IDENTICAL_BITS(canonicalNaN, r.next.integrator[k].copy[c]) << row.what;
                // The next delay is computed from the angle alone. With finite angles it is finite
                // again, even though the old delay was a NaN.
                if (row.nanAngles) {
                    EXPECT_IDENTICAL_BITS(canonicalNaN, r.next.delay[k].copy[c]) << row.what;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn

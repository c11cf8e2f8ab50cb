// The one "differs" predicate and its kinds, as a table.
#include "harness/differs.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

namespace vesperlanthorn::tool {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// All exponent bits are set, the top fraction bit is clear and the rest is nonzero: a signalling
// NaN, with bits unlike those of the quiet NaN above.
const double payloadNaN = std::bit_cast<double>(0x7FF0000000000123ull);
// Differs from +0.0 in the lowest bit alone, so any tolerance in the comparison would miss it.
const double denormal = std::numeric_limits<double>::denorm_min();
constexpr double pi = std::numbers::pi;

// Each row gives a pair, whether it differs and, if so, its kind. The output index matters only to
// the kind: pi against -pi is a flip for output 6 but a plain sign change for output 0.
TEST(Differs, TheRulesForNaNZeroAndEveryOtherBitPattern) {
    const struct {
        int output;
        double twin, faulty;
        bool differs;
        DiffKind kind;  // when they differ
    } rows[] = {
        {0, nan, payloadNaN, false, {}},   // every NaN is the same value
        {0, nan, -nan, false, {}},         // whatever its sign
        {0, inf, inf, false, {}},
        {0, -0.0, -0.0, false, {}},
        {0, 1.5, 1.5, false, {}},
        {0, 0.0, -0.0, true, DiffKind::zeroSign},
        {7, -0.0, 0.0, true, DiffKind::zeroSign},
        {0, inf, -inf, true, DiffKind::signFlip},
        {0, 0.063, -0.063, true, DiffKind::signFlip},
        {6, pi, -pi, true, DiffKind::piFlip},              // an angle
        {8, -pi, std::nextafter(pi, 0.0), true, DiffKind::piFlip},
        {0, pi, -pi, true, DiffKind::signFlip},            // a command, not an angle
        {6, 3.0, -3.0, true, DiffKind::signFlip},          // an angle away from pi
        {0, 1.0, std::nextafter(1.0, 2.0), true, DiffKind::other},
        {0, nan, 1.0, true, DiffKind::other},
        {0, 0.0, denormal, true, DiffKind::other},
        {0, -0.0, -denormal, true, DiffKind::other},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.differs, outputsDiffer(row.twin, row.faulty))
            << row.twin << " against " << row.faulty;
        // The predicate must not depend on which side is the faulty one.
        EXPECT_EQ(row.differs, outputsDiffer(row.faulty, row.twin));
        // Rows that do not differ carry only a placeholder kind, so it is not checked.
        if (row.differs) {
            EXPECT_EQ(row.kind, classifyDifference(row.output, row.twin, row.faulty))
                << outputName(row.output) << ": " << row.twin << " against " << row.faulty;
        }
    }
}

// Index 0 holds two NaNs and does not count; index 4 (0.0 against -0.0) and index 8 (0.0 against
// 1.0) do, which makes 2.
TEST(Differs, CountsTheDifferingValuesOfAStep) {
    StepOutputs twin{};
    StepOutputs faulty{};
    twin[0] = nan;
    faulty[0] = -nan;
    faulty[4] = -0.0;
    faulty[8] = 1.0;
    EXPECT_EQ(2u, countDiffering(twin, faulty));
    EXPECT_EQ("out0_0", outputName(0));
    EXPECT_EQ("out2_2", outputName(8));
}

}  // namespace
}  // namespace vesperlanthorn::tool

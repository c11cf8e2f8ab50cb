// The one "differs" predicate and its kinds, as a table.
#include "simulation/differs.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vesperlanthorn::simulation {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// An all-ones exponent with a nonzero fraction is a NaN, and this one differs from nan in its
// bits, so equality has to come from the rule for NaN and not from equal bits.
const double payloadNaN = std::bit_cast<double>(0x7FF0000000000123ull);
// The smallest double above zero: a zero against it is a real change of value, not a zero sign.
const double denormal = std::numeric_limits<double>::denorm_min();
constexpr double pi = std::numbers::pi;

TEST(Differs, TheRulesForNaNZeroAndEveryOtherBitPattern) {
    // The kind depends on the output as well as on the values: outputs from 6 up are angles, so pi
    // against -pi is a piFlip at output 6 but a signFlip at output 0. 3.0 against -3.0 stays a
    // signFlip even at 6, being farther from pi than the tolerance.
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
        EXPECT_EQ(row.differs, outputsDiffer(row.faulty, row.twin));
        // classifyDifference expects values that differ: it would call -0.0 against -0.0 a
        // zeroSign, so equal rows skip it and their kind is a filler.
        if (row.differs) {
            EXPECT_EQ(row.kind, classifyDifference(row.output, row.twin, row.faulty))
                << outputName(row.output) << ": " << row.twin << " against " << row.faulty;
        }
    }
}

// A step's nine outputs against the twin's: the outputs that differ, the
// kinds among them, and the values in output order as the callers see them.
TEST(Differs, ComparesAStepsOutputsWithTheTwins) {
    // Each kind owns the bit of its enumerator value in the kinds mask.
    const std::uint8_t zeroSign = 1u << static_cast<int>(DiffKind::zeroSign);
    const std::uint8_t piFlip = 1u << static_cast<int>(DiffKind::piFlip);
    const std::uint8_t signFlip = 1u << static_cast<int>(DiffKind::signFlip);
    const std::uint8_t other = 1u << static_cast<int>(DiffKind::other);
    // Holds a zero of each sign, a NaN, and pi and -pi at the angle outputs 6 and 8, so that one
    // twin serves all the rows below.
    const StepOutputs twin{0.5, -0.0, 0.0, nan, 2.0, -3.0, pi, 0.25, -pi};
    // The mixed row traced: output 1 goes from -0.0 to 0.0 (zeroSign), output 4 from 2 to -2
    // (signFlip), output 6 from pi to -pi (piFlip) and output 8 from -pi to -1, same sign and so
    // other. Bits 1, 4, 6 and 8 give 2 + 16 + 64 + 256 = 338.
    const struct {
        const char* what;
        StepOutputs faulty;
        std::uint16_t outputs;
        std::uint8_t kinds;
        // False when nothing differs, as the first two rows show.
        bool onlyZeroSigns;
        std::vector<std::pair<int, DiffKind>> values;
    } rows[] = {
        {"equal", twin, 0, 0, false, {}},
        {"another NaN, same zeros",
         {0.5, -0.0, 0.0, -payloadNaN, 2.0, -3.0, pi, 0.25, -pi}, 0, 0, false, {}},
        {"one output", {0.5, -0.0, 0.0, nan, 2.0, -3.0, pi, std::nextafter(0.25, 1.0), -pi},
         1u << 7, other, false, {{7, DiffKind::other}}},
        {"a NaN against a number", {0.5, -0.0, 0.0, 1.0, 2.0, -3.0, pi, 0.25, -pi},
         1u << 3, other, false, {{3, DiffKind::other}}},
        {"zero signs only", {0.5, 0.0, -0.0, nan, 2.0, -3.0, pi, 0.25, -pi},
         (1u << 1) | (1u << 2), zeroSign, true, {{1, DiffKind::zeroSign}, {2, DiffKind::zeroSign}}},
        {"mixed", {0.5, 0.0, 0.0, nan, -2.0, -3.0, -pi, 0.25, -1.0},
         (1u << 1) | (1u << 4) | (1u << 6) | (1u << 8), zeroSign | signFlip | piFlip | other, false,
         {{1, DiffKind::zeroSign}, {4, DiffKind::signFlip}, {6, DiffKind::piFlip}, {8, DiffKind::other}}},
    };
    for (const auto& row : rows) {
        std::vector<std::pair<int, DiffKind>> values;
        const OutputDifference d =
            compareOutputs(twin, row.faulty, [&](int k, DiffKind kind) { values.emplace_back(k, kind); });
        EXPECT_EQ(row.outputs, d.outputs) << row.what;
        EXPECT_EQ(row.kinds, d.kinds) << row.what;
        EXPECT_EQ(row.onlyZeroSigns, d.onlyZeroSigns()) << row.what;
        EXPECT_EQ(row.outputs != 0, d.any()) << row.what;
        EXPECT_EQ(row.values.size(), d.count()) << row.what;
        EXPECT_EQ(row.values, values) << row.what;
        // The callback is optional and must not change the result.
        EXPECT_EQ(d, compareOutputs(twin, row.faulty)) << row.what;
        EXPECT_EQ(d.count(), countDiffering(twin, row.faulty)) << row.what;
    }
}

// A run's join of its steps: the outputs of every step, the kinds of every
// step; a zero sign in one step and another kind in the next is no longer
// "only zero signs".
TEST(Differs, JoinsTheStepsOfARun) {
    const StepOutputs twin{};
    StepOutputs first{};
    first[2] = -0.0;
    StepOutputs second{};
    // Tiny but not zero, and of the same sign as the twin's +0.0, so its kind is other.
    second[5] = 1e-300;
    OutputDifference run;
    run |= compareOutputs(twin, first);
    EXPECT_TRUE(run.onlyZeroSigns());
    // An equal step adds no bits, so it must not change the answer.
    run |= compareOutputs(twin, twin);
    EXPECT_TRUE(run.onlyZeroSigns());
    run |= compareOutputs(twin, second);
    EXPECT_FALSE(run.onlyZeroSigns());
    EXPECT_EQ((1u << 2) | (1u << 5), run.outputs);
    EXPECT_TRUE(run.has(DiffKind::zeroSign));
    EXPECT_TRUE(run.has(DiffKind::other));
    EXPECT_FALSE(run.has(DiffKind::signFlip));
    EXPECT_FALSE(run.has(DiffKind::piFlip));
}

TEST(Differs, NamesTheKindsInTheirOrder) {
    // diffKindColumn builds column names from these, pi_flip from pi-flip, so a renamed kind
    // renames its column.
    EXPECT_EQ((std::array<std::string_view, diffKindCount>{"zero-sign", "pi-flip", "sign-flip", "other"}),
              diffKindNames);
    EXPECT_EQ("pi-flip", diffKindName(DiffKind::piFlip));
}

TEST(Differs, CountsTheDifferingValuesOfAStep) {
    StepOutputs twin{};
    StepOutputs faulty{};
    // NaN against NaN does not count, whatever the signs; the zero sign at 4 and the number at 8
    // do, which makes 2.
    twin[0] = nan;
    faulty[0] = -nan;
    faulty[4] = -0.0;
    faulty[8] = 1.0;
    EXPECT_EQ(2u, countDiffering(twin, faulty));
    EXPECT_EQ("out0_0", outputName(0));
    EXPECT_EQ("out2_2", outputName(8));
}

}  // namespace
}  // namespace vesperlanthorn::simulation

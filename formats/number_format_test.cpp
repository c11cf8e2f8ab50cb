/*
 * Checks the number conversions from both directions: doubles go to text and back, spellings go to
 * exact bit patterns, and refused text goes to its message or UintProblem. The tests are mostly
 * tables of cases run through a loop, with the text streamed into the failure message. Parsed
 * doubles are compared as 64-bit patterns, because a NaN is unequal to itself and -0 equals +0, so
 * == would fail on the one and miss a lost sign on the other.
 */
#include "formats/number_format.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_support/bits.h"

namespace vesperlanthorn::formats {
namespace {

using vesperlanthorn::testing::fromBits;

// Awkward doubles, as bit patterns: every one must come back bit for bit.
constexpr std::uint64_t roundTripCases[] = {
    0x0000000000000000,  // +0
    0x8000000000000000,  // -0
    0x0000000000000001,  // smallest subnormal
    0x800FFFFFFFFFFFFF,  // largest subnormal, negative
    0x0010000000000000,  // smallest normal
    0x7FEFFFFFFFFFFFFF,  // largest finite
    0x7FF0000000000000,  // inf
    0xFFF0000000000000,  // -inf
    0x7FF8000000000000,  // quiet NaN
    0xFFF8000000000000,  // -nan, what x86 arithmetic produces
    0x7FF0000000000001,  // signalling NaN with payload 1
    0xFFFDEADBEEF00001,  // negative NaN with a payload
    0x3FB999999999999A,  // 0.1
    0x3FD5555555555555,  // 1/3: needs 17 significant digits
    0x3FD3333333333334,  // 0.30000000000000004
    0x4340000000000001,  // 2^53 + 2
    0x3E1DC1A3D7C78A44,  // the mode-0 magnitude floor
    0xC08F400000000001,  // -1000.0000000000001
};

TEST(NumberFormat, AwkwardDoublesRoundTripBitForBit) {
    for (std::uint64_t bits : roundTripCases) {
        const double value = fromBits(bits);
        const std::string text = formatDouble(value);
        const std::optional<double> back = parseDouble(text);
        // ASSERT leaves the test here on failure, since the next line reads through the optional.
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(bits, std::bit_cast<std::uint64_t>(*back)) << text;
    }
}

TEST(NumberFormat, WritesSignsOfZeroNanAndInfinityReadably) {
    EXPECT_EQ("0", formatDouble(0.0));
    EXPECT_EQ("-0", formatDouble(-0.0));
    EXPECT_EQ("nan", formatDouble(fromBits(0x7FF8000000000000)));
    EXPECT_EQ("-nan", formatDouble(fromBits(0xFFF8000000000000)));
    // The payload 1 lacks the quiet bit, so it is spelled out.
    EXPECT_EQ("nan(0x1)", formatDouble(fromBits(0x7FF0000000000001)));
    EXPECT_EQ("-inf", formatDouble(-std::numeric_limits<double>::infinity()));
    // 0.1 + 0.2 lands one step above the double nearest 0.3, so the shortest text that identifies
    // it needs 17 digits.
    EXPECT_EQ("0.30000000000000004", formatDouble(0.1 + 0.2));
    EXPECT_EQ("5e-324", formatDouble(fromBits(1)));
}

TEST(NumberFormat, ReadsEveryAcceptedSpelling) {
    struct Case {
        const char* text;
        std::uint64_t bits;
    };
    // 0x1.8p+1 is 1.5 times 2, so 3; 0x.8p1 is 0.5 times 2, so 1. -0x1p-1074 is the smallest
    // subnormal with the sign bit set, and nan(0xdeadbeef) puts its digits into the fraction below
    // an exponent of all ones.
    const Case cases[] = {
        {"0x1.8p+1", 0x4008000000000000},   {"-0x1p-1074", 0x8000000000000001},
        {"0X1P0", 0x3FF0000000000000},      {"0x.8p1", 0x3FF0000000000000},
        {"-0.0", 0x8000000000000000},       {"-0", 0x8000000000000000},
        {"+2", 0x4000000000000000},         {".5", 0x3FE0000000000000},
        {"4.9406564584124654e-324", 1},     {"2.5E-3", 0x3F647AE147AE147B},
        {"0.30000000000000004", 0x3FD3333333333334},
        {"nan", 0x7FF8000000000000},        {"-nan", 0xFFF8000000000000},
        {"NaN", 0x7FF8000000000000},        {"nan(0xdeadbeef)", 0x7FF00000DEADBEEF},
        {"inf", 0x7FF0000000000000},        {"-Infinity", 0xFFF0000000000000},
    };
    for (const Case& c : cases) {
        const std::optional<double> v = parseDouble(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(c.bits, std::bit_cast<std::uint64_t>(*v)) << c.text;
    }
}

TEST(NumberFormat, RejectsAnythingButAWholeNumberField) {
    // The list mixes empty and padded text, doubled signs, lone prefixes, values out of range and
    // bad NaN payloads. "nan(0x0)" would be infinity's pattern, and 0x10000000000000 is one above
    // the largest 52-bit payload.
    for (const char* text : {"", " 1", "1 ", "1,", "1x", "0x", "0x-1", "0x+1", "0xinf", "--1",
                             "+-1", "-", "1e400", "-1e400", "1.2.3", "abc", "1e", "e5", "nan(0x0)",
                             "nan(abc)", "nan(0x10000000000000)", "infinit", "0b1",
                             // not C99 hex floats, though from_chars takes the first
                             "0x1.8p+-1", "0x1p-+1", "0x1p", "0x1p+", "0x.p1", "0x1.2.3p1",
                             "0x1p1.5", "0xg"}) {
        EXPECT_FALSE(parseDouble(text).has_value()) << '"' << text << '"';
    }
}

// A number outside the double range says so; anything else that is refused
// is "expected a double".
TEST(NumberFormat, SaysWhyADoubleFieldWasRefused) {
    const std::string range = " is outside the double range (finite magnitudes up to 1.7976931348623157e308)";
    // Holds just the start of the real message, which is enough for the prefix comparison below.
    const std::string small = " is too small for a double: it would read as zero";
    const std::string form = "expected a double (decimal, hex float such as 0x1.8p+1, nan, inf or -inf), found ";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"1e400", "\"1e400\"" + range},      {"-1e400", "\"-1e400\"" + range},
        {"+0x1p1024", "\"+0x1p1024\"" + range}, {"1.7976931348623159e308", "\"1.7976931348623159e308\"" + range},
        {"1e-400", "\"1e-400\"" + small},    {"-0x1p-1080", "\"-0x1p-1080\"" + small},
        {"2.4703282292062327e-324", "\"2.4703282292062327e-324\"" + small},
        {"1e", form + "\"1e\""},              {"1e400x", form + "\"1e400x\""},
        {" 1e400", form + "\" 1e400\""},      {"inf5", form + "\"inf5\""},
        {"", form + "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseDouble(c.text).has_value()) << c.text;
        // A find result of 0 means the message begins with the expected text; what follows it is
        // not compared.
        EXPECT_EQ(0u, describeBadDouble(c.text).find(c.message)) << describeBadDouble(c.text);
    }
    // Half of the smallest subnormal is about 2.47032822920623272e-324. The text ending in 327
    // above lies just below that and rounds to zero; this one lies just above.
    EXPECT_TRUE(parseDouble("2.4703282292062328e-324").has_value());  // rounds up to 5e-324
}

TEST(NumberFormat, Uint32AcceptsPlainDigitsAndSaysWhatIsWrongOtherwise) {
    EXPECT_EQ(4294967295u, parseUint32("4294967295").value);
    // Leading zeros count as plain digits and do not mean octal.
    EXPECT_EQ(7u, parseUint32("007").value);
    EXPECT_EQ(UintProblem::none, parseUint32("0").problem);
    struct Case {
        const char* text;
        UintProblem problem;
    };
    // "-0.5" is negative and fractional at once, and the sign is tested first. 4294967296 is one
    // above the limit, the row of nines overflows even 64 bits, and 5e9 takes the path through
    // parseDouble. "1.0" and "+1" are whole and in range, so just their spelling is refused.
    const Case cases[] = {
        {"-1", UintProblem::negative},        {"-0.5", UintProblem::negative},
        {"1.5", UintProblem::fractional},     {"4294967296", UintProblem::tooLarge},
        {"99999999999999999999999", UintProblem::tooLarge}, {"5e9", UintProblem::tooLarge},
        {"1.0", UintProblem::notPlainDigits}, {"+1", UintProblem::notPlainDigits},
        {"", UintProblem::notANumber},        {"one", UintProblem::notANumber},
        {"nan", UintProblem::notANumber},     {" 1", UintProblem::notANumber},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.problem, parseUint32(c.text).problem) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace vesperlanthorn::formats

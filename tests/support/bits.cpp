/*
 * Turns doubles into bit patterns and back, and builds the gtest results for comparing them. The
 * two comparisons share verdict(), which uses describe() for both values when they differ.
 */
#include "test_support/bits.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vesperlanthorn::testing {

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// std::to_chars writes no terminating zero, so the length is passed to "%.*s" from the end
// pointer. For example, 1.0 gives "1 (0x3ff0000000000000)" and -0.0 gives "-0
// (0x8000000000000000)".
std::string describe(double value) {
    char shortest[64];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    char text[128];
    std::snprintf(text, sizeof text, "%.*s (0x%016llx)", static_cast<int>(end - shortest),
                  shortest, static_cast<unsigned long long>(bitsOf(value)));
    return text;
}

namespace {
::testing::AssertionResult verdict(bool same, double expected, double actual) {
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected " << describe(expected) << ", got " << describe(actual);
}
}  // namespace

::testing::AssertionResult sameBits(double expected, double actual) {
    const bool bothNaN = std::isnan(expected) && std::isnan(actual);
    return verdict(bothNaN || bitsOf(expected) == bitsOf(actual), expected, actual);
}

::testing::AssertionResult identicalBits(double expected, double actual) {
    return verdict(bitsOf(expected) == bitsOf(actual), expected, actual);
}

}  // namespace vesperlanthorn::testing

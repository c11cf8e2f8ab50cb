// Doubles compared by bit pattern: the results are fixed to the last bit.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace vesperlanthorn::testing {

std::uint64_t bitsOf(double value);
double fromBits(std::uint64_t bits);
// Hex bit pattern plus the shortest decimal, for failure messages.
std::string describe(double value);

// Same bit pattern, or both NaN (the payload of a computed NaN is not fixed).
::testing::AssertionResult sameBits(double expected, double actual);
// Same bit pattern, NaN payloads included: for values that are only moved.
::testing::AssertionResult identicalBits(double expected, double actual);

}  // namespace vesperlanthorn::testing

#define EXPECT_SAME_BITS(expected, actual) \
    EXPECT_TRUE(::vesperlanthorn::testing::sameBits((expected), (actual)))
#define ASSERT_SAME_BITS(expected, actual) \
    ASSERT_TRUE(::vesperlanthorn::testing::sameBits((expected), (actual)))
#define EXPECT_IDENTICAL_BITS(expected, actual) \
    EXPECT_TRUE(::vesperlanthorn::testing::identicalBits((expected), (actual)))

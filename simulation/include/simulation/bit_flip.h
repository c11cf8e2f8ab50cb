// Bit flips in a double, as a radiation upset or a targeted fault makes
// them. Bits are numbered as in the IEEE 754 binary64 pattern: 0 is the
// lowest bit of the fraction, 52 the lowest of the exponent, 63 the sign.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesperlanthorn::simulation {

inline constexpr int bitsPerDouble = 64;

// `count` adjacent bits from `first` upwards (first + count <= 64).
constexpr std::uint64_t bitMask(int first, int count = 1) {
    return (count >= bitsPerDouble ? ~0ull : (1ull << count) - 1) << first;
}

inline void flipBits(double& x, int first, int count = 1) {
    x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ bitMask(first, count));
}

// A bit number written as plain digits, 0 to 63; nullopt otherwise.
std::optional<int> parseBitNumber(std::string_view text);

}  // namespace vesperlanthorn::simulation

// The splitmix64 mixing step: seeds and pseudo-random inputs of the
// command's own, fixed and independent of the C library's rand (which
// belongs to the block's fault injector).
#pragma once

#include <cstdint>

namespace vesperlanthorn::processes {

inline constexpr std::uint64_t splitmix64Increment = 0x9E3779B97F4A7C15ull;

// The output of splitmix64 for state x.
constexpr std::uint64_t mix64(std::uint64_t x) {
    x += splitmix64Increment;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace vesperlanthorn::processes

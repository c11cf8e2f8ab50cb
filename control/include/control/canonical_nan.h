// Every NaN a law computes and hands over for storing is the one quiet NaN
// below. IEEE arithmetic fixes when a result is NaN but not which NaN: which
// operand's payload wins when both are NaN, or whether an invalid operation
// gives the processor's default NaN (sign set on x86) or the compiler's
// folded one (sign clear), is left to the compiler and its optimisation
// level. Writing every computed NaN as this one value makes the stores and
// outputs the same bit for bit in every build. No other bit changes, and no
// result depends on a NaN's bits: the laws compare, and nothing reads a sign.
// Values that are only moved (the triplicated inputs, the field passed
// through, votes) keep their bits.
#pragma once

#include <bit>
#include <cstdint>

namespace vesperlanthorn {

inline constexpr std::uint64_t canonicalNaNBits = 0x7FF8000000000000;
inline constexpr double canonicalNaN = std::bit_cast<double>(canonicalNaNBits);

inline double canonicalised(double x) { return x != x ? canonicalNaN : x; }

}  // namespace vesperlanthorn

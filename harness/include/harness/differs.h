// When an output value of a faulty run differs from its fault-free twin,
// and how. This is the one definition every tool uses.
//
// Two values are the same when their bit patterns are the same, or when
// both are NaN, whatever their signs and payloads: the laws fix that a
// result is NaN, not which NaN. +0 and -0 are different values (the
// zero-sign kind), as are every other pair of distinct bit patterns.
#pragma once

#include <cstdint>
#include <string_view>

#include "harness/ports.h"

namespace vesperlanthorn::tool {

bool outputsDiffer(double twin, double faulty);

// The number of the nine values of a step that differ.
std::uint32_t countDiffering(const StepOutputs& twin, const StepOutputs& faulty);

// How one differing value differs, the first kind that fits:
//   zero-sign  +0 against -0;
//   pi-flip    an angle of out2 within 1e-6 of pi whose sign changed;
//   sign-flip  both nonzero and not NaN, signs differ (the other way);
//   other      anything else (NaN against a number, another magnitude).
enum class DiffKind : std::uint8_t { zeroSign, piFlip, signFlip, other };
inline constexpr std::size_t diffKindCount = 4;
std::string_view diffKindName(DiffKind kind);  // "zero-sign", "pi-flip", ...

// For two values that differ; `output` is 0 to 8 (out0_0 .. out2_2; 6 to 8
// are the angles).
DiffKind classifyDifference(int output, double twin, double faulty);

// "out2_0" for output 6.
std::string_view outputName(int output);

}  // namespace vesperlanthorn::tool

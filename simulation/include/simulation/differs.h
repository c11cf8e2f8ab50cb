// When an output value of a faulty run differs from its fault-free twin,
// and how; and a step's nine outputs judged against the twin's. This is
// the one definition every tool uses.
//
// Two values are the same when their bit patterns are the same, or when
// both are NaN, whatever their signs and payloads: the laws fix that a
// result is NaN, not which NaN. +0 and -0 are different values (the
// zero-sign kind), as are every other pair of distinct bit patterns.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "simulation/ports.h"

namespace vesperlanthorn::simulation {

// Bits first: most values of most runs are the twin's.
inline bool outputsDiffer(double twin, double faulty) {
    return std::bit_cast<std::uint64_t>(twin) != std::bit_cast<std::uint64_t>(faulty) &&
           !(std::isnan(twin) && std::isnan(faulty));
}

// How one differing value differs, the first kind that fits:
//   zero-sign  +0 against -0;
//   pi-flip    an angle of out2 within 1e-6 of pi whose sign changed;
//   sign-flip  both nonzero and not NaN, signs differ (the other way);
//   other      anything else (NaN against a number, another magnitude).
enum class DiffKind : std::uint8_t { zeroSign, piFlip, signFlip, other };
inline constexpr std::size_t diffKindCount = 4;
// The kinds' names in every report, summary and binding, in DiffKind order.
inline constexpr std::array<std::string_view, diffKindCount> diffKindNames{
    "zero-sign", "pi-flip", "sign-flip", "other"};
inline std::string_view diffKindName(DiffKind kind) {
    return diffKindNames[static_cast<std::size_t>(kind)];
}
// The name as a report's column has it: "zero_sign", "pi_flip", ...
std::string diffKindColumn(DiffKind kind);

// The columns of a list of differing values (run --diff), one row per
// value: the step, the output's name, both values and the kind.
inline constexpr std::string_view differencesHeader = "step,output,faulty,twin,kind";

// For two values that differ; `output` is 0 to 8 (out0_0 .. out2_2; 6 to 8
// are the angles).
DiffKind classifyDifference(int output, double twin, double faulty);

// Which outputs of a step differ from the twin's and the kinds among them;
// joined with |=, which outputs differed in some step of a run and how.
struct OutputDifference {
    std::uint16_t outputs = 0;  // bit k: output k differs
    std::uint8_t kinds = 0;     // bit DiffKind

    bool any() const { return outputs != 0; }
    // The differing values of one step (of a join: the outputs that differed).
    std::uint32_t count() const { return static_cast<std::uint32_t>(std::popcount(outputs)); }
    bool has(DiffKind kind) const { return ((kinds >> static_cast<int>(kind)) & 1u) != 0; }
    // Nothing but zero signs: a difference of its own, which the votes may
    // pass on a voted zero without a value changing.
    bool onlyZeroSigns() const { return kinds == 1u << static_cast<int>(DiffKind::zeroSign); }
    void add(int output, DiffKind kind) {
        outputs = static_cast<std::uint16_t>(outputs | 1u << output);
        kinds = static_cast<std::uint8_t>(kinds | 1u << static_cast<int>(kind));
    }
    OutputDifference& operator|=(const OutputDifference& other) {
        outputs = static_cast<std::uint16_t>(outputs | other.outputs);
        kinds = static_cast<std::uint8_t>(kinds | other.kinds);
        return *this;
    }
    friend bool operator==(const OutputDifference&, const OutputDifference&) = default;
};

// A step's outputs against the twin's; `onValue(output, kind)` is called for
// each differing value, in output order, for callers that count or list
// values.
template <typename OnValue>
OutputDifference compareOutputs(const StepOutputs& twin, const StepOutputs& faulty,
                                OnValue&& onValue) {
    OutputDifference d;
    for (int k = 0; k < outputValueCount; ++k) {
        const double a = twin[static_cast<std::size_t>(k)];
        const double b = faulty[static_cast<std::size_t>(k)];
        if (!outputsDiffer(a, b)) continue;
        const DiffKind kind = classifyDifference(k, a, b);
        d.add(k, kind);
        onValue(k, kind);
    }
    return d;
}

inline OutputDifference compareOutputs(const StepOutputs& twin, const StepOutputs& faulty) {
    return compareOutputs(twin, faulty, [](int, DiffKind) {});
}

// The number of the nine values of a step that differ.
inline std::uint32_t countDiffering(const StepOutputs& twin, const StepOutputs& faulty) {
    return compareOutputs(twin, faulty).count();
}

// "out2_0" for output 6.
std::string_view outputName(int output);

}  // namespace vesperlanthorn::simulation

#include "harness/differs.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace vesperlanthorn::tool {
namespace {

// Angles within this of pi on both sides count as a pi flip: atan2 gives
// exactly +pi or -pi on a zero numerator, nearly so on a tiny one.
constexpr double piTolerance = 1e-6;

}  // namespace

bool outputsDiffer(double twin, double faulty) {
    if (std::isnan(twin) && std::isnan(faulty)) return false;
    return std::bit_cast<std::uint64_t>(twin) != std::bit_cast<std::uint64_t>(faulty);
}

std::uint32_t countDiffering(const StepOutputs& twin, const StepOutputs& faulty) {
    std::uint32_t differing = 0;
    for (std::size_t k = 0; k < twin.size(); ++k) differing += outputsDiffer(twin[k], faulty[k]);
    return differing;
}

std::string_view diffKindName(DiffKind kind) {
    switch (kind) {
        case DiffKind::zeroSign: return "zero-sign";
        case DiffKind::piFlip: return "pi-flip";
        case DiffKind::signFlip: return "sign-flip";
        case DiffKind::other: return "other";
    }
    return "?";
}

DiffKind classifyDifference(int output, double twin, double faulty) {
    const bool signsDiffer = std::signbit(twin) != std::signbit(faulty);
    if (twin == 0.0 && faulty == 0.0) return DiffKind::zeroSign;
    if (std::isnan(twin) || std::isnan(faulty) || !signsDiffer) return DiffKind::other;
    if (twin == 0.0 || faulty == 0.0) return DiffKind::other;
    if (output >= 6 && std::fabs(std::fabs(twin) - std::numbers::pi) <= piTolerance &&
        std::fabs(std::fabs(faulty) - std::numbers::pi) <= piTolerance) {
        return DiffKind::piFlip;
    }
    return DiffKind::signFlip;
}

std::string_view outputName(int output) {
    return outputColumns[static_cast<std::size_t>(output)];
}

}  // namespace vesperlanthorn::tool

#include "simulation/differs.h"

#include <cmath>
#include <numbers>

namespace vesperlanthorn::simulation {
namespace {

// Angles within this of pi on both sides count as a pi flip: atan2 gives
// exactly +pi or -pi on a zero numerator, nearly so on a tiny one.
constexpr double piTolerance = 1e-6;

}  // namespace

std::string diffKindColumn(DiffKind kind) {
    std::string name(diffKindName(kind));
    for (char& c : name) c = c == '-' ? '_' : c;
    return name;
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

}  // namespace vesperlanthorn::simulation

/*
 * Walks the element table once, compares each element's three copies by bit pattern, and tallies
 * by store those whose copy 1 alone differs.
 */
#include "simulation/latent.h"

#include <bit>
#include <cmath>

#include "core/elements.h"

namespace vesperlanthorn::simulation {

std::uint32_t LatentCorruption::total() const {
    std::uint32_t sum = 0;
    for (std::uint32_t n : count) sum += n;
    return sum;
}

LatentCorruption scanLatentCorruption() {
    LatentCorruption latent;
    for (const ElementInfo& element : elementTable()) {
        const double c1 = elementCopy(element, 0);
        const double c2 = elementCopy(element, 1);
        const double c3 = elementCopy(element, 2);
        const auto b1 = std::bit_cast<std::uint64_t>(c1);
        const auto b2 = std::bit_cast<std::uint64_t>(c2);
        const auto b3 = std::bit_cast<std::uint64_t>(c3);
        // Once copies 2 and 3 agree, b1 == b2 means all three match. Bits tell 0.0 from -0.0, a
        // corruption counted with difference 0.
        if (b2 != b3 || b1 == b2) continue;
        const auto s = static_cast<std::size_t>(element.store);
        ++latent.count[s];
        const double difference = std::fabs(c1 - c2);
        double& largest = latent.largestDifference[s];
        if (std::isnan(largest)) continue;
        // A NaN difference never compares greater, so it needs its own test.
        if (std::isnan(difference) || difference > largest) largest = difference;
    }
    return latent;
}

}  // namespace vesperlanthorn::simulation

/*
 * Tallies faults by category and site, which callers number from 1 and bySite stores from 0.
 * ScopedFaultCounter hands count and the address of the counts to its observer, so the counts must
 * outlive the counter; each fault reported then raises one cell.
 */
#include "simulation/fault_counts.h"

namespace vesperlanthorn::simulation {

std::uint64_t FaultCounts::category(int c) const {
    std::uint64_t sum = 0;
    for (std::uint64_t n : bySite[static_cast<std::size_t>(c - 1)]) sum += n;
    return sum;
}

std::uint64_t FaultCounts::total() const {
    std::uint64_t sum = 0;
    for (int c = 1; c <= faultCategoryCount; ++c) sum += category(c);
    return sum;
}

void FaultCounts::add(const FaultCounts& other) {
    for (std::size_t c = 0; c < bySite.size(); ++c) {
        for (std::size_t s = 0; s < bySite[c].size(); ++s) bySite[c][s] += other.bySite[c][s];
    }
}

ScopedFaultCounter::ScopedFaultCounter(FaultCounts& counts) : observer_(&count, &counts) {}

void ScopedFaultCounter::count(void* context, std::uint32_t category, std::uint32_t site) {
    auto& counts = *static_cast<FaultCounts*>(context);
    // Numbers out of range are dropped; this also keeps the subtractions below from wrapping at 0.
    if (category >= 1 && category <= faultCategoryCount && site >= 1 &&
        site <= faultSiteCounts[category - 1]) {
        ++counts.bySite[category - 1][site - 1];
    }
}

}  // namespace vesperlanthorn::simulation

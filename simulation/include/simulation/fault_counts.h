// Faults that the injector reports, counted by category and site.
#pragma once

#include <array>
#include <cstdint>

#include "faults/injector.h"
#include "faults/sites.h"

namespace vesperlanthorn::simulation {

struct FaultCounts {
    // bySite[category - 1][site - 1].
    std::array<std::array<std::uint64_t, maxFaultSitesPerCategory>, faultCategoryCount> bySite{};

    std::uint64_t category(int c) const;  // 1 to 4
    std::uint64_t total() const;
    void add(const FaultCounts& other);
};

// Counts every fault the injector injects into `counts` for as long as it
// lives.
class ScopedFaultCounter {
public:
    explicit ScopedFaultCounter(FaultCounts& counts);

private:
    static void count(void* context, std::uint32_t category, std::uint32_t site);
    ScopedFaultObserver observer_;
};

}  // namespace vesperlanthorn::simulation

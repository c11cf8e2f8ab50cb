// Process-wide counts of heap calls, kept by the allocation test binary's
// replacements of operator new/delete and of malloc and friends.
#pragma once

#include <cstddef>

namespace vesperlanthorn::testing {

struct AllocationCounts {
    std::size_t news = 0;      // every operator new form
    std::size_t deletes = 0;   // every operator delete form, null excluded
    std::size_t mallocs = 0;   // malloc, calloc, realloc and the aligned forms
    std::size_t frees = 0;     // free, null excluded

    AllocationCounts operator-(const AllocationCounts& o) const {
        return {news - o.news, deletes - o.deletes, mallocs - o.mallocs, frees - o.frees};
    }
    std::size_t total() const { return news + deletes + mallocs + frees; }
};

AllocationCounts allocationCounts();

// False under AddressSanitizer, which keeps malloc for itself: then only
// operator new and delete are counted.
bool countsMalloc();

}  // namespace vesperlanthorn::testing

// Corruption that the votes hide: elements whose copy 1 differs from copies
// 2 and 3 while those two agree.
#pragma once

#include <array>
#include <cstdint>

namespace vesperlanthorn::simulation {

// Indexed by StoreId: InputStore, OutputStore, StateStore, ParameterStore,
// and the SignalStore's two shared Triples (out0ResultElem0..2, out2Elem0..2).
struct LatentCorruption {
    std::array<std::uint32_t, 5> count{};
    // Largest |copy 1 - copy 2| among them (NaN once any such difference
    // is NaN, e.g. a NaN copy); 0 when there is none.
    std::array<double, 5> largestDifference{};

    std::uint32_t total() const;
};

// Bit-pattern comparison of the live stores.
LatentCorruption scanLatentCorruption();

}  // namespace vesperlanthorn::simulation

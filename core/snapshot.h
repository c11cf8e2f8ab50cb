// The complete block state, copied out and back bit for bit. The block never
// uses it; tools and tests do, to run twins from one state.
#pragma once

#include <cstdint>

#include "core/stores.h"

namespace vesperlanthorn {

struct StoreSnapshot {
    InputStore input;
    OutputStore output;
    StateStore state;
    ParameterStore parameter;
    SignalStore signal;
    std::int32_t firstCallFlag;
};

StoreSnapshot takeSnapshot();
void restoreSnapshot(const StoreSnapshot& snapshot);

}  // namespace vesperlanthorn

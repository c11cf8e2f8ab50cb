// The complete block state as one aggregate: the five stores and
// firstCallFlag, in store order. It is the one list of the stores: a
// snapshot, the state of a fresh load (a value-initialised StoreSnapshot)
// and every serialisation walk it with forEachStore. The block never uses
// it; tools and tests do, to run twins from one state.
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

// Calls f on every member of a snapshot, in store order, firstCallFlag last.
template <typename Snapshot, typename F>
void forEachStore(Snapshot& s, F&& f) {
    f(s.input);
    f(s.output);
    f(s.state);
    f(s.parameter);
    f(s.signal);
    f(s.firstCallFlag);
}

StoreSnapshot takeSnapshot();
void restoreSnapshot(const StoreSnapshot& snapshot);

// The stores as a fresh load of the library leaves them: all zero,
// firstCallFlag 0.
inline void restoreFreshLoad() { restoreSnapshot(StoreSnapshot{}); }

}  // namespace vesperlanthorn

#include "core/snapshot.h"

#include <type_traits>

namespace vesperlanthorn {

// Trivial copies move the bytes, so NaN payloads and signed zeros survive.
static_assert(std::is_trivially_copyable_v<StoreSnapshot>);

StoreSnapshot takeSnapshot() {
    return StoreSnapshot{inputStore, outputStore, stateStore, parameterStore, signalStore,
                         firstCallFlag};
}

void restoreSnapshot(const StoreSnapshot& snapshot) {
    inputStore = snapshot.input;
    outputStore = snapshot.output;
    stateStore = snapshot.state;
    parameterStore = snapshot.parameter;
    signalStore = snapshot.signal;
    firstCallFlag = snapshot.firstCallFlag;
}

}  // namespace vesperlanthorn

#include "tests/support/fresh_stores.h"

#include "core/stores.h"

namespace vesperlanthorn::testing {

void freshStores() {
    inputStore = {};
    outputStore = {};
    stateStore = {};
    parameterStore = {};
    signalStore = {};
    firstCallFlag = 0;
}

}  // namespace vesperlanthorn::testing

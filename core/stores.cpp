/*
 * Holds the five stores and the first-call flag as zeroed globals, and gives the state, parameter
 * and signal stores the values that the first step starts from.
 */
#include "core/stores.h"

namespace vesperlanthorn {

InputStore inputStore{};
OutputStore outputStore{};
StateStore stateStore{};
ParameterStore parameterStore{};
SignalStore signalStore{};
std::int32_t firstCallFlag = 0;

double parameterInitialValue(ParameterElement e) {
    switch (e) {
        case param1:
        case param2:
        case param3:
        case param4:
        case fixedPairParallelGap:
        case param8:
        case fixedPairOppositeGap:
        case primaryAxisNormSqTest:
        case primaryAxisNormSq:
        case param13:
        case param36:
        case secondaryAxis0:
            return 1.0;
        case param6:
        case param28:
        case param33:
            return -1.0;
        // Kept apart from the default because -0.0 and 0.0 compare equal yet differ in bits.
        case param12:
        case param14:
            return -0.0;
        default:
            return 0.0;
    }
}

// Leaves the input and output stores and firstCallFlag alone, so inputs already loaded survive the
// call.
void modelInitialize() {
    for (Triple& t : stateStore.elem) {
        t = Triple{{0.0, 0.0, 0.0}};
    }
    for (std::size_t e = 0; e < ParameterStore::elementCount; ++e) {
        const double v = parameterInitialValue(static_cast<ParameterElement>(e));
        parameterStore.elem[e] = Triple{{v, v, v}};
    }
    for (double& d : signalStore.value) {
        d = 0.0;
    }
}

}  // namespace vesperlanthorn

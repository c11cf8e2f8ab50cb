// Every store element by name: one table that tests, the fault sites and
// the tools all use to address elements the same way.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/stores.h"

namespace vesperlanthorn {

enum class StoreId : std::uint8_t { input, output, state, parameter, signal };

struct ElementInfo {
    std::string_view name;
    StoreId store;
    // Element index in a Triple store; in the SignalStore, the double that
    // holds copy 1.
    std::size_t index;
};

// All named elements, store by store in store order.
std::span<const ElementInfo> elementTable();

// nullptr when no element has that name.
const ElementInfo* findElement(std::string_view name);

// The element of a given store and enumerator.
const ElementInfo& elementInfo(InputElement e);
const ElementInfo& elementInfo(OutputElement e);
const ElementInfo& elementInfo(StateElement e);
const ElementInfo& elementInfo(ParameterElement e);
const ElementInfo& elementInfo(SignalElement e);

inline constexpr std::size_t storeCount = 5;
std::string_view storeName(StoreId store);  // "InputStore", ...
// The store's short name in file columns and option values: "input",
// "output", "state", "parameter", "signal".
std::string_view storeKey(StoreId store);

// Copy c (0 for copy 1) of a named element, in the live stores.
double& elementCopy(const ElementInfo& element, int c);

// A store seen as its run of doubles (3 per Triple), for dumps and
// comparisons that walk every double.
std::size_t storeDoubleCount(StoreId store);
double& storeDouble(StoreId store, std::size_t index);

}  // namespace vesperlanthorn

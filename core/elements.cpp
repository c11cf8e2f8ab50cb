/*
 * Builds one flat, compile-time table of named store elements out of five per-store lists, and
 * gives access to the live doubles behind each entry. An entry holds a name, a store and an index,
 * so a caller can find it by name or by enumerator and pass it to elementCopy to read or write a
 * copy in the process-wide stores. Triple stores count that index in elements and the SignalStore
 * in doubles, and elementCopy hides the difference. The lists follow enumerator order because the
 * enumerator lookups index straight into them.
 */
#include "core/elements.h"

#include <array>

namespace vesperlanthorn {
namespace {

// One argument gives both the text and the index, so a renamed enumerator cannot leave a stale
// name behind.
#define VL_ELEMENT(store, name) ElementInfo{#name, StoreId::store, name}
// The index here is an offset in doubles, not the enumerator: out0ResultElem1 gives 3 + 3 × 1 = 6
// and out2Elem0 gives 1586.
#define VL_SIGNAL(name) ElementInfo{#name, StoreId::signal, SignalStore::offsetOf(name)}

// The array size comes from the enumeration, so a surplus entry does not compile. A forgotten one
// leaves a value-initialised last entry with index 0, which the inOrder assertion below rejects.
constexpr std::array<ElementInfo, inputElementCount> inputElements{{
    VL_ELEMENT(input, in0Elem0), VL_ELEMENT(input, in0Elem1), VL_ELEMENT(input, in0Elem2),
    VL_ELEMENT(input, in1Elem0), VL_ELEMENT(input, in1Elem1), VL_ELEMENT(input, in1Elem2),
    VL_ELEMENT(input, in1Elem3), VL_ELEMENT(input, in2Elem0), VL_ELEMENT(input, in2Elem1),
    VL_ELEMENT(input, in2Elem2), VL_ELEMENT(input, in3Elem0), VL_ELEMENT(input, in3Elem1),
    VL_ELEMENT(input, in3Elem2), VL_ELEMENT(input, in3Elem3), VL_ELEMENT(input, in4Elem0),
    VL_ELEMENT(input, in4Elem1), VL_ELEMENT(input, in4Elem2), VL_ELEMENT(input, in5Elem0),
    VL_ELEMENT(input, in5Elem1), VL_ELEMENT(input, in5Elem2), VL_ELEMENT(input, modeInput),
}};

constexpr std::array<ElementInfo, outputElementCount> outputElements{{
    VL_ELEMENT(output, out0Elem0), VL_ELEMENT(output, out0Elem1), VL_ELEMENT(output, out0Elem2),
    VL_ELEMENT(output, out1Elem0), VL_ELEMENT(output, out1Elem1), VL_ELEMENT(output, out1Elem2),
}};

constexpr std::array<ElementInfo, stateElementCount> stateElements{{
    VL_ELEMENT(state, mode2Delay0),      VL_ELEMENT(state, mode2Delay1),
    VL_ELEMENT(state, mode2Delay2),      VL_ELEMENT(state, mode2Integrator0),
    VL_ELEMENT(state, mode2Integrator1), VL_ELEMENT(state, mode2Integrator2),
    VL_ELEMENT(state, mode1Delay0),      VL_ELEMENT(state, mode1Delay1),
    VL_ELEMENT(state, mode1Delay2),      VL_ELEMENT(state, mode1Integrator0),
    VL_ELEMENT(state, mode1Integrator1), VL_ELEMENT(state, mode1Integrator2),
    VL_ELEMENT(state, prevIn0Elem0),     VL_ELEMENT(state, prevIn0Elem1),
    VL_ELEMENT(state, prevIn0Elem2),
}};

constexpr std::array<ElementInfo, parameterElementCount> parameterElements{{
    VL_ELEMENT(parameter, param0),
    VL_ELEMENT(parameter, param1),
    VL_ELEMENT(parameter, param2),
    VL_ELEMENT(parameter, param3),
    VL_ELEMENT(parameter, param4),
    VL_ELEMENT(parameter, param5),
    VL_ELEMENT(parameter, param6),
    VL_ELEMENT(parameter, fixedPairParallelGap),
    VL_ELEMENT(parameter, param8),
    VL_ELEMENT(parameter, fixedPairOppositeGap),
    VL_ELEMENT(parameter, primaryAxisNormSqTest),
    VL_ELEMENT(parameter, primaryAxisNormSq),
    VL_ELEMENT(parameter, param12),
    VL_ELEMENT(parameter, param13),
    VL_ELEMENT(parameter, param14),
    VL_ELEMENT(parameter, param15),
    VL_ELEMENT(parameter, param16),
    VL_ELEMENT(parameter, param17),
    VL_ELEMENT(parameter, param18),
    VL_ELEMENT(parameter, param19),
    VL_ELEMENT(parameter, param20),
    VL_ELEMENT(parameter, param21),
    VL_ELEMENT(parameter, param22),
    VL_ELEMENT(parameter, primaryFlipAxis0),
    VL_ELEMENT(parameter, primaryFlipAxis1),
    VL_ELEMENT(parameter, primaryFlipAxis2),
    VL_ELEMENT(parameter, param26),
    VL_ELEMENT(parameter, param27),
    VL_ELEMENT(parameter, param28),
    VL_ELEMENT(parameter, param29),
    VL_ELEMENT(parameter, param30),
    VL_ELEMENT(parameter, param31),
    VL_ELEMENT(parameter, param32),
    VL_ELEMENT(parameter, param33),
    VL_ELEMENT(parameter, param34),
    VL_ELEMENT(parameter, param35),
    VL_ELEMENT(parameter, param36),
    VL_ELEMENT(parameter, param37),
    VL_ELEMENT(parameter, param38),
    VL_ELEMENT(parameter, param39),
    VL_ELEMENT(parameter, param40),
    VL_ELEMENT(parameter, secondaryAxis0),
    VL_ELEMENT(parameter, secondaryAxis1),
    VL_ELEMENT(parameter, secondaryAxis2),
}};

// The indexes are 3, 6, 9, 1586, 1589 and 1592, so inOrder cannot check this list. Keep it in
// SignalElement order by hand, because elementInfo indexes it by enumerator.
constexpr std::array<ElementInfo, signalElementCount> signalElements{{
    VL_SIGNAL(out0ResultElem0), VL_SIGNAL(out0ResultElem1), VL_SIGNAL(out0ResultElem2),
    VL_SIGNAL(out2Elem0),       VL_SIGNAL(out2Elem1),       VL_SIGNAL(out2Elem2),
}};

#undef VL_ELEMENT
#undef VL_SIGNAL

// 21 + 6 + 15 + 44 + 6 = 92 entries.
constexpr std::size_t tableSize = inputElements.size() + outputElements.size() +
                                  stateElements.size() + parameterElements.size() +
                                  signalElements.size();

// Appends the lists in StoreId order with one running index: inputs land at 0 to 20, outputs at 21
// to 26, states at 27 to 41, parameters at 42 to 85 and signals at 86 to 91.
constexpr std::array<ElementInfo, tableSize> buildTable() {
    std::array<ElementInfo, tableSize> all{};
    std::size_t i = 0;
    for (const auto& e : inputElements) all[i++] = e;
    for (const auto& e : outputElements) all[i++] = e;
    for (const auto& e : stateElements) all[i++] = e;
    for (const auto& e : parameterElements) all[i++] = e;
    for (const auto& e : signalElements) all[i++] = e;
    return all;
}

// Static storage keeps the spans and pointers handed out below valid for the whole program.
constexpr std::array<ElementInfo, tableSize> table = buildTable();

// Each sub-table must list its store's elements in enumerator order.
template <std::size_t N>
constexpr bool inOrder(const std::array<ElementInfo, N>& elements) {
    for (std::size_t i = 0; i < N; ++i) {
        if (elements[i].index != i) return false;
    }
    return true;
}
static_assert(inOrder(inputElements) && inOrder(outputElements) && inOrder(stateElements) &&
              inOrder(parameterElements));

}  // namespace

std::span<const ElementInfo> elementTable() { return table; }

// Linear scan for an exact, case-sensitive match. The result points into the static table, so the
// caller must not free it.
const ElementInfo* findElement(std::string_view name) {
    for (const ElementInfo& e : table) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// These overloads do not check the range, so a Count enumerator must not be passed. They refer to
// the per-store lists, not to the joined table, so the address differs from the one findElement
// returns for the same element.
const ElementInfo& elementInfo(InputElement e) { return inputElements[e]; }
const ElementInfo& elementInfo(OutputElement e) { return outputElements[e]; }
const ElementInfo& elementInfo(StateElement e) { return stateElements[e]; }
const ElementInfo& elementInfo(ParameterElement e) { return parameterElements[e]; }
const ElementInfo& elementInfo(SignalElement e) { return signalElements[e]; }

std::string_view storeName(StoreId store) {
    switch (store) {
        case StoreId::input: return "InputStore";
        case StoreId::output: return "OutputStore";
        case StoreId::state: return "StateStore";
        case StoreId::parameter: return "ParameterStore";
        case StoreId::signal: return "SignalStore";
    }
    // Reached only by a value outside the enumeration; every enumerator returns above.
    return "";
}

std::string_view storeKey(StoreId store) {
    switch (store) {
        case StoreId::input: return "input";
        case StoreId::output: return "output";
        case StoreId::state: return "state";
        case StoreId::parameter: return "parameter";
        case StoreId::signal: return "signal";
    }
    return "";
}

// c must be 0 to 2; it is not checked, and a larger value would reach into the next element.
double& elementCopy(const ElementInfo& element, int c) {
    const auto copy = static_cast<std::size_t>(c);
    if (element.store == StoreId::signal) {
        // The index already counts doubles: copy 2 of out0ResultElem1 is value[6 + 1].
        return signalStore.value[element.index + copy];
    }
    // Element index to double index: out0Elem1 with c = 2 becomes double 3 × 1 + 2 = 5, which
    // storeDouble splits back into elem[1].copy[2].
    return storeDouble(element.store, 3 * element.index + copy);
}

// The exclusive upper bound for storeDouble's index: 63, 18, 45, 132 and 1910 doubles in StoreId
// order.
std::size_t storeDoubleCount(StoreId store) {
    switch (store) {
        case StoreId::input: return 3 * InputStore::elementCount;
        case StoreId::output: return 3 * OutputStore::elementCount;
        case StoreId::state: return 3 * StateStore::elementCount;
        case StoreId::parameter: return 3 * ParameterStore::elementCount;
        case StoreId::signal: return SignalStore::doubleCount;
    }
    return 0;
}

double& storeDouble(StoreId store, std::size_t index) {
    switch (store) {
        // The quotient picks the Triple and the remainder the copy: double 62 is elem[20].copy[2],
        // the last copy of modeInput.
        case StoreId::input: return inputStore.elem[index / 3].copy[index % 3];
        case StoreId::output: return outputStore.elem[index / 3].copy[index % 3];
        case StoreId::state: return stateStore.elem[index / 3].copy[index % 3];
        case StoreId::parameter: return parameterStore.elem[index / 3].copy[index % 3];
        // Signals leave the switch for the common return, since their store is a plain run of
        // doubles with no Triples to split.
        case StoreId::signal: break;
    }
    return signalStore.value[index];
}

}  // namespace vesperlanthorn

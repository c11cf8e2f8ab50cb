// The block's process-wide stores: every value that lives from one step to
// the next, at fixed places, with the names every other module uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/triple.h"

namespace vesperlanthorn {

// The triplicated block inputs. in7 and in8 are used in their own step only.
enum InputElement : std::uint8_t {
    in0Elem0, in0Elem1, in0Elem2,
    in1Elem0, in1Elem1, in1Elem2, in1Elem3,
    in2Elem0, in2Elem1, in2Elem2,
    in3Elem0, in3Elem1, in3Elem2, in3Elem3,
    in4Elem0, in4Elem1, in4Elem2,
    in5Elem0, in5Elem1, in5Elem2,
    modeInput,
    inputElementCount
};

enum OutputElement : std::uint8_t {
    out0Elem0, out0Elem1, out0Elem2,
    out1Elem0, out1Elem1, out1Elem2,
    outputElementCount
};

enum StateElement : std::uint8_t {
    mode2Delay0, mode2Delay1, mode2Delay2,
    mode2Integrator0, mode2Integrator1, mode2Integrator2,
    mode1Delay0, mode1Delay1, mode1Delay2,
    mode1Integrator0, mode1Integrator1, mode1Integrator2,
    prevIn0Elem0, prevIn0Elem1, prevIn0Elem2,
    stateElementCount
};

enum ParameterElement : std::uint8_t {
    param0, param1, param2, param3, param4, param5, param6,
    fixedPairParallelGap,   // 7
    param8,
    fixedPairOppositeGap,   // 9
    primaryAxisNormSqTest,  // 10
    primaryAxisNormSq,      // 11
    param12, param13, param14,
    param15, param16, param17, param18, param19, param20, param21, param22,
    primaryFlipAxis0, primaryFlipAxis1, primaryFlipAxis2,  // 23 to 25
    param26, param27, param28,
    param29, param30, param31, param32, param33, param34, param35, param36,
    param37, param38, param39, param40,
    secondaryAxis0, secondaryAxis1, secondaryAxis2,  // 41 to 43
    parameterElementCount
};

// The SignalStore is a run of doubles; only these Triples in it carry values
// from one step to the next.
enum SignalElement : std::uint8_t {
    out0ResultElem0, out0ResultElem1, out0ResultElem2,
    out2Elem0, out2Elem1, out2Elem2,
    signalElementCount
};

static_assert(inputElementCount == 21);
static_assert(outputElementCount == 6);
static_assert(stateElementCount == 15);
static_assert(parameterElementCount == 44);

// A store of Triples, indexed by its own element enumeration only.
template <typename Element, std::size_t Count>
struct TripleStore {
    static constexpr std::size_t elementCount = Count;
    Triple elem[Count];

    Triple& operator[](Element e) { return elem[e]; }
    const Triple& operator[](Element e) const { return elem[e]; }
};

using InputStore = TripleStore<InputElement, inputElementCount>;
using OutputStore = TripleStore<OutputElement, outputElementCount>;
using StateStore = TripleStore<StateElement, stateElementCount>;
using ParameterStore = TripleStore<ParameterElement, parameterElementCount>;

// 1910 doubles. out0ResultElem0..2 occupy doubles 3 to 11 and out2Elem0..2
// doubles 1586 to 1594. The laws keep their other intermediates in the step,
// so the remaining doubles are held only to keep the record's shape.
struct SignalStore {
    static constexpr std::size_t doubleCount = 1910;
    static constexpr std::size_t out0ResultOffset = 3;
    static constexpr std::size_t out2Offset = 1586;

    double value[doubleCount];

    static constexpr std::size_t offsetOf(SignalElement e) {
        return e < out2Elem0 ? out0ResultOffset + 3 * std::size_t{e}
                             : out2Offset + 3 * (std::size_t{e} - out2Elem0);
    }
    // Copy c (0 for copy 1) of a shared Triple.
    double& copy(SignalElement e, int c) { return value[offsetOf(e) + static_cast<std::size_t>(c)]; }
    double copy(SignalElement e, int c) const {
        return value[offsetOf(e) + static_cast<std::size_t>(c)];
    }
    double voted(SignalElement e) const { return vote(copy(e, 0), copy(e, 1), copy(e, 2)); }
};

static_assert(SignalStore::offsetOf(out0ResultElem2) == 9);
static_assert(SignalStore::offsetOf(out2Elem2) == 1592);

// One set per process, zero when the library is loaded, shared by every
// block instance.
extern InputStore inputStore;
extern OutputStore outputStore;
extern StateStore stateStore;
extern ParameterStore parameterStore;
extern SignalStore signalStore;
// 0 until the first step has initialised the stores.
extern std::int32_t firstCallFlag;

// First-step values: StateStore and SignalStore zero, ParameterStore at its
// constants. Input and output stores are left alone.
void modelInitialize();

// The first-step value of a parameter, the same in all three copies.
double parameterInitialValue(ParameterElement e);

}  // namespace vesperlanthorn

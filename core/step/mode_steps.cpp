/*
 * Carries the elements of each mode from the global stores to the pure laws and back, with the
 * three copies kept apart on the way in so that the laws can vote. Modes 1 and 2 each build an
 * error quaternion in two stages and then share the axis laws, with separate delays and
 * integrators. The out0 results land in the SignalStore, and modelStep copies them to the
 * OutputStore after the law.
 */
#include "core/step/mode_steps.h"

#include "control/mode0.h"
#include "control/mode2.h"

namespace vesperlanthorn {
namespace {

// Three consecutive elements of a store as vector copies, and back.
template <typename Store, typename Element>
VectorCopies readVector(const Store& store, Element first) {
    return vectorCopiesOf(store[first], store[static_cast<Element>(first + 1)],
                          store[static_cast<Element>(first + 2)]);
}

// `first` is the first of three consecutive Triples of a store.
void writeVector(Triple* first, const VectorCopies& x) {
    // Copies are stored as they come, without a vote, so a copy that differs from the other two
    // still differs in the store.
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) first[k].copy[c] = x.v[k][c];
    }
}

}  // namespace

void mode0Step() {
    const Mode0Result r =
        mode0Law(readVector(inputStore, in0Elem0), readVector(stateStore, prevIn0Elem0));
    writeVector(&outputStore[out1Elem0], r.passThrough);
    writeVector(&stateStore[prevIn0Elem0], r.previous);
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            // The command has one value per axis, so all three copies receive the same number,
            // unlike out1 above.
            signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c) = r.command.v[k];
        }
    }
}

Mode1Parameters mode1Parameters() {
    const ParameterStore& p = parameterStore;
    // The values are matched to the members by position, not by name, so their order must follow
    // the declaration of Mode1Parameters.
    return Mode1Parameters{
        p[fixedPairParallelGap],
        p[fixedPairOppositeGap],
        p[primaryAxisNormSqTest],
        p[primaryAxisNormSq],
        vectorCopiesOf(p[primaryFlipAxis0], p[primaryFlipAxis1], p[primaryFlipAxis2]),
        vectorCopiesOf(p[secondaryAxis0], p[secondaryAxis1], p[secondaryAxis2]),
    };
}

void mode1Step() {
    const InputStore& in = inputStore;
    const QuaternionCopies in1 =
        quaternionCopiesOf(in[in1Elem0], in[in1Elem1], in[in1Elem2], in[in1Elem3]);
    const Mode1Parameters parameters = mode1Parameters();
    const Mode1Primary primary = mode1PrimaryStage(in1, readVector(in, in2Elem0), parameters);
    const Mode1Secondary secondary = mode1SecondaryStage(primary, parameters.secondaryAxis);
    attitudeErrorToCommands(secondary.errorQuaternion, mode1AxisLawState);
}

void mode2Step() {
    const InputStore& in = inputStore;
    const QuaternionCopies in3 =
        quaternionCopiesOf(in[in3Elem0], in[in3Elem1], in[in3Elem2], in[in3Elem3]);
    const Mode2Reference reference =
        mode2ReferenceStage(readVector(in, in4Elem0), readVector(in, in5Elem0));
    const Mode2Error error = mode2ErrorStage(in3, reference.reference);
    // Stage E.
    attitudeErrorToCommands(error.errorQuaternion, mode2AxisLawState);
}

void attitudeErrorToCommands(const QuaternionCopies& error, const AxisLawElements& instance) {
    AxisLawState state;
    // The law works on a local copy of the state. Only the elements named by the instance are read
    // and written, so the other mode's memory stays frozen.
    for (int k = 0; k < 3; ++k) {
        state.delay[k] = stateStore[instance.delay[k]];
        state.integrator[k] = stateStore[instance.integrator[k]];
    }
    const AttitudeCommands r = attitudeCommands(error, state);
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            // The angle is a single value spread over the copies, while the result keeps a
            // separate value for each copy.
            signalStore.copy(static_cast<SignalElement>(out2Elem0 + k), c) = r.angles.angle[k];
            signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c) = r.result.v[k][c];
        }
        stateStore[instance.delay[k]] = r.next.delay[k];
        stateStore[instance.integrator[k]] = r.next.integrator[k];
    }
}

}  // namespace vesperlanthorn

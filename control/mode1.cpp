// Mode 1 on the stores: read in1, in2 and the parameters, run the primary
// and the secondary stage, hand the error quaternion to the mode-1 axis laws.
#include "control/mode1.h"

#include "control/attitude_error.h"
#include "core/stores.h"

namespace vesperlanthorn {

Mode1Parameters mode1Parameters() {
    const ParameterStore& p = parameterStore;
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
    const VectorCopies in2 = vectorCopiesOf(in[in2Elem0], in[in2Elem1], in[in2Elem2]);
    const Mode1Parameters parameters = mode1Parameters();

    const Mode1Primary primary = mode1PrimaryStage(in1, in2, parameters);
    const Mode1Secondary secondary = mode1SecondaryStage(primary, parameters.secondaryAxis);
    attitudeErrorToCommands(secondary.errorQuaternion, mode1AxisLawState);
}

}  // namespace vesperlanthorn

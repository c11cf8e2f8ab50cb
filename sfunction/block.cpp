/*
 * Describes a Simulink S-function block to its host by filling in the SimStruct: ports, work
 * sizes, flags and a single sample time. mdlInitializeSizes does most of this and returns early
 * when parameters were passed or a port count is refused, leaving the later fields as they were.
 * The remaining callbacks adjust port types, forward dimension proposals to the host or report an
 * error.
 */
#include "sfunction/block.h"

#include "sfunction/diagnostics.h"

namespace vesperlanthorn {
namespace {

std::int32_t askPortCount(const PortCountOperation& op, std::int32_t count) {
    // A record without the operation cannot take ports: treated as a refusal.
    return op.apply != nullptr ? op.apply(op.bound, count) : 0;
}

}  // namespace

void mdlInitializeSizes(SimStruct* s) {
    // The expected count is stored before the test, so that the host can compare it with the
    // actual one after the early return.
    s->sizes[sizes::dialogParamsExpected] = 0;
    if (s->dialogParamCount != 0) return;

    s->sizes[sizes::continuousStates] = 0;
    s->sizes[sizes::discreteStates] = 0;

    // Only the masked field is replaced, here with 1; the other bits belong to the host and are
    // kept.
    s->blockProperty = static_cast<std::uint8_t>((s->blockProperty & ~blockPropertyMask) |
                                                 (1u << blockPropertyShift));
    setFlagsWord(*s, (flagsWord(*s) & ~flagbits::blockFieldMask) |
                         (1u << flagbits::blockFieldShift));

    // The count must be accepted before inputPorts is indexed, because the host provides the port
    // records in response to it.
    if (askPortCount(s->setNumInputPorts, inputPortCount) == 0) return;
    for (int p = 0; p < inputPortCount; ++p) {
        InputPort& port = s->inputPorts[p];
        port.width = ports::inputWidth[static_cast<std::size_t>(p)];
        port.dataTypeId = inputPortTypes[p];
        port.complexity = 0;
        port.directFeedthrough = 1;
        port.contiguous = 1;
    }

    if (askPortCount(s->setNumOutputPorts, outputPortCount) == 0) return;
    for (int p = 0; p < outputPortCount; ++p) {
        OutputPort& port = s->outputPorts[p];
        port.width = outputPortWidth;
        port.dataTypeId = typeDouble;
        port.complexity = 0;
    }

    s->sizes[sizes::pointerWork] = 0;
    // One sample time matches the single entry, index 0, that mdlInitializeSampleTimes fills in.
    s->sizes[sizes::sampleTimes] = 1;
    s->sizes[sizes::realWork] = 0;
    s->sizes[sizes::integerWork] = 0;
    s->sizes[sizes::modes] = 0;
    s->sizes[sizes::nonsampledZeroCrossings] = 0;

    // The version label is optional: a host without this service still gets a complete block.
    if (s->modelInfo != nullptr && s->modelInfo->genericService != nullptr) {
        s->modelInfo->genericService(s, versionLabelServiceCode, 0, versionLabel);
    }

    setOptionsWord(*s, blockOptions);
}

void mdlInitializeSampleTimes(SimStruct* s) {
    s->sampleTime[0] = -1.0;  // inherited from the driving blocks
    setFlagsWord(*s, (flagsWord(*s) & ~flagbits::sampleTimeFieldMask) |
                         (1u << flagbits::sampleTimeFieldShift));
    s->offsetTime[0] = 0.0;
}

void mdlStart(SimStruct*) {}

void mdlTerminate(SimStruct*) {}

void mdlSetInputPortDataType(SimStruct* s, std::int32_t, std::int32_t dataTypeId) {
    s->inputPorts[0].dataTypeId = dataTypeId;
}

void mdlSetOutputPortDataType(SimStruct* s, std::int32_t, std::int32_t dataTypeId) {
    s->outputPorts[0].dataTypeId = dataTypeId;
}

void mdlSetDefaultPortDataTypes(SimStruct* s) {
    s->inputPorts[0].dataTypeId = typeDouble;
    s->outputPorts[0].dataTypeId = typeDouble;
}

std::int32_t mdlSetInputPortDimensionInfo(SimStruct* s, std::int32_t port,
                                          const DimensionsInfo* proposal) {
    // Without a host function the proposal is refused with 0; otherwise the host's own answer is
    // returned.
    if (s->modelInfo == nullptr || s->modelInfo->setInputPortDimensions == nullptr) return 0;
    return s->modelInfo->setInputPortDimensions(s, port, proposal);
}

std::int32_t mdlSetOutputPortDimensionInfo(SimStruct* s, std::int32_t port,
                                           const DimensionsInfo* proposal) {
    if (s->modelInfo == nullptr || s->modelInfo->setOutputPortDimensions == nullptr) return 0;
    return s->modelInfo->setOutputPortDimensions(s, port, proposal);
}

// The block's sample time is inherited, not variable, so there is no next hit to compute and a
// call is answered with an error status.
void mdlGetTimeOfNextVarHit(SimStruct* s) { setErrorStatus(s, diagnostics::noTimeOfNextVarHit); }

void mdlZeroCrossings(SimStruct* s) { setErrorStatus(s, diagnostics::noZeroCrossings); }

}  // namespace vesperlanthorn

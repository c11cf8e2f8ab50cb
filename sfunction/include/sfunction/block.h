// The block VesperlanthornSfunc as the simulation host sees it: the
// callbacks that declare its shape in the block record and the output
// callback that runs one step of the control software.
#pragma once

#include <cstdint>

#include "core/step/ports.h"
#include "core/step/step.h"
#include "hostapi/simstruct.h"

namespace vesperlanthorn {

inline constexpr char blockName[] = "VesperlanthornSfunc";
inline constexpr char versionLabel[] = "10.2";
inline constexpr std::int32_t versionLabelServiceCode = 299;
inline constexpr std::uint32_t blockOptions = 0x20080002u;  // bits 1, 19 and 29

// The ports are the step's (core/step/ports.h); the data type ids are the
// S-function API's built-in ones.
inline constexpr int inputPortCount = ports::inputCount;
inline constexpr int outputPortCount = ports::outputCount;
inline constexpr int outputPortWidth = ports::outputWidth;
inline constexpr std::int32_t typeDouble = 0;
inline constexpr std::int32_t typeUint32 = 7;
inline constexpr std::int32_t inputPortTypes[inputPortCount] = {
    typeDouble, typeDouble, typeDouble, typeDouble, typeDouble,
    typeDouble, typeDouble, typeUint32, typeUint32};

void mdlInitializeSizes(SimStruct* s);
void mdlInitializeSampleTimes(SimStruct* s);
// Inline, so that the flagged output call makes no call of its own before
// the step's.
inline void mdlOutputs(SimStruct* s, std::int32_t /*tid*/) {
    const InputPort* in = s->inputPorts;
    const OutputPort* out = s->outputPorts;
    stepEntry(in[0].signal, in[1].signal, in[2].signal, in[3].signal, in[4].signal,
              in[5].signal, in[6].signal, in[7].signal, in[8].signal, out[0].signal,
              out[1].signal, out[2].signal);
}
void mdlStart(SimStruct* s);
void mdlTerminate(SimStruct* s);
void mdlSetInputPortDataType(SimStruct* s, std::int32_t port, std::int32_t dataTypeId);
void mdlSetOutputPortDataType(SimStruct* s, std::int32_t port, std::int32_t dataTypeId);
void mdlSetDefaultPortDataTypes(SimStruct* s);
std::int32_t mdlSetInputPortDimensionInfo(SimStruct* s, std::int32_t port,
                                          const DimensionsInfo* proposal);
std::int32_t mdlSetOutputPortDimensionInfo(SimStruct* s, std::int32_t port,
                                           const DimensionsInfo* proposal);
void mdlGetTimeOfNextVarHit(SimStruct* s);
void mdlZeroCrossings(SimStruct* s);

}  // namespace vesperlanthorn

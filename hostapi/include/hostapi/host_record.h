// A block record as this process's host builds it: every table the record
// points at lives inside one fixed object, and the record is registered as
// live for as long as the object holds it.
#pragma once

#include <cstdint>

#include "hostapi/simstruct.h"

namespace vesperlanthorn::host {

inline constexpr int maxHostPorts = 16;
inline constexpr int versionLabelCapacity = 16;

struct HostRecord {
    SimStruct record;
    ModelInfo modelInfo;
    AuxiliaryRecord auxiliary;
    AuxiliarySubBlock subBlocks[2];
    ExtensionTable extensions;
    InputPort inputTable[maxHostPorts];
    OutputPort outputTable[maxHostPorts];
    // What the host's generic service has been told.
    char versionLabel[versionLabelCapacity];
    std::int32_t code280Calls;
};

// Zero-fills the holder, wires the record to its own tables, names the
// model, sets the host's generic service and registers the record as live.
// Its set-number-of-ports operations keep the entries of ports that stay
// declared, so the signals attached after the sizes call survive another.
// The holder must stay where it is until releaseHostRecord.
// False when the registry of live records is full.
bool initHostRecord(HostRecord& h, const char* modelName);
void releaseHostRecord(HostRecord& h);

// The holder of a record made by initHostRecord.
HostRecord& holderOf(SimStruct* s);

// The host's generic service: code 299 records the version label, code 280
// is counted.
std::int32_t hostGenericService(SimStruct* s, std::int32_t code, std::int32_t value,
                                const void* data);

}  // namespace vesperlanthorn::host

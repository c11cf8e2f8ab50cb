/*
 * Builds a block record whose tables lie in one holder object and answers the calls made back
 * through it. initHostRecord wires the pointers and registers the record; the port-count setters
 * and hostGenericService then reach the holder through the bound pointer or holderOf. Because the
 * record points into its own holder, the holder must stay in place until releaseHostRecord.
 */
#include "host/simstruct/host_record.h"

#include <cstring>

namespace vesperlanthorn::host {
namespace {

std::int32_t setInputPortCount(void* bound, std::int32_t count) {
    auto& h = *static_cast<HostRecord*>(bound);
    if (count < 0 || count > maxHostPorts) return 0;
    // An accepted count zeroes the whole table, signal addresses included, so signals are attached
    // after this call.
    std::memset(h.inputTable, 0, sizeof h.inputTable);
    h.record.sizes[sizes::inputPorts] = count;
    h.record.inputPorts = count > 0 ? h.inputTable : nullptr;
    setFlagsWord(h.record, flagsWord(h.record) | flagbits::portCountsDeclared);
    return 1;
}

std::int32_t setOutputPortCount(void* bound, std::int32_t count) {
    auto& h = *static_cast<HostRecord*>(bound);
    if (count < 0 || count > maxHostPorts) return 0;
    std::memset(h.outputTable, 0, sizeof h.outputTable);
    h.record.sizes[sizes::outputPorts] = count;
    h.record.outputPorts = count > 0 ? h.outputTable : nullptr;
    setFlagsWord(h.record, flagsWord(h.record) | flagbits::portCountsDeclared);
    return 1;
}

}  // namespace

// holderOf casts a record's address straight to its holder, which holds only while the record is
// the first member.
static_assert(offsetof(HostRecord, record) == 0);

bool initHostRecord(HostRecord& h, const char* modelName) {
    std::memset(&h, 0, sizeof h);
    SimStruct& s = h.record;
    s.modelName = modelName;
    s.path = modelName;
    s.modelInfo = &h.modelInfo;
    s.auxiliary = &h.auxiliary;
    h.auxiliary.first = &h.subBlocks[0];
    h.auxiliary.second = &h.subBlocks[1];
    s.extensions = &h.extensions;
    s.hostOwned = &h;
    s.setNumInputPorts = {setInputPortCount, &h};
    s.setNumOutputPorts = {setOutputPortCount, &h};
    h.modelInfo.genericService = hostGenericService;
    return registerLiveRecord(&s);
}

void releaseHostRecord(HostRecord& h) { releaseLiveRecord(&h.record); }

HostRecord& holderOf(SimStruct* s) { return *reinterpret_cast<HostRecord*>(s); }

std::int32_t hostGenericService(SimStruct* s, std::int32_t code, std::int32_t, const void* data) {
    HostRecord& h = holderOf(s);
    if (code == 299 && data != nullptr) {
        // The copy stops one short of the capacity, so a longer label is cut and the last byte
        // keeps the zero from initHostRecord.
        std::strncpy(h.versionLabel, static_cast<const char*>(data), versionLabelCapacity - 1);
        return 1;
    }
    if (code == 280) {
        ++h.code280Calls;
        return 1;
    }
    return 0;
}

}  // namespace vesperlanthorn::host

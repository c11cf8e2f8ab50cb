#include "hostapi/host_record.h"

#include <cstring>

namespace vesperlanthorn::host {
namespace {

// Accepts a count that fits the record's fixed table, hands out the table
// and notes that the counts were declared. The first declaration gets the
// table zero-filled. A later one (a second sizes call through the record's
// locator) keeps the entries of the ports that stay, with the signals the
// host attached to them, and clears the rest: clearing them all would leave
// the next step reading through null signal addresses.
template <typename Port>
std::int32_t setPortCount(HostRecord& h, std::int32_t count, Port (&table)[maxHostPorts],
                          Port*& ports, int sizesIndex) {
    if (count < 0 || count > maxHostPorts) return 0;
    const std::int32_t declared = h.record.sizes[sizesIndex];
    const std::int32_t kept =
        ports == table && declared > 0 ? (declared < count ? declared : count) : 0;
    std::memset(table + kept, 0, sizeof(Port) * static_cast<std::size_t>(maxHostPorts - kept));
    h.record.sizes[sizesIndex] = count;
    ports = count > 0 ? table : nullptr;
    setFlagsWord(h.record, flagsWord(h.record) | flagbits::portCountsDeclared);
    return 1;
}

std::int32_t setInputPortCount(void* bound, std::int32_t count) {
    auto& h = *static_cast<HostRecord*>(bound);
    return setPortCount(h, count, h.inputTable, h.record.inputPorts, sizes::inputPorts);
}

std::int32_t setOutputPortCount(void* bound, std::int32_t count) {
    auto& h = *static_cast<HostRecord*>(bound);
    return setPortCount(h, count, h.outputTable, h.record.outputPorts, sizes::outputPorts);
}

}  // namespace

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

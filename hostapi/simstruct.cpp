/*
 * Reads and writes the error status, options and flags of a SimStruct, and keeps a fixed table of
 * the addresses of live records. A slot holding 0 is free; registering fills the first free one
 * and releasing sets it back to 0. lastLiveRecord remembers the address last newly registered or
 * found by a search, so releasing has to clear it as well.
 */
#include "hostapi/simstruct.h"

namespace vesperlanthorn {
namespace {

// Addresses only: a registered record is never read through the registry.
std::uintptr_t liveRecords[liveRecordCapacity];

std::uintptr_t addressOf(const SimStruct* s) { return reinterpret_cast<std::uintptr_t>(s); }

}  // namespace

SimStruct* rootRecord(SimStruct* s) { return s->root != nullptr ? s->root : s; }

void setErrorStatus(SimStruct* s, const char* text) { rootRecord(s)->errorStatus = text; }

// The cast keeps the bits: a word with its top bit set is stored as a negative number and reads
// back unchanged.
std::uint32_t optionsWord(const SimStruct& s) {
    return static_cast<std::uint32_t>(s.sizes[sizes::options]);
}
void setOptionsWord(SimStruct& s, std::uint32_t word) {
    s.sizes[sizes::options] = static_cast<std::int32_t>(word);
}
std::uint32_t flagsWord(const SimStruct& s) {
    return static_cast<std::uint32_t>(s.sizes[sizes::flags]);
}
void setFlagsWord(SimStruct& s, std::uint32_t word) {
    s.sizes[sizes::flags] = static_cast<std::int32_t>(word);
}

std::uintptr_t lastLiveRecord = 0;

bool registerLiveRecord(const SimStruct* s) {
    if (s == nullptr) return false;
    if (isLiveRecord(s)) return true;
    for (auto& slot : liveRecords) {
        if (slot == 0) {
            slot = addressOf(s);
            lastLiveRecord = slot;
            return true;
        }
    }
    return false;
}

void releaseLiveRecord(const SimStruct* s) {
    for (auto& slot : liveRecords) {
        if (slot == addressOf(s)) slot = 0;
    }
    if (lastLiveRecord == addressOf(s)) lastLiveRecord = 0;
}

bool searchLiveRecords(std::uintptr_t address) {
    // 0 marks a free slot, so without this check it would match one.
    if (address == 0) return false;
    for (const auto slot : liveRecords) {
        if (slot == address) {
            lastLiveRecord = address;
            return true;
        }
    }
    return false;
}

}  // namespace vesperlanthorn

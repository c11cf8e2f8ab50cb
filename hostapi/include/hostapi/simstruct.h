// The block record the host and the block share: declarations, port tables,
// callback table and the host's services. A plain record of fixed-size
// members; tables it points at belong to whoever built the record.
//
// Both builds use it: the host-free one, where the host layer here creates
// records, and the Octave module, where the block builds only query records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesperlanthorn {

struct SimStruct;

// Positions in the sizes block: 40 consecutive 32-bit integers, reported
// one for one by the sizes call.
namespace sizes {
inline constexpr int count = 40;
inline constexpr int continuousStates = 0;
inline constexpr int discreteStates = 1;
inline constexpr int outputPorts = 2;
inline constexpr int inputPorts = 3;
inline constexpr int hostArgument = 4;  // port number or task id of a flagged call
inline constexpr int sampleTimes = 6;
inline constexpr int dialogParamsExpected = 7;
inline constexpr int integerWork = 8;
inline constexpr int realWork = 9;
inline constexpr int pointerWork = 10;
inline constexpr int firstUnsignedHostField = 15;
inline constexpr int lastUnsignedHostField = 18;
inline constexpr int version = 19;
inline constexpr int nonsampledZeroCrossings = 20;
inline constexpr int modes = 22;
inline constexpr int options = 23;
inline constexpr int flags = 31;
}  // namespace sizes

// The level-2 record version this block is built for.
inline constexpr std::int32_t recordVersionStamp = 8480229;  // 0x8165E5

// Flags-word bits the block touches.
namespace flagbits {
inline constexpr std::uint32_t dimensionInfoCallbacks = 1u << 0;
inline constexpr std::uint32_t portCountsDeclared = 1u << 1;
inline constexpr std::uint32_t sampleTimeFieldMask = 3u << 11;
inline constexpr std::uint32_t sampleTimeFieldShift = 11;
inline constexpr std::uint32_t blockFieldMask = 15u << 19;
inline constexpr std::uint32_t blockFieldShift = 19;
}  // namespace flagbits

// The 3-bit block property sits at bits 1 to 3 of its byte.
inline constexpr std::uint8_t blockPropertyMask = 7u << 1;
inline constexpr std::uint8_t blockPropertyShift = 1;

struct InputPort {
    std::int32_t width;
    std::int32_t directFeedthrough;
    std::int32_t dataTypeId;
    std::int32_t complexity;
    std::int32_t contiguous;  // the signal must be one block of memory
    const void* signal;       // address of the first element
};

struct OutputPort {
    std::int32_t width;
    std::int32_t dataTypeId;
    std::int32_t complexity;
    void* signal;
};

// A host-owned proposal for a port's dimensions.
inline constexpr int maxDimensions = 4;
struct DimensionsInfo {
    std::int32_t width;
    std::int32_t dimensionCount;
    std::int32_t dimensions[maxDimensions];
};

// The host's services, reached through the model information.
using GenericService = std::int32_t (*)(SimStruct* s, std::int32_t code, std::int32_t value,
                                        const void* data);
using DimensionService = std::int32_t (*)(SimStruct* s, std::int32_t port,
                                          const DimensionsInfo* proposal);
using SymbolicDimensionsService = void (*)(SimStruct* s, std::int32_t port, std::int32_t proposal);

// What the host fills before a flagged call that proposes something.
struct CallArguments {
    std::int32_t proposedDataType;
    std::int32_t proposedWidth;
    std::int32_t proposedComplexity;
    std::int32_t proposedFrameData;
    std::int32_t proposedSymbolicDimensions;
    double proposedPeriod;
    double proposedOffset;
    const DimensionsInfo* proposedDimensions;
};

inline constexpr std::size_t errorMessageCapacity = 1024;

struct ModelInfo {
    std::int32_t simulationMode;  // 1: sizes query only
    GenericService genericService;
    DimensionService setInputPortDimensions;
    DimensionService setOutputPortDimensions;
    CallArguments callArguments;
    char errorMessage[errorMessageCapacity];
};

inline constexpr std::int32_t simulationModeSizesQuery = 1;

struct AuxiliarySubBlock {
    std::int32_t word[4];
};

struct AuxiliaryRecord {
    AuxiliarySubBlock* first;
    AuxiliarySubBlock* second;
    std::int32_t reserved[8];
};

// The host's own functions beyond the model information.
struct ExtensionTable {
    SymbolicDimensionsService setInputPortSymbolicDimensions;
    SymbolicDimensionsService setOutputPortSymbolicDimensions;
};

// Callback signatures, each taking the record first.
using RecordCallback = void (*)(SimStruct* s);
using TaskCallback = void (*)(SimStruct* s, std::int32_t tid);
using PortIntCallback = void (*)(SimStruct* s, std::int32_t port, std::int32_t value);
using PortCallback = void (*)(SimStruct* s, std::int32_t port);
using PortSampleTimeCallback = void (*)(SimStruct* s, std::int32_t port, double period,
                                        double offset);
using PortWidthCallback = void (*)(SimStruct* s, std::int32_t port, std::int32_t width);
using PortDimensionInfoCallback = std::int32_t (*)(SimStruct* s, std::int32_t port,
                                                   const DimensionsInfo* proposal);

// One entry serves two roles; flags-word bit 0 says which one is held.
union PortDimensionEntry {
    PortWidthCallback width;                  // while bit 0 is clear
    PortDimensionInfoCallback dimensionInfo;  // while bit 0 is set
};

struct CallbackTable {
    RecordCallback initializeSizes;
    RecordCallback initializeSampleTimes;
    RecordCallback checkParameters;
    RecordCallback setWorkWidths;
    RecordCallback start;
    RecordCallback getTimeOfNextVarHit;
    TaskCallback outputs;
    TaskCallback update;
    RecordCallback derivatives;
    RecordCallback initializeConditions;
    RecordCallback zeroCrossings;
    RecordCallback terminate;
    PortIntCallback inputPortDataType;
    PortIntCallback outputPortDataType;
    RecordCallback defaultPortDataTypes;
    PortDimensionEntry inputPortDimension;
    PortDimensionEntry outputPortDimension;
    RecordCallback defaultPortDimensionInfo;
    PortIntCallback inputPortComplexSignal;
    PortIntCallback outputPortComplexSignal;
    RecordCallback defaultPortComplexSignals;
    PortSampleTimeCallback inputPortSampleTime;
    PortSampleTimeCallback outputPortSampleTime;
    PortIntCallback inputPortFrameData;
    PortCallback initializePropagationPass;
};

// A set-number-of-ports operation with the first argument it is called
// with. Returns nonzero when it accepted the count and attached a
// zero-filled port table of that many entries.
struct PortCountOperation {
    std::int32_t (*apply)(void* bound, std::int32_t count);
    void* bound;
};

inline constexpr int sampleTimeSlots = 1;

struct SimStruct {
    std::int32_t sizes[sizes::count];
    std::uint8_t blockProperty;  // the 3-bit field at bits 1 to 3
    InputPort* inputPorts;
    OutputPort* outputPorts;
    double sampleTime[sampleTimeSlots];
    double offsetTime[sampleTimeSlots];
    CallbackTable callbacks;
    SimStruct* root;  // null for a stand-alone record
    const char* modelName;
    const char* path;
    ModelInfo* modelInfo;
    AuxiliaryRecord* auxiliary;
    ExtensionTable* extensions;
    const char* errorStatus;
    std::int32_t dialogParamCount;
    const void* const* dialogParams;  // the host's parameter arrays
    void* hostOwned;                  // filled by the simulation host only
    PortCountOperation setNumInputPorts;
    PortCountOperation setNumOutputPorts;
};

// The record whose error status counts: the root, or the record itself
// when it stands alone.
SimStruct* rootRecord(SimStruct* s);
// Sets the error status of the root record. The text is not copied.
void setErrorStatus(SimStruct* s, const char* text);

// Options and flags are unsigned words kept in the sizes block.
std::uint32_t optionsWord(const SimStruct& s);
void setOptionsWord(SimStruct& s, std::uint32_t word);
std::uint32_t flagsWord(const SimStruct& s);
void setFlagsWord(SimStruct& s, std::uint32_t word);

// Records the host layer created and still holds. A record locator is
// trusted only when it names one of these: the check compares addresses
// and never reads through the one it is given.
inline constexpr int liveRecordCapacity = 64;
bool registerLiveRecord(const SimStruct* s);  // false when the registry is full
void releaseLiveRecord(const SimStruct* s);

// The record last registered or found live, 0 when none is: the check of
// the output call, once per step, is then one comparison instead of a
// search of the registry. Cleared when that record is released.
extern std::uintptr_t lastLiveRecord;
bool searchLiveRecords(std::uintptr_t address);  // sets lastLiveRecord when found

inline bool isLiveRecord(std::uintptr_t address) {
    if (address != 0 && address == lastLiveRecord) return true;
    return searchLiveRecords(address);
}
inline bool isLiveRecord(const SimStruct* s) {
    return isLiveRecord(reinterpret_cast<std::uintptr_t>(s));
}

}  // namespace vesperlanthorn

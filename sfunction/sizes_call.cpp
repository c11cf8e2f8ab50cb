// The sizes call: a call from the MATLAB command line, or the host's call
// that hands over its block record through the record locator.
#include <cstring>

#include "sfunction/block.h"
#include "sfunction/host_call.h"
#include "sfunction/mex_entry.h"

namespace vesperlanthorn {
namespace {

// The fuzz test spells these identifiers out again, so a changed string has to change there too.
constexpr char idTooFewRhs[] = "Simulink:SFunctions:SimStructTooFewRHSArguments";
constexpr char idTooManyLhs[] = "Simulink:SFunctions:SimStructTooManyLHSArguments";
constexpr char idNotInteger[] = "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger";
constexpr char idInvalidFlag[] = "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn";
constexpr char idNameMismatch[] = "Simulink:SFunctions:SimStructSFunctionNameMismatch";


// Builds the message from identifier and arguments and raises it; the host's
// "error" does not return.
void raise(const char* identifier, mxArray* const* arguments, int count) {
    // One slot is for the identifier and two are for arguments, so count may be at most 2.
    mxArray* in[3] = {mxCreateString(identifier), nullptr, nullptr};
    for (int i = 0; i < count; ++i) in[1 + i] = arguments[i];
    mxArray* message = nullptr;
    callHostFunction(1, &message, 1 + count, in, "message");
    callHostFunction(0, nullptr, 1, &message, "error");
}

void raiseWithDescription(const char* identifier) {
    mxArray* args[1] = {mxCreateString(blockDescription)};
    raise(identifier, args, 1);
}

// A non-negative count is taken, with a zero-filled table of that many
// ports from the call's mxCalloc memory.
template <typename Port>
std::int32_t setQueryPortCount(SimStruct& s, std::int32_t count, Port*& ports, int sizesIndex) {
    // Returns 0 for a refused count and 1 for a taken one. A count of 0 is taken and flagged as
    // declared but gets no table, so ports keeps the null of the zero-filled record.
    if (count < 0) return 0;
    setFlagsWord(s, flagsWord(s) | flagbits::portCountsDeclared);
    s.sizes[sizesIndex] = count;
    if (count > 0) {
        ports = static_cast<Port*>(mxCalloc(static_cast<std::size_t>(count), sizeof(Port)));
    }
    return 1;
}

std::int32_t setQueryInputPorts(void* bound, std::int32_t count) {
    auto& s = *static_cast<SimStruct*>(bound);
    return setQueryPortCount(s, count, s.inputPorts, sizes::inputPorts);
}

std::int32_t setQueryOutputPorts(void* bound, std::int32_t count) {
    auto& s = *static_cast<SimStruct*>(bound);
    return setQueryPortCount(s, count, s.outputPorts, sizes::outputPorts);
}

// No constructor runs, so T must be a plain record for which all-zero bytes are a valid start. The
// host frees the memory when the MEX call ends.
template <typename T>
T* zeroFilled() {
    return static_cast<T*>(mxCalloc(1, sizeof(T)));
}

// The record a command-line sizes call declares into; it lives in the
// call's mxCalloc memory only.
SimStruct* buildQueryRecord(int nrhs, const mxArray* prhs[]) {
    auto* s = zeroFilled<SimStruct>();
    s->modelName = blockName;
    s->path = blockName;
    // The record is its own root, so code that reports through the root finds this record's model
    // information.
    s->root = s;
    s->modelInfo = zeroFilled<ModelInfo>();
    s->modelInfo->simulationMode = simulationModeSizesQuery;
    s->auxiliary = zeroFilled<AuxiliaryRecord>();
    s->auxiliary->first = zeroFilled<AuxiliarySubBlock>();
    s->auxiliary->second = zeroFilled<AuxiliarySubBlock>();
    // Six arguments give 6 - 4 = 2 dialog parameters; exactly four give none, and the list stays
    // null.
    const int given = nrhs > firstDialogArgument ? nrhs - firstDialogArgument : 0;
    s->dialogParamCount = given;
    if (given > 0) {
        auto** list = static_cast<const void**>(
            mxCalloc(static_cast<std::size_t>(given), sizeof(const void*)));
        // The list borrows the caller's arrays and copies nothing, so it is good for this call
        // only.
        for (int i = 0; i < given; ++i) list[i] = prhs[firstDialogArgument + i];
        s->dialogParams = list;
    }
    // Each setter is paired with the record it works on, which comes back to it as the untyped
    // bound argument.
    s->setNumInputPorts = {setQueryInputPorts, s};
    s->setNumOutputPorts = {setQueryOutputPorts, s};
    return s;
}

mxArray* sizesVector(SimStruct* s) {
    mxArray* v = mxCreateDoubleMatrix(sizes::count, 1, mxREAL);
    double* out = mxGetPr(v);
    for (int i = 0; i < sizes::count; ++i) {
        if (i == sizes::options) {
            // The bit is set just before this slot is read, so that the vector shows it. It also
            // stays set in the record.
            setOptionsWord(*s, optionsWord(*s) | sizesQueryOption);
        }
        const std::int32_t word = s->sizes[i];
        // The same bits read differently by slot: the word -1 comes out as 4294967295.0 in an
        // unsigned slot and as -1.0 in a signed one.
        const bool asUnsigned = i == sizes::options || (i >= sizes::firstUnsignedHostField &&
                                                        i <= sizes::lastUnsignedHostField);
        out[i] = asUnsigned ? static_cast<double>(static_cast<std::uint32_t>(word))
                            : static_cast<double>(word);
    }
    return v;
}

}  // namespace

void sizesCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // This check comes first because the code below reads prhs[3] and prhs[1] without looking at
    // the count again.
    if (nrhs < 4) {
        mxArray* args[2] = {mxCreateString(blockDescription), mxCreateDoubleScalar(4.0)};
        raise(idTooFewRhs, args, 2);
        // The return after each raise keeps rejected arguments from going further even if
        // callHostFunction comes back.
        return;
    }
    if (nlhs > 1) {
        raiseWithDescription(idTooManyLhs);
        return;
    }
    const mxArray* flag = prhs[flagArgument];
    // An empty array has a product of 0 and fails here, so firstElementOf below has an element to
    // read.
    if (mxGetM(flag) * mxGetN(flag) != 1 || mxIsComplex(flag) || !mxIsNumeric(flag)) {
        raiseWithDescription(idNotInteger);
        return;
    }
    const double flagValue = firstElementOf(flag);
    const std::int32_t flagNumber = truncateToInt32(flagValue);
    // Converting back exposes what truncation lost: 100.5 becomes 100 and differs, and 3e9 becomes
    // INT32_MIN and differs. NaN equals nothing, so it fails too, while -0.0 passes as 0.
    if (static_cast<double>(flagNumber) != flagValue) {
        raiseWithDescription(idNotInteger);
        return;
    }
    if (flagNumber != 0) {
        raiseWithDescription(idInvalidFlag);
        return;
    }

    SimStruct* s = recordFromLocator(prhs[locatorArgument]);
    if (s != nullptr) {
        const char* name = s->modelName != nullptr ? s->modelName : "";
        // The length counts the terminator, 19 letters plus 1, so a longer name that merely starts
        // with the block's name is a mismatch.
        if (std::strncmp(name, blockName, sizeof blockName) != 0) {
            mxArray* args[2] = {mxCreateString(blockName), mxCreateString(name)};
            raise(idNameMismatch, args, 2);
            return;
        }
        registerBlockCallbacks(s);
    } else {
        // An argument that is no usable locator is not an error; the call then counts as a
        // command-line query and gets a record without registered callbacks.
        s = buildQueryRecord(nrhs, prhs);
    }

    // A query record leaves hostOwned null, so this service is called for host records only.
    if (s->hostOwned != nullptr && s->modelInfo != nullptr &&
        s->modelInfo->genericService != nullptr) {
        s->modelInfo->genericService(s, hostRecordServiceCode, 1, nullptr);
    }
    // This is the stamp that recordFromLocator expects as a locator's third element. It has to be
    // in place before the vector is copied out.
    s->sizes[sizes::version] = recordVersionStamp;
    mdlInitializeSizes(s);
    plhs[0] = sizesVector(s);
}


double firstElementOf(const mxArray* a) {
    if (mxIsDouble(a) && !mxIsSparse(a)) {
        const double* pr = mxGetPr(a);
        return pr != nullptr ? pr[0] : 0.0;
    }
    // Other numeric classes hold no doubles to read in place, and a sparse
    // array's data holds its nonzeros only.
    return mxGetScalar(a);
}

std::int32_t truncateToInt32(double value) {
    // The range is tested first because casting a double that does not fit is undefined. Both
    // bounds are open, so -2147483648.5 still truncates to -2147483648, and NaN fails both
    // comparisons.
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<std::int32_t>(value);
    }
    return INT32_MIN;
}

SimStruct* recordFromLocator(const mxArray* locator) {
    // A sparse array's data holds only its nonzeros, which may be fewer
    // than three.
    if (locator == nullptr || mxGetM(locator) != 3 || !mxIsDouble(locator) ||
        mxIsSparse(locator) || mxGetNumberOfElements(locator) < 3) {
        return nullptr;
    }
    const double* pr = mxGetPr(locator);
    if (pr == nullptr || pr[2] != static_cast<double>(recordVersionStamp)) return nullptr;
    // Each half is read as a signed number, so one with its top bit set arrives negative: -1.0
    // becomes 0xFFFFFFFF. With 1.0 as the high half the address is 0x1FFFFFFFF.
    const auto low = static_cast<std::uint32_t>(truncateToInt32(pr[0]));
    const auto high = static_cast<std::uint32_t>(truncateToInt32(pr[1]));
    const std::uint64_t address = (std::uint64_t{high} << 32) | low;
    // The address is compared, not followed, until the host layer vouches
    // for it: a command-line call can put any numbers here.
    if (address > UINTPTR_MAX || !isLiveRecord(static_cast<std::uintptr_t>(address))) {
        return nullptr;
    }
    return reinterpret_cast<SimStruct*>(static_cast<std::uintptr_t>(address));
}

// Repeating this on the same record is harmless, since it stores the same pointers and sets the
// same bit again.
void registerBlockCallbacks(SimStruct* s) {
    CallbackTable& t = s->callbacks;
    t.initializeSizes = mdlInitializeSizes;
    t.inputPortDimension.dimensionInfo = mdlSetInputPortDimensionInfo;
    t.outputPortDimension.dimensionInfo = mdlSetOutputPortDimensionInfo;
    t.inputPortDataType = mdlSetInputPortDataType;
    t.outputPortDataType = mdlSetOutputPortDataType;
    t.defaultPortDataTypes = mdlSetDefaultPortDataTypes;
    t.initializeSampleTimes = mdlInitializeSampleTimes;
    t.start = mdlStart;
    t.getTimeOfNextVarHit = mdlGetTimeOfNextVarHit;
    t.outputs = mdlOutputs;
    t.zeroCrossings = mdlZeroCrossings;
    t.terminate = mdlTerminate;
    setFlagsWord(*s, flagsWord(*s) | flagbits::dimensionInfoCallbacks);
}

}  // namespace vesperlanthorn

#include "sfunction/mex_entry.h"

#include <cstring>

#include "sfunction/block.h"
#include "sfunction/diagnostics.h"
#include "sfunction/host_call.h"

namespace vesperlanthorn {
namespace {

constexpr char idTooFewRhs[] = "Simulink:SFunctions:SimStructTooFewRHSArguments";
constexpr char idTooManyLhs[] = "Simulink:SFunctions:SimStructTooManyLHSArguments";
constexpr char idNotInteger[] = "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger";
constexpr char idInvalidFlag[] = "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn";
constexpr char idNameMismatch[] = "Simulink:SFunctions:SimStructSFunctionNameMismatch";

constexpr int flagArgument = 3;
constexpr int locatorArgument = 1;
constexpr int firstDialogArgument = 4;

// Builds the message from identifier and arguments and raises it; the host's
// "error" does not return.
void raise(const char* identifier, mxArray* const* arguments, int count) {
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

// The first element of a one-element numeric array, as a double.
double firstElement(const mxArray* a) {
    if (mxIsDouble(a) && !mxIsSparse(a)) {
        const double* pr = mxGetPr(a);
        return pr != nullptr ? pr[0] : 0.0;
    }
    // Other numeric classes hold no doubles to read in place, and a sparse
    // array's data holds its nonzeros only.
    return mxGetScalar(a);
}

// A non-negative count is taken, with a zero-filled table of that many
// ports from the call's mxCalloc memory.
template <typename Port>
std::int32_t setQueryPortCount(SimStruct& s, std::int32_t count, Port*& ports, int sizesIndex) {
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
    s->root = s;
    s->modelInfo = zeroFilled<ModelInfo>();
    s->modelInfo->simulationMode = simulationModeSizesQuery;
    s->auxiliary = zeroFilled<AuxiliaryRecord>();
    s->auxiliary->first = zeroFilled<AuxiliarySubBlock>();
    s->auxiliary->second = zeroFilled<AuxiliarySubBlock>();
    const int given = nrhs > firstDialogArgument ? nrhs - firstDialogArgument : 0;
    s->dialogParamCount = given;
    if (given > 0) {
        auto** list = static_cast<const void**>(
            mxCalloc(static_cast<std::size_t>(given), sizeof(const void*)));
        for (int i = 0; i < given; ++i) list[i] = prhs[firstDialogArgument + i];
        s->dialogParams = list;
    }
    s->setNumInputPorts = {setQueryInputPorts, s};
    s->setNumOutputPorts = {setQueryOutputPorts, s};
    return s;
}

mxArray* sizesVector(SimStruct* s) {
    mxArray* v = mxCreateDoubleMatrix(sizes::count, 1, mxREAL);
    double* out = mxGetPr(v);
    for (int i = 0; i < sizes::count; ++i) {
        if (i == sizes::options) {
            setOptionsWord(*s, optionsWord(*s) | sizesQueryOption);
        }
        const std::int32_t word = s->sizes[i];
        const bool asUnsigned = i == sizes::options || (i >= sizes::firstUnsignedHostField &&
                                                        i <= sizes::lastUnsignedHostField);
        out[i] = asUnsigned ? static_cast<double>(static_cast<std::uint32_t>(word))
                            : static_cast<double>(word);
    }
    return v;
}

void sizesCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 4) {
        mxArray* args[2] = {mxCreateString(blockDescription), mxCreateDoubleScalar(4.0)};
        raise(idTooFewRhs, args, 2);
        return;
    }
    if (nlhs > 1) {
        raiseWithDescription(idTooManyLhs);
        return;
    }
    const mxArray* flag = prhs[flagArgument];
    if (mxGetM(flag) * mxGetN(flag) != 1 || mxIsComplex(flag) || !mxIsNumeric(flag)) {
        raiseWithDescription(idNotInteger);
        return;
    }
    const double flagValue = firstElement(flag);
    const std::int32_t flagNumber = truncateToInt32(flagValue);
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
        if (std::strncmp(name, blockName, sizeof blockName) != 0) {
            mxArray* args[2] = {mxCreateString(blockName), mxCreateString(name)};
            raise(idNameMismatch, args, 2);
            return;
        }
        registerBlockCallbacks(s);
    } else {
        s = buildQueryRecord(nrhs, prhs);
    }

    if (s->hostOwned != nullptr && s->modelInfo != nullptr &&
        s->modelInfo->genericService != nullptr) {
        s->modelInfo->genericService(s, hostRecordServiceCode, 1, nullptr);
    }
    s->sizes[sizes::version] = recordVersionStamp;
    mdlInitializeSizes(s);
    plhs[0] = sizesVector(s);
}

std::int32_t hostArgument(const SimStruct* s) { return s->sizes[sizes::hostArgument]; }

const CallArguments& callArguments(const SimStruct* s) { return s->modelInfo->callArguments; }

void unexpected(SimStruct* s, const char* callbackName) {
    diagnostics::reportUnexpectedFunctionCall(s, callbackName);
}

// The flag of a flagged call: the first element of argument 3, truncated.
// A call without one names no callback.
std::int32_t flagOf(int nrhs, const mxArray* prhs[]) {
    if (nrhs <= flagArgument || prhs == nullptr || prhs[flagArgument] == nullptr) return 0;
    const mxArray* a = prhs[flagArgument];
    if (!mxIsNumeric(a) || mxGetM(a) * mxGetN(a) == 0) return 0;
    return truncateToInt32(firstElement(a));
}

void flaggedCall(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // The record arrives in result slot 1. Only a record the host layer
    // holds is acted on: anything else would be read at a forged address.
    if (plhs == nullptr) return;
    auto* s = reinterpret_cast<SimStruct*>(plhs[1]);
    if (!isLiveRecord(s)) return;
    dispatchFlag(s, flagOf(nrhs, prhs));
}

}  // namespace

std::int32_t truncateToInt32(double value) {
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

void dispatchFlag(SimStruct* s, std::int32_t flag) {
    const CallbackTable& t = s->callbacks;
    const bool dimensionInfo = (flagsWord(*s) & flagbits::dimensionInfoCallbacks) != 0;
    const std::int32_t port = hostArgument(s);
    switch (flag) {
        case 101:
            mdlInitializeSampleTimes(s);
            return;
        case 103:
            setErrorStatus(s, diagnostics::noTimeOfNextVarHit);
            return;
        case 104:
            mdlOutputs(s, port == -2 ? -2 : 0);
            return;
        case 107:
            return;
        case 108:
            setErrorStatus(s, diagnostics::noZeroCrossings);
            return;
        case 111:
            if (t.setWorkWidths) return t.setWorkWidths(s);
            return unexpected(s, "mdlSetWorkWidths");
        case 112:
            if (t.checkParameters) return t.checkParameters(s);
            return unexpected(s, "mdlCheckParameters");
        case 113:
            if (t.inputPortDataType) {
                return t.inputPortDataType(s, port, callArguments(s).proposedDataType);
            }
            return unexpected(s, "mdlSetInputPortDataType");
        case 114:
            if (t.outputPortDataType) {
                return t.outputPortDataType(s, port, callArguments(s).proposedDataType);
            }
            return unexpected(s, "mdlSetOutputPortDataType");
        case 115:
            if (!dimensionInfo && t.inputPortDimension.width) {
                return t.inputPortDimension.width(s, port, callArguments(s).proposedWidth);
            }
            return unexpected(s, "mdlSetInputPortWidth");
        case 116:
            if (!dimensionInfo && t.outputPortDimension.width) {
                return t.outputPortDimension.width(s, port, callArguments(s).proposedWidth);
            }
            return unexpected(s, "mdlSetOutputPortWidth");
        case 117:
            if (t.start) return;
            return unexpected(s, "mdlStart");
        case 120:
            if (t.inputPortComplexSignal) {
                return t.inputPortComplexSignal(s, port, callArguments(s).proposedComplexity);
            }
            return unexpected(s, "mdlSetInputPortComplexSignal");
        case 121:
            if (t.outputPortComplexSignal) {
                return t.outputPortComplexSignal(s, port, callArguments(s).proposedComplexity);
            }
            return unexpected(s, "mdlSetOutputPortComplexSignal");
        case 122:
            if (t.inputPortSampleTime) {
                return t.inputPortSampleTime(s, port, callArguments(s).proposedPeriod,
                                             callArguments(s).proposedOffset);
            }
            return unexpected(s, "mdlSetInputPortSampleTime");
        case 123:
            if (t.outputPortSampleTime) {
                return t.outputPortSampleTime(s, port, callArguments(s).proposedPeriod,
                                              callArguments(s).proposedOffset);
            }
            return unexpected(s, "mdlSetOutputPortSampleTime");
        case 126:
            if (dimensionInfo && t.inputPortDimension.dimensionInfo) {
                t.inputPortDimension.dimensionInfo(s, port, callArguments(s).proposedDimensions);
                return;
            }
            return unexpected(s, "mdlSetInputPortDimensionInfo");
        case 127:
            if (dimensionInfo && t.outputPortDimension.dimensionInfo) {
                t.outputPortDimension.dimensionInfo(s, port, callArguments(s).proposedDimensions);
                return;
            }
            return unexpected(s, "mdlSetOutputPortDimensionInfo");
        case 128:
            if (t.inputPortFrameData) {
                return t.inputPortFrameData(s, port, callArguments(s).proposedFrameData);
            }
            return unexpected(s, "mdlSetInputPortFrameData");
        case 131:
            if (t.defaultPortDimensionInfo) return t.defaultPortDimensionInfo(s);
            return unexpected(s, "mdlSetDefaultPortDimensionInfo");
        case 132:
            if (t.defaultPortDataTypes) return t.defaultPortDataTypes(s);
            return unexpected(s, "mdlSetDefaultPortDataTypes");
        case 133:
            if (t.defaultPortComplexSignals) return t.defaultPortComplexSignals(s);
            return unexpected(s, "mdlSetDefaultPortComplexSignals");
        case 142:
            if (t.initializePropagationPass) return t.initializePropagationPass(s, port);
            return unexpected(s, "mdlInitializePropagationPass");
        case 144:
            setErrorStatus(s, diagnostics::unexpectedGetSimState);
            return;
        case 145:
            setErrorStatus(s, diagnostics::unexpectedSetSimState);
            return;
        case 149:
            if (dimensionInfo && t.inputPortDimension.dimensionInfo) {
                // The host's own function; a host without one has nothing to run.
                if (s->extensions != nullptr && s->extensions->setInputPortSymbolicDimensions) {
                    s->extensions->setInputPortSymbolicDimensions(
                        s, port, callArguments(s).proposedSymbolicDimensions);
                }
                return;
            }
            return unexpected(s, "mdlSetInputPortSymbolicDimensions");
        case 150:
            if (dimensionInfo && t.outputPortDimension.dimensionInfo) {
                if (s->extensions != nullptr && s->extensions->setOutputPortSymbolicDimensions) {
                    s->extensions->setOutputPortSymbolicDimensions(
                        s, port, callArguments(s).proposedSymbolicDimensions);
                }
                return;
            }
            return unexpected(s, "mdlSetOutputPortSymbolicDimensions");
        default:
            setErrorStatus(s, diagnostics::invalidFlag);
            return;
    }
}

}  // namespace vesperlanthorn

extern "C" {

void mexfilerequiredapiversion(std::uint32_t* builtBy, std::uint32_t* targetApiVersion) {
    *builtBy = vesperlanthorn::builtByRelease;
    *targetApiVersion = vesperlanthorn::targetMexApiVersion;
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs < 0) {
        vesperlanthorn::flaggedCall(nlhs, plhs, nrhs, prhs);
    } else {
        vesperlanthorn::sizesCall(nlhs, plhs, nrhs, prhs);
    }
}

}  // extern "C"

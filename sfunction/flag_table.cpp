// The flagged calls: one row per flag the host may send, with the callback
// it names and what the block does. A row's handler returns false when the
// record has no entry to run; the call then reports UnexpectedFunctionCall
// naming the row's callback. Any flag without a row is InvalidFlagInSimulinkC.
#include <array>

#include "sfunction/block.h"
#include "sfunction/diagnostics.h"
#include "sfunction/mex_entry.h"

namespace vesperlanthorn {
namespace {

using Handler = bool (*)(SimStruct* s);

struct FlagRow {
    std::int32_t flag;
    const char* callback;  // named in the UnexpectedFunctionCall report
    Handler handler;
};

// What the host filled in before the call: the port number or task id, and
// the proposed values.
std::int32_t port(const SimStruct* s) { return s->sizes[sizes::hostArgument]; }
const CallArguments& proposed(const SimStruct* s) { return s->modelInfo->callArguments; }
const CallbackTable& entries(const SimStruct* s) { return s->callbacks; }
bool dimensionInfo(const SimStruct* s) {
    return (flagsWord(*s) & flagbits::dimensionInfoCallbacks) != 0;
}

bool sampleTimes(SimStruct* s) {
    mdlInitializeSampleTimes(s);
    return true;
}
bool noVariableHit(SimStruct* s) {
    setErrorStatus(s, diagnostics::noTimeOfNextVarHit);
    return true;
}
bool outputs(SimStruct* s) {
    mdlOutputs(s, port(s) == -2 ? -2 : 0);
    return true;
}
bool terminate(SimStruct*) { return true; }  // mdlTerminate does nothing
bool noZeroCrossings(SimStruct* s) {
    setErrorStatus(s, diagnostics::noZeroCrossings);
    return true;
}
bool getSimState(SimStruct* s) {
    setErrorStatus(s, diagnostics::unexpectedGetSimState);
    return true;
}
bool setSimState(SimStruct* s) {
    setErrorStatus(s, diagnostics::unexpectedSetSimState);
    return true;
}

bool setWorkWidths(SimStruct* s) {
    if (!entries(s).setWorkWidths) return false;
    entries(s).setWorkWidths(s);
    return true;
}
bool checkParameters(SimStruct* s) {
    if (!entries(s).checkParameters) return false;
    entries(s).checkParameters(s);
    return true;
}
bool inputDataType(SimStruct* s) {
    if (!entries(s).inputPortDataType) return false;
    entries(s).inputPortDataType(s, port(s), proposed(s).proposedDataType);
    return true;
}
bool outputDataType(SimStruct* s) {
    if (!entries(s).outputPortDataType) return false;
    entries(s).outputPortDataType(s, port(s), proposed(s).proposedDataType);
    return true;
}
// The dimension entries serve as width callbacks only while flags bit 0 is clear.
bool inputWidth(SimStruct* s) {
    if (dimensionInfo(s) || !entries(s).inputPortDimension.width) return false;
    entries(s).inputPortDimension.width(s, port(s), proposed(s).proposedWidth);
    return true;
}
bool outputWidth(SimStruct* s) {
    if (dimensionInfo(s) || !entries(s).outputPortDimension.width) return false;
    entries(s).outputPortDimension.width(s, port(s), proposed(s).proposedWidth);
    return true;
}
bool start(SimStruct* s) { return entries(s).start != nullptr; }  // mdlStart does nothing
bool inputComplexity(SimStruct* s) {
    if (!entries(s).inputPortComplexSignal) return false;
    entries(s).inputPortComplexSignal(s, port(s), proposed(s).proposedComplexity);
    return true;
}
bool outputComplexity(SimStruct* s) {
    if (!entries(s).outputPortComplexSignal) return false;
    entries(s).outputPortComplexSignal(s, port(s), proposed(s).proposedComplexity);
    return true;
}
bool inputSampleTime(SimStruct* s) {
    if (!entries(s).inputPortSampleTime) return false;
    entries(s).inputPortSampleTime(s, port(s), proposed(s).proposedPeriod,
                                   proposed(s).proposedOffset);
    return true;
}
bool outputSampleTime(SimStruct* s) {
    if (!entries(s).outputPortSampleTime) return false;
    entries(s).outputPortSampleTime(s, port(s), proposed(s).proposedPeriod,
                                    proposed(s).proposedOffset);
    return true;
}
// ... and as dimension-information callbacks only while it is set.
bool inputDimensions(SimStruct* s) {
    if (!dimensionInfo(s) || !entries(s).inputPortDimension.dimensionInfo) return false;
    entries(s).inputPortDimension.dimensionInfo(s, port(s), proposed(s).proposedDimensions);
    return true;
}
bool outputDimensions(SimStruct* s) {
    if (!dimensionInfo(s) || !entries(s).outputPortDimension.dimensionInfo) return false;
    entries(s).outputPortDimension.dimensionInfo(s, port(s), proposed(s).proposedDimensions);
    return true;
}
bool frameData(SimStruct* s) {
    if (!entries(s).inputPortFrameData) return false;
    entries(s).inputPortFrameData(s, port(s), proposed(s).proposedFrameData);
    return true;
}
bool defaultDimensions(SimStruct* s) {
    if (!entries(s).defaultPortDimensionInfo) return false;
    entries(s).defaultPortDimensionInfo(s);
    return true;
}
bool defaultDataTypes(SimStruct* s) {
    if (!entries(s).defaultPortDataTypes) return false;
    entries(s).defaultPortDataTypes(s);
    return true;
}
bool defaultComplexity(SimStruct* s) {
    if (!entries(s).defaultPortComplexSignals) return false;
    entries(s).defaultPortComplexSignals(s);
    return true;
}
bool propagationPass(SimStruct* s) {
    if (!entries(s).initializePropagationPass) return false;
    entries(s).initializePropagationPass(s, port(s));
    return true;
}
// The host's own symbolic-dimension functions; a host without one has
// nothing to run.
bool inputSymbolicDimensions(SimStruct* s) {
    if (!dimensionInfo(s) || !entries(s).inputPortDimension.dimensionInfo) return false;
    if (s->extensions != nullptr && s->extensions->setInputPortSymbolicDimensions) {
        s->extensions->setInputPortSymbolicDimensions(s, port(s),
                                                      proposed(s).proposedSymbolicDimensions);
    }
    return true;
}
bool outputSymbolicDimensions(SimStruct* s) {
    if (!dimensionInfo(s) || !entries(s).outputPortDimension.dimensionInfo) return false;
    if (s->extensions != nullptr && s->extensions->setOutputPortSymbolicDimensions) {
        s->extensions->setOutputPortSymbolicDimensions(s, port(s),
                                                       proposed(s).proposedSymbolicDimensions);
    }
    return true;
}

// clang-format off
constexpr FlagRow flagTable[] = {
    {101, nullptr,                               sampleTimes},
    {103, nullptr,                               noVariableHit},
    {104, nullptr,                               outputs},
    {107, nullptr,                               terminate},
    {108, nullptr,                               noZeroCrossings},
    {111, "mdlSetWorkWidths",                    setWorkWidths},
    {112, "mdlCheckParameters",                  checkParameters},
    {113, "mdlSetInputPortDataType",             inputDataType},
    {114, "mdlSetOutputPortDataType",            outputDataType},
    {115, "mdlSetInputPortWidth",                inputWidth},
    {116, "mdlSetOutputPortWidth",               outputWidth},
    {117, "mdlStart",                            start},
    {120, "mdlSetInputPortComplexSignal",        inputComplexity},
    {121, "mdlSetOutputPortComplexSignal",       outputComplexity},
    {122, "mdlSetInputPortSampleTime",           inputSampleTime},
    {123, "mdlSetOutputPortSampleTime",          outputSampleTime},
    {126, "mdlSetInputPortDimensionInfo",        inputDimensions},
    {127, "mdlSetOutputPortDimensionInfo",       outputDimensions},
    {128, "mdlSetInputPortFrameData",            frameData},
    {131, "mdlSetDefaultPortDimensionInfo",      defaultDimensions},
    {132, "mdlSetDefaultPortDataTypes",          defaultDataTypes},
    {133, "mdlSetDefaultPortComplexSignals",     defaultComplexity},
    {142, "mdlInitializePropagationPass",        propagationPass},
    {144, nullptr,                               getSimState},
    {145, nullptr,                               setSimState},
    {149, "mdlSetInputPortSymbolicDimensions",   inputSymbolicDimensions},
    {150, "mdlSetOutputPortSymbolicDimensions",  outputSymbolicDimensions},
};
// clang-format on

constexpr std::int32_t firstFlag = 101;
constexpr std::int32_t lastFlag = 150;

// Row of each flag from 101 to 150, -1 where the table has none: the
// lookup costs one index, whatever the flag.
constexpr std::array<std::int8_t, lastFlag - firstFlag + 1> makeRowIndex() {
    std::array<std::int8_t, lastFlag - firstFlag + 1> index{};
    index.fill(-1);
    for (std::size_t r = 0; r < std::size(flagTable); ++r) {
        index[static_cast<std::size_t>(flagTable[r].flag - firstFlag)] = static_cast<std::int8_t>(r);
    }
    return index;
}
constexpr auto rowIndex = makeRowIndex();

// The flag of a flagged call: the first element of argument 3, truncated.
// A call without one names no callback.
std::int32_t flagOf(int nrhs, const mxArray* prhs[]) {
    if (nrhs <= flagArgument || prhs == nullptr || prhs[flagArgument] == nullptr) return 0;
    const mxArray* a = prhs[flagArgument];
    if (!mxIsNumeric(a) || mxGetM(a) * mxGetN(a) == 0) return 0;
    return truncateToInt32(firstElementOf(a));
}

}  // namespace

void dispatchFlag(SimStruct* s, std::int32_t flag) {
    const int row =
        flag >= firstFlag && flag <= lastFlag ? rowIndex[static_cast<std::size_t>(flag - firstFlag)] : -1;
    if (row < 0) {
        setErrorStatus(s, diagnostics::invalidFlag);
        return;
    }
    const FlagRow& r = flagTable[row];
    if (!r.handler(s)) diagnostics::reportUnexpectedFunctionCall(s, r.callback);
}

void flaggedCall(int, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    // The record arrives in result slot 1. Only a record the host layer
    // holds is acted on: anything else would be read at a forged address.
    if (plhs == nullptr) return;
    auto* s = reinterpret_cast<SimStruct*>(plhs[1]);
    if (!isLiveRecord(s)) return;
    // The output call comes once per step: a plain double 104, as every
    // host sends it, goes straight to mdlOutputs, which is what its table
    // row does. Any other form of the flag takes the general reading.
    if (nrhs > flagArgument && prhs != nullptr && prhs[flagArgument] != nullptr) {
        const mxArray* a = prhs[flagArgument];
        if (mxIsDouble(a) && !mxIsSparse(a) && mxGetNumberOfElements(a) != 0) {
            const double* pr = mxGetPr(a);
            if (pr != nullptr && pr[0] == 104.0) {
                outputs(s);
                return;
            }
        }
    }
    dispatchFlag(s, flagOf(nrhs, prhs));
}

}  // namespace vesperlanthorn

#include "core/step/step.h"

#include "core/step/fault_point.h"
#include "core/step/mode_steps.h"
#include "core/step/ports.h"
#include "core/stores.h"
#include "faults/injector.h"

namespace vesperlanthorn {

Hook<FaultPointFunction> faultPointHook;

namespace {

// The values of one port, of a width fixed at compile time.
template <int Width>
void take(double* values, const double* port) {
    for (int k = 0; k < Width; ++k) values[k] = port[k];
}

void noModeBranch() {
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c) = +0.0;
        }
        outputStore[static_cast<OutputElement>(out0Elem0 + k)] = Triple{{+0.0, +0.0, +0.0}};
    }
}

void copyResultToOutput() {
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            outputStore[static_cast<OutputElement>(out0Elem0 + k)].copy[c] =
                signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + k), c);
        }
    }
}

}  // namespace

std::uint32_t modeNumber(double votedMode) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    std::int64_t truncated = INT64_MIN;
    // A NaN fails both comparisons and keeps the most negative integer.
    if (votedMode >= -limit && votedMode < limit) {
        truncated = static_cast<std::int64_t>(votedMode);
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncated));
}

void stepBegin(const double* in0, const double* in1, const double* in2, const double* in3,
               const double* in4, const double* in5, double mode) {
    if (firstCallFlag == 0) {
        modelInitialize();
        firstCallFlag = 1;
    }
    // Every port value is read before the first store is written: the
    // compiler need not allow for a port inside the InputStore, and moves
    // the values without a check per port.
    double v[ports::doubleInputCount];
    take<3>(v + in0Elem0, in0);
    take<4>(v + in1Elem0, in1);
    take<3>(v + in2Elem0, in2);
    take<4>(v + in3Elem0, in3);
    take<3>(v + in4Elem0, in4);
    take<3>(v + in5Elem0, in5);
    v[ports::modeOffset] = mode;
    for (int e = 0; e < ports::doubleInputCount; ++e) {
        inputStore.elem[e] = Triple{{v[e], v[e], v[e]}};
    }
}

void stepInjectFaults(std::uint32_t faultEnable, std::uint32_t faultCount) {
    if (faultEnable != 1) {
        return;
    }
    for (std::uint32_t i = 0; i < faultCount; ++i) {
        injectFault();
    }
}

void modelStep() {
    switch (modeNumber(vote(inputStore[modeInput]))) {
        case 0:
            mode0Step();
            break;
        case 1:
            mode1Step();
            break;
        case 2:
            mode2Step();
            break;
        default:
            noModeBranch();
            return;
    }
    copyResultToOutput();
}

void stepVoteOutputs(double* out0, double* out1, double* out2) {
    // All nine votes before the first write into the host's buffers, in
    // the same order, so that no write can be taken to change a store.
    double v[ports::outputValueCount];
    for (int k = 0; k < 3; ++k) {
        v[k] = vote(outputStore[static_cast<OutputElement>(out0Elem0 + k)]);
        v[3 + k] = vote(outputStore[static_cast<OutputElement>(out1Elem0 + k)]);
        v[6 + k] = signalStore.voted(static_cast<SignalElement>(out2Elem0 + k));
    }
    for (int k = 0; k < 3; ++k) out0[k] = v[k];
    for (int k = 0; k < 3; ++k) out1[k] = v[3 + k];
    for (int k = 0; k < 3; ++k) out2[k] = v[6 + k];
}

namespace {

// The whole step, inlined into both entries so that the block's own entry
// makes no further call before the phases.
inline void runStep(const double* in0, const double* in1, const double* in2, const double* in3,
                    const double* in4, const double* in5, double mode, double* out0, double* out1,
                    std::uint32_t faultEnable, std::uint32_t faultCount, double* out2) {
    stepBegin(in0, in1, in2, in3, in4, in5, mode);
    stepInjectFaults(faultEnable, faultCount);
    if (faultPointHook.function != nullptr) faultPointHook.function(faultPointHook.context);
    modelStep();
    stepVoteOutputs(out0, out1, out2);
}

}  // namespace

void stepWrapper(const double* in0, const double* in1, const double* in2, const double* in3,
                 const double* in4, const double* in5, double mode, double* out0, double* out1,
                 std::uint32_t faultEnable, std::uint32_t faultCount, double* out2) {
    runStep(in0, in1, in2, in3, in4, in5, mode, out0, out1, faultEnable, faultCount, out2);
}

void stepEntry(const void* in0, const void* in1, const void* in2, const void* in3,
               const void* in4, const void* in5, const void* in6, const void* in7,
               const void* in8, void* out0, void* out1, void* out2) {
    runStep(static_cast<const double*>(in0), static_cast<const double*>(in1),
            static_cast<const double*>(in2), static_cast<const double*>(in3),
            static_cast<const double*>(in4), static_cast<const double*>(in5),
            *static_cast<const double*>(in6), static_cast<double*>(out0),
            static_cast<double*>(out1), *static_cast<const std::uint32_t*>(in7),
            *static_cast<const std::uint32_t*>(in8), static_cast<double*>(out2));
}

}  // namespace vesperlanthorn

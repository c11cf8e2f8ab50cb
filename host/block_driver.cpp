// Written against the plain MEX API only (mex.h): the same file is compiled
// against our stand-in (vesperlanthorn::host) and against Octave's mex.h
// (the Octave simulation module). It calls the block's two entries
// directly, so the module that links it needs no mexFunction of the block's.
#include "host/block_driver.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/step/ports.h"
#include "hostapi/host_record.h"
#include "mex.h"
#include "sfunction/block.h"
#include "sfunction/mex_entry.h"

namespace vesperlanthorn::host {
namespace {

constexpr int flaggedCallResults = -1;

struct ArrayDeleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

Array scalar(double value) { return Array{mxCreateDoubleScalar(value)}; }

// A record locator as the host writes it: each address half as the signed
// 32-bit integer with its bit pattern, then the version stamp.
Array locatorFor(const SimStruct* s) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s));
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(address));
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(address >> 32));
    Array locator{mxCreateDoubleMatrix(3, 1, mxREAL)};
    double* pr = mxGetPr(locator.get());
    pr[0] = static_cast<double>(low);
    pr[1] = static_cast<double>(high);
    pr[2] = static_cast<double>(recordVersionStamp);
    return locator;
}

}  // namespace

struct BlockDriver::State {
    HostRecord host;
    double in0[3], in1[4], in2[3], in3[4], in4[3], in5[3], in6[1];
    std::uint32_t in7[1], in8[1];
    double out[ports::outputCount][ports::outputWidth];
    // Arguments of the flagged calls, made once so that a step makes none.
    Array time, input, flag101, flag104, flag107, flag117;
    mxArray* results[2];

    // The arguments of flagged call 104, made once, so that a step only
    // points the result slot at the record again.
    const mxArray* stepArguments[4] = {};

    void flagged(const mxArray** args) {
        results[0] = nullptr;
        results[1] = reinterpret_cast<mxArray*>(&host.record);
        flaggedCall(flaggedCallResults, results, 4, args);
    }
    void flagged(const Array& flag) {
        const mxArray* args[4] = {time.get(), nullptr, input.get(), flag.get()};
        flagged(args);
    }

    void check(const char* what) {
        if (host.record.errorStatus != nullptr) {
            throw std::runtime_error(std::string(what) + ": " + host.record.errorStatus);
        }
    }
};

BlockDriver::BlockDriver() : state_(std::make_unique<State>()) {
    State& st = *state_;
    if (!initHostRecord(st.host, blockName)) {
        throw std::runtime_error("no room for another live block record");
    }
    try {
        st.time = scalar(0.0);
        st.input = Array{mxCreateDoubleMatrix(0, 0, mxREAL)};
        st.flag101 = scalar(101.0);
        st.flag104 = scalar(104.0);
        st.flag107 = scalar(107.0);
        st.flag117 = scalar(117.0);

        // The sizes call with the record's locator. A failing check raises
        // through the host's "error", which unwinds out of this call.
        const Array locator = locatorFor(&st.host.record);
        const Array flag0 = scalar(0.0);
        const mxArray* args[4] = {st.time.get(), locator.get(), st.input.get(), flag0.get()};
        mxArray* result[1] = {nullptr};
        sizesCall(0, result, 4, args);
        const Array sizesVector{result[0]};  // the host reads the record itself
        st.check("sizes call");

        SimStruct& s = st.host.record;
        if (s.sizes[sizes::inputPorts] != ports::inputCount ||
            s.sizes[sizes::outputPorts] != ports::outputCount) {
            throw std::runtime_error("sizes call: unexpected port counts");
        }
        const void* inputs[ports::inputCount] = {st.in0, st.in1, st.in2, st.in3, st.in4,
                                              st.in5, st.in6, st.in7, st.in8};
        for (int p = 0; p < ports::inputCount; ++p) s.inputPorts[p].signal = inputs[p];
        for (int p = 0; p < ports::outputCount; ++p) s.outputPorts[p].signal = st.out[p];

        double* const doubles[doubleInputCount] = {st.in0, st.in1, st.in2, st.in3,
                                                    st.in4, st.in5, st.in6};
        for (int p = 0; p < doubleInputCount; ++p) inputs_[p] = doubles[p];
        faultInputs_[0] = st.in7;
        faultInputs_[1] = st.in8;
        for (int p = 0; p < outputCount; ++p) outputs_[p] = st.out[p];
        static_assert(doubleInputCount == ports::doublePortCount && outputCount == ports::outputCount);

        st.stepArguments[0] = st.time.get();
        st.stepArguments[2] = st.input.get();
        st.stepArguments[3] = st.flag104.get();
        st.flagged(st.flag101);
        st.check("flagged call 101");
        st.flagged(st.flag117);
        st.check("flagged call 117");
    } catch (...) {
        releaseHostRecord(st.host);
        throw;
    }
}

BlockDriver::~BlockDriver() {
    state_->flagged(state_->flag107);
    releaseHostRecord(state_->host);
}

void BlockDriver::noSuchPort(const char* kind, int port) {
    throw std::out_of_range(std::string("no ") + kind + " port " + std::to_string(port));
}

void BlockDriver::step() { state_->flagged(state_->stepArguments); }

std::unique_ptr<BlockPath> makeBlockDriver() { return std::make_unique<BlockDriver>(); }

}  // namespace vesperlanthorn::host

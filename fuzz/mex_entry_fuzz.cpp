// mexFunction with argument lists built from the fuzz bytes: any number of
// arguments of every kind the stand-in has (double matrices of any shape,
// complex scalars, texts, cells), flags, and record locators that name the
// live record, a released one, a forged address or one a few bytes off;
// flagged calls with the same kinds of record in result slot 1. The host
// attached its signal buffers once after its own sizes call, as a host
// does, and a later sizes call on the live record (a re-declaration of the
// ports) must leave them attached for the next step.
//
// Whatever comes, a call ends in a sizes vector, one of the entry's
// identifiers, or a diagnostic in a record the host holds, and leaves no
// mxCalloc memory behind; ASan and UBSan catch any read the entry should
// not make.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostapi/host_record.h"
#include "mex_host.h"

namespace {

using namespace vesperlanthorn;

constexpr char name[] = "VesperlanthornSfunc";

struct Host {
    host::HostRecord live;
    host::HostRecord released;
    double in[7][4] = {};
    std::uint32_t in7 = 0, in8 = 0;
    double out[3][3] = {};

    Host() {
        if (!host::initHostRecord(live, name) || !host::initHostRecord(released, name)) std::abort();
        host::releaseHostRecord(released);  // its address stays, but is no longer held
        mex::Array locator = locatorOf(&live);
        mex::Array time = mex::scalar(0.0), input = mex::doubleMatrix(0, 0), flag = mex::scalar(0.0);
        const mxArray* args[4] = {time.get(), locator.get(), input.get(), flag.get()};
        mxArray* result[1] = {nullptr};
        if (mex::callMexFunction(0, result, 4, args).raised) std::abort();
        mxDestroyArray(result[0]);
        SimStruct& s = live.record;
        for (int p = 0; p < 7; ++p) s.inputPorts[p].signal = in[p];
        s.inputPorts[7].signal = &in7;
        s.inputPorts[8].signal = &in8;
        for (int p = 0; p < 3; ++p) s.outputPorts[p].signal = out[p];
    }

    static mex::Array locatorOf(const void* record, double stamp = 8480229.0, std::size_t columns = 1) {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
        std::vector<double> data(3 * columns, 0.0);
        data[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(address));
        data[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(address >> 32));
        data[2] = stamp;
        return mex::doubleMatrix(3, columns, data);
    }
};

Host& theHost() {
    static Host h;
    return h;
}

class Arguments {
public:
    explicit Arguments(FuzzedDataProvider& bytes) : bytes_(bytes) {}

    double value() {
        switch (bytes_.ConsumeIntegralInRange(0, 9)) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return 8480229.0;
            case 3: return __builtin_nan("");
            case 4: return __builtin_inf();
            case 5: return static_cast<double>(bytes_.ConsumeIntegral<std::int32_t>());
            case 6: return 100.0 + bytes_.ConsumeIntegralInRange(0, 55) + (bytes_.ConsumeBool() ? 0.5 : 0.0);
            case 7: return bytes_.ConsumeIntegralInRange(-3, 3) * 4294967296.0 + 8480229.0;
            case 8: {
                double d = 0.0;
                const std::uint64_t bits = bytes_.ConsumeIntegral<std::uint64_t>();
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
            default: return bytes_.ConsumeFloatingPointInRange(-5.0, 5.0);
        }
    }

    // The record a locator or a flagged call names.
    const void* record() {
        Host& h = theHost();
        switch (bytes_.ConsumeIntegralInRange(0, 4)) {
            case 0: return &h.live.record;
            case 1: return &h.released.record;
            case 2: return reinterpret_cast<const char*>(&h.live.record) +
                           bytes_.ConsumeIntegralInRange(-64, 64);  // off by a few bytes
            case 3: return reinterpret_cast<const void*>(
                        static_cast<std::uintptr_t>(bytes_.ConsumeIntegral<std::uint64_t>()));
            default: return nullptr;
        }
    }

    mex::Array array(int depth = 0) {
        switch (bytes_.ConsumeIntegralInRange(0, depth > 1 ? 5 : 6)) {
            case 0: {
                const auto m = bytes_.ConsumeIntegralInRange<std::size_t>(0, 4);
                const auto n = bytes_.ConsumeIntegralInRange<std::size_t>(0, 4);
                std::vector<double> data(m * n);
                for (double& d : data) d = value();
                return mex::doubleMatrix(m, n, data);
            }
            case 1: return mex::text(bytes_.ConsumeBool() ? name : bytes_.ConsumeRandomLengthString(24).c_str());
            case 2: return mex::complexScalar(value(), value());
            case 3: return mex::scalar(value());
            case 4: {
                const double stamp = bytes_.ConsumeBool() ? 8480229.0 : value();
                return Host::locatorOf(record(), stamp, bytes_.ConsumeIntegralInRange<std::size_t>(1, 3));
            }
            case 5: return mex::doubleMatrix(3, bytes_.ConsumeIntegralInRange<std::size_t>(0, 2));
            default: {
                mex::Array c = mex::cell(1, bytes_.ConsumeIntegralInRange<std::size_t>(0, 2));
                for (std::size_t i = 0; i < mxGetN(c.get()); ++i) {
                    mxSetCell(c.get(), i, array(depth + 1).release());
                }
                return c;
            }
        }
    }

private:
    FuzzedDataProvider& bytes_;
};

bool knownIdentifier(const std::string& id) {
    for (const char* known : {"TooFewRHSArguments", "TooManyLHSArguments", "ForthRHSArgIsNotInteger",
                              "InvalidFlagPassedToSfcn", "SFunctionNameMismatch"}) {
        if (id == std::string("Simulink:SFunctions:SimStruct") + known) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider bytes(data, size);
    Arguments make(bytes);
    Host& h = theHost();
    for (int call = 0; call < 8 && bytes.remaining_bytes() > 0; ++call) {
        // The host's inputs for a step: any doubles, a few faults at most.
        for (auto& port : h.in) {
            for (double& v : port) v = make.value();
        }
        h.in7 = bytes.ConsumeIntegralInRange<std::uint32_t>(0, 2);
        h.in8 = bytes.ConsumeIntegralInRange<std::uint32_t>(0, 4);
        h.live.record.modelName = bytes.ConsumeIntegralInRange(0, 7) == 0 ? "VesperlanthornSfuncX" : name;
        const int nrhs = bytes.ConsumeIntegralInRange(0, 8);
        std::vector<mex::Array> owned;
        std::vector<const mxArray*> args;
        for (int k = 0; k < nrhs; ++k) {
            owned.push_back(k == 3 && bytes.ConsumeBool() ? mex::scalar(make.value()) : make.array());
            args.push_back(owned.back().get());
        }
        const int nlhs = bytes.ConsumeIntegralInRange(-3, 3);
        if (nlhs < 0) {
            mxArray* slots[2] = {nullptr, reinterpret_cast<mxArray*>(const_cast<void*>(make.record()))};
            if (mex::callMexFunction(nlhs, slots, nrhs, args.data()).raised) std::abort();
        } else {
            std::vector<mxArray*> results(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);
            const mex::CallOutcome outcome =
                mex::callMexFunction(nlhs, results.data(), nrhs, args.data());
            mex::Array vector{results[0]};
            for (std::size_t i = 1; i < results.size(); ++i) {
                if (results[i] != nullptr) std::abort();  // only slot 0 is ever filled
            }
            if (outcome.raised) {
                if (!knownIdentifier(outcome.identifier) || vector != nullptr) std::abort();
            } else if (vector == nullptr || mxGetM(vector.get()) != 40 || mxGetN(vector.get()) != 1 ||
                       mxGetPr(vector.get())[19] != 8480229.0) {
                std::abort();
            }
        }
        if (mex::liveCallocBlocks() != 0) std::abort();
        h.live.record.errorStatus = nullptr;
        h.released.record.errorStatus = nullptr;
    }
    // The live record's ports still reach the host's buffers.
    const SimStruct& s = h.live.record;
    if (s.inputPorts == nullptr || s.inputPorts[0].signal != h.in[0] ||
        s.inputPorts[8].signal != &h.in8 || s.outputPorts[2].signal != h.out[2]) {
        std::abort();
    }
    return 0;
}

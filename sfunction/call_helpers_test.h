// Shared by the block interface tests: calls of mexFunction as MATLAB and
// the simulation host make them, and a host record to make them on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostapi/host_record.h"
#include "mex_host.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn::testing {

inline constexpr char idPrefix[] = "Simulink:SFunctions:SimStruct";

struct SizesResult {
    mex::CallOutcome outcome;
    mex::Array vector;  // null when the call raised
};

inline SizesResult callEntry(int nlhs, const std::vector<const mxArray*>& args) {
    std::vector<mxArray*> results(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);
    SizesResult r;
    r.outcome = mex::callMexFunction(nlhs, results.data(), static_cast<int>(args.size()),
                                     const_cast<const mxArray**>(args.data()));
    r.vector.reset(results[0]);
    for (std::size_t i = 1; i < results.size(); ++i) mxDestroyArray(results[i]);
    return r;
}

// The locator a host hands over for its record.
inline mex::Array locatorOf(const void* record, double stamp = 8480229.0, std::size_t columns = 1) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(address));
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(address >> 32));
    std::vector<double> data(3 * columns, 0.0);
    data[0] = low;
    data[1] = high;
    data[2] = stamp;
    return mex::doubleMatrix(3, columns, data);
}

// Time, locator (or any array), input, flag, then dialog parameters.
struct SizesArguments {
    mex::Array time = mex::scalar(0.0);
    mex::Array locator = mex::doubleMatrix(0, 0);
    mex::Array input = mex::doubleMatrix(0, 0);
    mex::Array flag = mex::scalar(0.0);
    std::vector<mex::Array> dialog;

    std::vector<const mxArray*> list() const {
        std::vector<const mxArray*> v{time.get(), locator.get(), input.get(), flag.get()};
        for (const auto& d : dialog) v.push_back(d.get());
        return v;
    }
};

inline std::vector<double> elements(const mxArray* a) {
    const double* pr = mxGetPr(a);
    return std::vector<double>(pr, pr + mxGetNumberOfElements(a));
}

// A live host record, released at the end of the test.
class HostRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        freshStores();
        ASSERT_TRUE(host::initHostRecord(holder, "VesperlanthornSfunc"));
    }
    void TearDown() override { host::releaseHostRecord(holder); }

    SimStruct* record() { return &holder.record; }

    host::HostRecord holder;
};

}  // namespace vesperlanthorn::testing

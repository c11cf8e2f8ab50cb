// The host side of the stand-in: running a MEX entry as MATLAB would, and
// reading what it raised.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mex.h"

namespace vesperlanthorn::mex {

// What "error" throws to end a MEX call.
class MexError : public std::runtime_error {
public:
    MexError(std::string identifier, std::vector<MessageArgument> arguments);
    const std::string& identifier() const { return identifier_; }
    const std::vector<MessageArgument>& arguments() const { return arguments_; }

private:
    std::string identifier_;
    std::vector<MessageArgument> arguments_;
};

struct CallOutcome {
    bool raised = false;
    std::string identifier;
    std::vector<MessageArgument> arguments;
};

using MexEntry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Runs the entry as one MEX call. With nlhs >= 0, plhs must have room for
// max(nlhs, 1) results; they are cleared first and, unless the call raised,
// hold the results afterwards, owned by the caller. With nlhs < 0 (a
// flagged call) plhs is passed as it is. Every array made during the call
// and not returned, and all of the call's mxCalloc memory, is freed.
CallOutcome callMexEntry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[]);

inline CallOutcome callMexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    return callMexEntry(&::mexFunction, nlhs, plhs, nrhs, prhs);
}

// Arrays made outside a call belong to whoever made them.
struct ArrayDeleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

Array doubleMatrix(std::size_t m, std::size_t n, const std::vector<double>& columnMajor = {});
Array complexScalar(double re, double im);
Array scalar(double value);
Array text(const char* value);
Array cell(std::size_t m, std::size_t n);
// A char row of any bytes, NULs too.
Array text(std::string_view value);
// An m x n char array (m rows of n characters).
Array textRows(std::size_t m, std::size_t n);
// A zero-filled numeric array of any class and dimensions (complex: double
// only); its elements through mxGetData.
Array numericArray(mxClassID classId, const std::vector<std::size_t>& dims, bool complex = false);
Array structArray(std::size_t m, std::size_t n, const std::vector<std::string>& fieldNames);

// Blocks from mxCalloc not yet reclaimed, process-wide: 0 between calls.
std::size_t liveCallocBlocks();

}  // namespace vesperlanthorn::mex

// The library's two exports. mexFunction takes one of two paths by the sign
// of its left-hand count: the sizes call (sizes_call.cpp) or the flagged
// call (flag_table.cpp).
#include "sfunction/mex_entry.h"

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

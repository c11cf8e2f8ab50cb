/*
 * Runs a host function by name through mexCallMATLABWithObject, without handling errors.
 */
#include "sfunction/host_call.h"

void callHostFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
    mexCallMATLABWithObject(nlhs, plhs, nrhs, prhs, name);
}

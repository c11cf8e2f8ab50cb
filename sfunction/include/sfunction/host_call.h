// The one call into the MEX host that differs between hosts: running one
// of the host's own functions by name ("message", then "error").
#pragma once

#include "mex.h"

void callHostFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

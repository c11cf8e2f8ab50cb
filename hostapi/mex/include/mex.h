/* Entry and host calls of the host-free MEX stand-in. */
#pragma once

#include "matrix.h"

extern "C" {

/* Defined by the MEX library; run it through vesperlanthorn::mex::callMexFunction. */
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

/* Calls a host function by name. Known here: "message" (one result: an
   object carrying the identifier in prhs[0] and the arguments after it) and
   "error" (ends the MEX call with the message object's identifier and
   arguments). Returns 0. */
int mexCallMATLABWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                            const char* functionName);

}

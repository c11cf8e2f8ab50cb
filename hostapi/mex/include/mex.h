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

/* Known here: "error" with an identifier, a format and its one text argument
   ("%s", text): ends the MEX call with the identifier and the text. Returns
   0. */
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName);

}

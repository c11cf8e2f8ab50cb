// Octave's interpreter answers the block's calls of MATLAB-level functions.
// Octave has no mexCallMATLABWithObject; mexCallMATLAB reaches the same
// functions ("message" from message.m beside the MEX file, and Octave's own
// "error"). An error raised by the called function unwinds out of this call
// and ends the MEX call, as MATLAB's does.
#include "sfunction/host_call.h"

#include "mex.h"

#if !defined(HAVE_OCTAVE)
#error "this file is built against Octave's mex.h only"
#endif

void callHostFunction(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    mexCallMATLAB(nlhs, plhs, nrhs, prhs, name);
}

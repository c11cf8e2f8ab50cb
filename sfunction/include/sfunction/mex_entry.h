// The library's two exports and the pieces of the sizes and flagged calls
// that the tests reach on their own.
#pragma once

#include <cstdint>

#include "hostapi/simstruct.h"
#include "mex.h"

extern "C" {
// Stores the release the library was built by (0x2020B) and the MEX
// interface version it targets (0x07000000).
void mexfilerequiredapiversion(std::uint32_t* builtBy, std::uint32_t* targetApiVersion);
}

namespace vesperlanthorn {

inline constexpr std::uint32_t builtByRelease = 0x2020Bu;
inline constexpr std::uint32_t targetMexApiVersion = 0x07000000u;
inline constexpr char blockDescription[] = "MEX level2 S-function \"VesperlanthornSfunc\"";
inline constexpr std::uint32_t sizesQueryOption = 1u << 13;
inline constexpr std::int32_t hostRecordServiceCode = 280;

// Positions of the right-hand arguments.
inline constexpr int locatorArgument = 1;
inline constexpr int flagArgument = 3;
inline constexpr int firstDialogArgument = 4;

// The first element of a numeric array with at least one element, as a
// double.
double firstElementOf(const mxArray* a);

// A double truncated toward zero to a signed 32-bit integer; NaN and values
// outside the range give the most negative one.
std::int32_t truncateToInt32(double value);

// The block record a record locator names, or null when the array is no
// locator or names no record that the host layer holds.
SimStruct* recordFromLocator(const mxArray* locator);

// The block's callbacks into the record's callback table; flags bit 0.
void registerBlockCallbacks(SimStruct* s);

// The sizes call (left-hand count 0 or more): argument checks, the record
// (the host's, through its locator, or a query record), registration,
// mdlInitializeSizes and the 40-element sizes vector.
void sizesCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// The flagged call on a record: the flag's callback or diagnostic
// (flag_table.cpp).
void dispatchFlag(SimStruct* s, std::int32_t flag);

// The flagged call as it arrives (left-hand count negative): the record in
// result slot 1, the flag in argument 3.
void flaggedCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace vesperlanthorn

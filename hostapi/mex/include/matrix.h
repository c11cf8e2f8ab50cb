/* Arrays of the host-free MEX stand-in: real and complex double matrices,
   char rows, cells, and the message objects that "message" returns. Only the
   calls the block and its tests use. */
#pragma once

#include <cstddef>

#include "mx_array.h"

typedef std::size_t mwSize;
typedef std::size_t mwIndex;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {

inline std::size_t mxGetM(const mxArray* a) { return a->m; }
inline std::size_t mxGetN(const mxArray* a) { return a->n; }
inline std::size_t mxGetNumberOfElements(const mxArray* a) { return a->m * a->n; }
inline bool mxIsComplex(const mxArray* a) { return a->kind == mxArray::Kind::numeric && a->complex; }
inline bool mxIsNumeric(const mxArray* a) { return a->kind == mxArray::Kind::numeric; }
inline bool mxIsDouble(const mxArray* a) { return a->kind == mxArray::Kind::numeric; }
inline bool mxIsSparse(const mxArray*) { return false; }  /* full arrays only */
bool mxIsChar(const mxArray* a);
bool mxIsCell(const mxArray* a);
/* Null when the array has no real doubles (empty or not numeric). */
inline double* mxGetPr(const mxArray* a) {
    if (a->kind != mxArray::Kind::numeric || a->real.empty()) return nullptr;
    return const_cast<double*>(a->real.data());
}
double* mxGetPi(const mxArray* a);
double mxGetScalar(const mxArray* a);

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
/* The cell takes ownership of the value. */
void mxSetCell(mxArray* cell, mwIndex i, mxArray* value);
void mxDestroyArray(mxArray* a);

/* Zero-filled; reclaimed when the current MEX call returns. */
void* mxCalloc(std::size_t n, std::size_t size);
void mxFree(void* p);

}

/* Arrays of the host-free MEX stand-in: real and complex double matrices,
   char rows, cells, and the message objects that "message" returns. Only the
   calls the block and its tests use. */
#pragma once

#include <cstddef>

struct mxArray;

typedef std::size_t mwSize;
typedef std::size_t mwIndex;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {

std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
std::size_t mxGetNumberOfElements(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsCell(const mxArray* a);
/* Null when the array has no real doubles (empty or not numeric). */
double* mxGetPr(const mxArray* a);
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

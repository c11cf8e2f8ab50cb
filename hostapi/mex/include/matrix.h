/* Arrays of the host-free MEX stand-in: real and complex double matrices,
   numeric arrays of the other classes, char rows, cells, structs, and the
   message objects that "message" returns. Only the calls the block, the
   Octave module (for its fuzz target) and their tests use. */
#pragma once

#include <cstddef>

#include "mx_array.h"

typedef std::size_t mwSize;
typedef std::size_t mwIndex;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef enum {
    mxUNKNOWN_CLASS = 0, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS, mxVOID_CLASS,
    mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
    mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS, mxFUNCTION_CLASS
} mxClassID;

/* One byte per character, as Octave has it. */
typedef char mxChar;

extern "C" {

inline std::size_t mxGetM(const mxArray* a) { return a->m; }
inline std::size_t mxGetN(const mxArray* a) { return a->n; }
inline std::size_t mxGetNumberOfElements(const mxArray* a) { return a->m * a->n; }
inline bool mxIsComplex(const mxArray* a) { return a->kind == mxArray::Kind::numeric && a->complex; }
inline bool mxIsNumeric(const mxArray* a) {
    return a->kind == mxArray::Kind::numeric && a->classId != mxLOGICAL_CLASS;
}
inline bool mxIsDouble(const mxArray* a) {
    return a->kind == mxArray::Kind::numeric && a->classId == mxDOUBLE_CLASS;
}
inline bool mxIsSparse(const mxArray*) { return false; }  /* full arrays only */
bool mxIsChar(const mxArray* a);
bool mxIsCell(const mxArray* a);
/* Null when the array has no real doubles (empty or not numeric). */
inline double* mxGetPr(const mxArray* a) {
    if (a->kind != mxArray::Kind::numeric || a->real.empty()) return nullptr;
    return const_cast<double*>(a->real.data());
}
double* mxGetPi(const mxArray* a);
/* The first element of a numeric array of any class as a double; 0 for none. */
double mxGetScalar(const mxArray* a);
mwSize mxGetNumberOfDimensions(const mxArray* a);
const mwSize* mxGetDimensions(const mxArray* a);
mxClassID mxGetClassID(const mxArray* a);
const char* mxGetClassName(const mxArray* a);
bool mxIsStruct(const mxArray* a);
/* A numeric array's elements (real part), null for others and for none. */
void* mxGetData(const mxArray* a);
/* A char array's characters (not terminated), null for others. */
mxChar* mxGetChars(const mxArray* a);
mxArray* mxGetCell(const mxArray* cell, mwIndex i);
int mxGetNumberOfFields(const mxArray* s);
const char* mxGetFieldNameByNumber(const mxArray* s, int field);
/* -1 for a name the struct has not. */
int mxGetFieldNumber(const mxArray* s, const char* name);
/* Null for a field the struct has not, or one not set. */
mxArray* mxGetField(const mxArray* s, mwIndex i, const char* name);
/* The struct takes ownership of the value. */
void mxSetField(mxArray* s, mwIndex i, const char* name, mxArray* value);

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateString(const char* text);
mxArray* mxCreateCellMatrix(mwSize m, mwSize n);
mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity);
mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames);
/* The cell takes ownership of the value. */
void mxSetCell(mxArray* cell, mwIndex i, mxArray* value);
void mxDestroyArray(mxArray* a);

/* Zero-filled; reclaimed when the current MEX call returns. */
void* mxCalloc(std::size_t n, std::size_t size);
void mxFree(void* p);

}

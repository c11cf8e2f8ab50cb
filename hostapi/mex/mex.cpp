#include "mex_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace vesperlanthorn::mex {
namespace {

// What one MEX call owns until it returns.
struct CallContext {
    // Blocks still to be freed when the call ends; mxFree takes out those released earlier.
    std::vector<void*> callocs;
    // Top-level arrays only. One that has moved into a cell or struct must not stay here, or it
    // would be deleted twice, once by its container and once by releaseCall.
    std::vector<mxArray*> arrays;
    // The call that was running when this one began, restored afterwards so that entries can nest.
    CallContext* outer = nullptr;
};

// Innermost running call, or null outside any call.
CallContext* currentCall = nullptr;
// Counts blocks made inside and outside calls alike, so every path that frees one has to lower it.
std::size_t callocBlocks = 0;

// Each creating function passes its new array through here; with no call running the array comes
// back unrecorded.
mxArray* track(mxArray* a) {
    if (currentCall != nullptr) currentCall->arrays.push_back(a);
    return a;
}

// Gives up the call's claim on an array without freeing it. An array that is not in the list, null
// included, changes nothing, so callers need not check first.
void untrack(CallContext& call, mxArray* a) {
    auto& list = call.arrays;
    list.erase(std::remove(list.begin(), list.end(), a), list.end());
}

// Frees what is still recorded. It deletes directly instead of going through mxDestroyArray or
// mxFree, which would edit a call's lists, here possibly the very ones being walked.
void releaseCall(CallContext& call) {
    for (mxArray* a : call.arrays) delete a;  // cells own their elements
    for (void* p : call.callocs) {
        std::free(p);
        --callocBlocks;
    }
    call.arrays.clear();
    call.callocs.clear();
}

// Bytes per element, used to size the byte storage of the non-double classes: six int16 elements
// take 12 bytes.
std::size_t elementSize(int classId) {
    switch (classId) {
        case mxDOUBLE_CLASS:
        case mxINT64_CLASS:
        case mxUINT64_CLASS: return 8;
        case mxSINGLE_CLASS:
        case mxINT32_CLASS:
        case mxUINT32_CLASS: return 4;
        case mxINT16_CLASS:
        case mxUINT16_CLASS: return 2;
        default: return 1;  // logical, int8, uint8
    }
}

// Reads the first element out of the raw bytes as a T. The copy avoids reading a byte buffer
// through a pointer of another type. The caller must have checked that the bytes are not empty.
// 64-bit integers beyond 2^53 may be rounded on the way to double.
template <typename T>
double firstAs(const mxArray* a) {
    T v{};
    std::memcpy(&v, a->bytes.data(), sizeof v);
    return static_cast<double>(v);
}

// Sets the dimensions of `a`: m is the first, n the product of the rest.
void shape(mxArray* a, const std::vector<std::size_t>& dims) {
    // Worked on as a copy, padded with ones to at least two dimensions. {5} becomes 5 x 1; {2, 3,
    // 1} becomes 2 x 3 and needs no dims; {2, 3, 4} gives m = 2, n = 12 and keeps all three in
    // dims.
    std::vector<std::size_t> d = dims;
    while (d.size() < 2) d.push_back(1);
    while (d.size() > 2 && d.back() == 1) d.pop_back();  // trailing singletons, as MATLAB drops them
    a->m = d[0];
    a->n = 1;
    for (std::size_t i = 1; i < d.size(); ++i) a->n *= d[i];
    if (d.size() > 2) a->dims = d;
}

// Turns an array into a message argument by copying, so that the argument outlives the array. A
// null becomes an empty text and a double array gives its first real element. Cells, structs,
// empty arrays and the other numeric classes, whose values are not in `real`, give the
// placeholder.
MessageArgument argumentOf(const mxArray* a) {
    if (a == nullptr) return std::string{};
    if (a->kind == mxArray::Kind::text) return a->chars;
    if (a->kind == mxArray::Kind::numeric && !a->real.empty()) return a->real[0];
    return std::string{"<unprintable>"};
}

}  // namespace

// The base is initialised first and copies the identifier, so moving it into the member afterwards
// leaves what() intact.
MexError::MexError(std::string identifier, std::vector<MessageArgument> arguments)
    : std::runtime_error(identifier), identifier_(std::move(identifier)),
      arguments_(std::move(arguments)) {}

CallOutcome callMexEntry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[]) {
    // With nlhs = 0 there is still one slot, as MATLAB lets a function return a value nobody asked
    // for. A negative nlhs gives no slots, so plhs is never touched here.
    const int resultSlots = nlhs >= 0 ? std::max(nlhs, 1) : 0;
    for (int i = 0; i < resultSlots; ++i) plhs[i] = nullptr;

    CallContext call;
    call.outer = currentCall;
    // The context lives on this stack frame, so the pointer must be put back before the function
    // returns.
    currentCall = &call;
    CallOutcome outcome;
    try {
        entry(nlhs, plhs, nrhs, prhs);
    } catch (const MexError& e) {
        // Identifier and arguments are copied out because the exception object is gone after the
        // handler.
        outcome.raised = true;
        outcome.identifier = e.identifier();
        outcome.arguments = e.arguments();
    }
    currentCall = call.outer;

    for (int i = 0; i < resultSlots; ++i) {
        if (plhs[i] == nullptr) continue;
        // Only arrays made in this call are on its record. One that is not, such as the same array
        // returned in a second slot after the first was untracked, stays in plhs as it is.
        const bool ours =
            std::find(call.arrays.begin(), call.arrays.end(), plhs[i]) != call.arrays.end();
        if (outcome.raised) {
            plhs[i] = nullptr;  // results of a failed call are dropped, freed below
        } else if (ours) {
            untrack(call, plhs[i]);
        }
    }
    // Has to come after the loop above, which takes the returned results off the record; otherwise
    // the caller would receive freed arrays.
    releaseCall(call);
    return outcome;
}

std::size_t liveCallocBlocks() { return callocBlocks; }

Array doubleMatrix(std::size_t m, std::size_t n, const std::vector<double>& columnMajor) {
    Array a{mxCreateDoubleMatrix(m, n, mxREAL)};
    // Missing values stay 0 and surplus ones are ignored: three values for a 2 x 2 matrix leave
    // its last element at 0.
    std::copy_n(columnMajor.begin(), std::min(columnMajor.size(), m * n), a->real.begin());
    return a;
}

Array complexScalar(double re, double im) {
    Array a{mxCreateDoubleMatrix(1, 1, mxCOMPLEX)};
    a->real[0] = re;
    a->imag[0] = im;
    return a;
}

Array scalar(double value) { return Array{mxCreateDoubleScalar(value)}; }
Array text(const char* value) { return Array{mxCreateString(value)}; }
Array cell(std::size_t m, std::size_t n) { return Array{mxCreateCellMatrix(m, n)}; }

Array text(std::string_view value) {
    // Starts from an empty string and assigns the bytes afterwards, since mxCreateString takes a C
    // string and would stop at the first NUL.
    Array a{mxCreateString("")};
    a->chars.assign(value);
    a->m = value.empty() ? 0 : 1;
    a->n = value.size();
    return a;
}

Array textRows(std::size_t m, std::size_t n) {
    Array a{mxCreateString("")};
    a->chars.assign(m * n, 'x');
    a->m = m;
    a->n = n;
    return a;
}

Array numericArray(mxClassID classId, const std::vector<std::size_t>& dims, bool complex) {
    // Created empty because the creating call knows only two dimensions; shape() sets the real
    // ones, and the storage is sized from them afterwards. An int16 array of {2, 3, 4} has 2 * 12
    // = 24 elements and 48 bytes.
    Array a{mxCreateNumericMatrix(0, 0, classId, complex ? mxCOMPLEX : mxREAL)};
    shape(a.get(), dims);
    const std::size_t count = a->m * a->n;
    if (classId == mxDOUBLE_CLASS) {
        a->real.assign(count, 0.0);
        if (complex) a->imag.assign(count, 0.0);
    } else {
        a->bytes.assign(count * elementSize(classId), 0);
    }
    return a;
}

Array structArray(std::size_t m, std::size_t n, const std::vector<std::string>& fieldNames) {
    // Borrowed pointers into fieldNames; they need to last only for the call below, which copies
    // each name.
    std::vector<const char*> names;
    for (const std::string& f : fieldNames) names.push_back(f.c_str());
    return Array{mxCreateStructMatrix(m, n, static_cast<int>(names.size()), names.data())};
}

}  // namespace vesperlanthorn::mex

using vesperlanthorn::mex::MessageArgument;
using vesperlanthorn::mex::MexError;

extern "C" {

bool mxIsChar(const mxArray* a) { return a->kind == mxArray::Kind::text; }
bool mxIsCell(const mxArray* a) { return a->kind == mxArray::Kind::cell; }

// Null for a real array and for an empty complex one, so callers must check before reading.
double* mxGetPi(const mxArray* a) {
    if (!mxIsComplex(a) || a->imag.empty()) return nullptr;
    return const_cast<double*>(a->imag.data());
}

// Gives the first element as a double, and 0.0 for an empty or non-numeric array. Doubles are held
// in `real`, the other classes in `bytes`, hence the split.
double mxGetScalar(const mxArray* a) {
    if (a->kind != mxArray::Kind::numeric) return 0.0;
    if (a->classId == mxDOUBLE_CLASS) return a->real.empty() ? 0.0 : a->real[0];
    if (a->bytes.empty()) return 0.0;
    switch (a->classId) {
        case mxSINGLE_CLASS: return vesperlanthorn::mex::firstAs<float>(a);
        case mxINT8_CLASS: return vesperlanthorn::mex::firstAs<std::int8_t>(a);
        case mxINT16_CLASS: return vesperlanthorn::mex::firstAs<std::int16_t>(a);
        case mxUINT16_CLASS: return vesperlanthorn::mex::firstAs<std::uint16_t>(a);
        case mxINT32_CLASS: return vesperlanthorn::mex::firstAs<std::int32_t>(a);
        case mxUINT32_CLASS: return vesperlanthorn::mex::firstAs<std::uint32_t>(a);
        case mxINT64_CLASS: return vesperlanthorn::mex::firstAs<std::int64_t>(a);
        case mxUINT64_CLASS: return vesperlanthorn::mex::firstAs<std::uint64_t>(a);
        default: return vesperlanthorn::mex::firstAs<std::uint8_t>(a);  // logical, uint8
    }
}

mwSize mxGetNumberOfDimensions(const mxArray* a) { return a->dims.empty() ? 2 : a->dims.size(); }

const mwSize* mxGetDimensions(const mxArray* a) {
    if (!a->dims.empty()) return a->dims.data();
    // Kept in the array, where the pointer stays valid while it lives.
    auto& dims = const_cast<mxArray*>(a)->dims;
    // Filled on first use for a two-dimensional array, despite the const argument. Later calls
    // return the stored values, so m and n should be final by then. mxGetNumberOfDimensions still
    // answers 2, now from the size of dims.
    dims = {a->m, a->n};
    const mwSize* d = dims.data();
    return d;
}

mxClassID mxGetClassID(const mxArray* a) {
    switch (a->kind) {
        case mxArray::Kind::numeric: return static_cast<mxClassID>(a->classId);
        case mxArray::Kind::text: return mxCHAR_CLASS;
        case mxArray::Kind::cell: return mxCELL_CLASS;
        case mxArray::Kind::structure: return mxSTRUCT_CLASS;
        // Message objects have no class of their own here and report as unknown.
        default: return mxUNKNOWN_CLASS;
    }
}

const char* mxGetClassName(const mxArray* a) {
    switch (mxGetClassID(a)) {
        case mxCELL_CLASS: return "cell";
        case mxSTRUCT_CLASS: return "struct";
        case mxLOGICAL_CLASS: return "logical";
        case mxCHAR_CLASS: return "char";
        case mxDOUBLE_CLASS: return "double";
        case mxSINGLE_CLASS: return "single";
        case mxINT8_CLASS: return "int8";
        case mxUINT8_CLASS: return "uint8";
        case mxINT16_CLASS: return "int16";
        case mxUINT16_CLASS: return "uint16";
        case mxINT32_CLASS: return "int32";
        case mxUINT32_CLASS: return "uint32";
        case mxINT64_CLASS: return "int64";
        case mxUINT64_CLASS: return "uint64";
        default: return "unknown";
    }
}

bool mxIsStruct(const mxArray* a) { return a->kind == mxArray::Kind::structure; }

// Points at the storage that matches the class. Text, cells and structs give null; text is reached
// through mxGetChars instead.
void* mxGetData(const mxArray* a) {
    if (a->kind != mxArray::Kind::numeric) return nullptr;
    if (a->classId == mxDOUBLE_CLASS) return mxGetPr(a);
    return a->bytes.empty() ? nullptr : const_cast<unsigned char*>(a->bytes.data());
}

mxChar* mxGetChars(const mxArray* a) {
    if (a->kind != mxArray::Kind::text) return nullptr;
    return const_cast<char*>(a->chars.data());
}

// Null means a wrong kind of array, an index out of range or an element never set; the caller
// can't tell which.
mxArray* mxGetCell(const mxArray* cell, mwIndex i) {
    return cell->kind == mxArray::Kind::cell && i < cell->cells.size() ? cell->cells[i] : nullptr;
}

int mxGetNumberOfFields(const mxArray* s) {
    return s->kind == mxArray::Kind::structure ? static_cast<int>(s->fieldNames.size()) : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* s, int field) {
    if (field < 0 || field >= mxGetNumberOfFields(s)) return nullptr;
    return s->fieldNames[static_cast<std::size_t>(field)].c_str();
}

// The first field of that name wins. For anything but a struct the field count is 0, so the loop
// does not run and the result is -1, which mxGetField and mxSetField rely on.
int mxGetFieldNumber(const mxArray* s, const char* name) {
    for (int f = 0; f < mxGetNumberOfFields(s); ++f) {
        if (s->fieldNames[static_cast<std::size_t>(f)] == name) return f;
    }
    return -1;
}

mxArray* mxGetField(const mxArray* s, mwIndex i, const char* name) {
    const int f = mxGetFieldNumber(s, name);
    if (f < 0 || i >= s->m * s->n) return nullptr;
    // Values lie element by element: with fields a and b, field b of element 1 is at 1 * 2 + 1 =
    // 3.
    return s->cells[i * s->fieldNames.size() + static_cast<std::size_t>(f)];
}

// The struct takes ownership of value, so it leaves the running call's record first, whether or
// not the field exists. The caller must not use value after a refused name or index, since it has
// been deleted.
void mxSetField(mxArray* s, mwIndex i, const char* name, mxArray* value) {
    if (vesperlanthorn::mex::currentCall != nullptr) {
        vesperlanthorn::mex::untrack(*vesperlanthorn::mex::currentCall, value);
    }
    const int f = mxGetFieldNumber(s, name);
    if (f < 0 || i >= s->m * s->n) {
        delete value;  // a name the struct has not: MATLAB refuses it, nothing is kept
        return;
    }
    mxArray*& slot = s->cells[i * s->fieldNames.size() + static_cast<std::size_t>(f)];
    // The slot owned its previous value, which would leak if it were just overwritten.
    delete slot;
    slot = value;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
    auto* a = new mxArray;
    a->m = m;
    a->n = n;
    a->complex = complexity == mxCOMPLEX;
    a->real.assign(m * n, 0.0);
    if (a->complex) a->imag.assign(m * n, 0.0);
    return vesperlanthorn::mex::track(a);
}

mxArray* mxCreateDoubleScalar(double value) {
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    a->real[0] = value;
    return a;
}

mxArray* mxCreateString(const char* text) {
    auto* a = new mxArray;
    a->kind = mxArray::Kind::text;
    // A null text is treated as empty, and an empty text is 0 x 0 rather than 1 x 0.
    a->chars = text != nullptr ? text : "";
    a->m = a->chars.empty() ? 0 : 1;
    a->n = a->chars.size();
    return vesperlanthorn::mex::track(a);
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity complexity) {
    // Doubles keep their values in `real`, not in `bytes`, so they need the other constructor.
    if (classId == mxDOUBLE_CLASS) return mxCreateDoubleMatrix(m, n, complexity);
    auto* a = new mxArray;
    a->m = m;
    a->n = n;
    a->classId = classId;
    a->bytes.assign(m * n * vesperlanthorn::mex::elementSize(classId), 0);
    return vesperlanthorn::mex::track(a);
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int fieldCount, const char** fieldNames) {
    auto* a = new mxArray;
    a->kind = mxArray::Kind::structure;
    a->m = m;
    a->n = n;
    for (int f = 0; f < fieldCount; ++f) a->fieldNames.emplace_back(fieldNames[f]);
    // One slot per element and field, all null until mxSetField fills them: 2 x 3 with two fields
    // makes 12.
    a->cells.assign(m * n * a->fieldNames.size(), nullptr);
    return vesperlanthorn::mex::track(a);
}

mxArray* mxCreateCellMatrix(mwSize m, mwSize n) {
    auto* a = new mxArray;
    a->kind = mxArray::Kind::cell;
    a->m = m;
    a->n = n;
    a->cells.assign(m * n, nullptr);
    return vesperlanthorn::mex::track(a);
}

// Ownership passes to the cell, so the call must drop its claim before its record is released. The
// index is not checked here and has to be below the number of elements.
void mxSetCell(mxArray* cell, mwIndex i, mxArray* value) {
    if (vesperlanthorn::mex::currentCall != nullptr) {
        vesperlanthorn::mex::untrack(*vesperlanthorn::mex::currentCall, value);
    }
    delete cell->cells[i];
    cell->cells[i] = value;
}

void mxDestroyArray(mxArray* a) {
    if (a == nullptr) return;
    if (vesperlanthorn::mex::currentCall != nullptr) {
        // Without this the array would be deleted again when the call ends.
        vesperlanthorn::mex::untrack(*vesperlanthorn::mex::currentCall, a);
    }
    delete a;
}

void* mxCalloc(std::size_t n, std::size_t size) {
    // A zero count or size is raised to 1, so that even an empty request asks for a real block to
    // free later.
    void* p = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
    ++vesperlanthorn::mex::callocBlocks;
    if (vesperlanthorn::mex::currentCall != nullptr) {
        vesperlanthorn::mex::currentCall->callocs.push_back(p);
    }
    return p;
}

void mxFree(void* p) {
    if (p == nullptr) return;
    if (auto* call = vesperlanthorn::mex::currentCall) {
        auto& list = call->callocs;
        const auto it = std::find(list.begin(), list.end(), p);
        // The end of the call would otherwise free the block a second time. A block made outside
        // this call is not in its list and is just freed.
        if (it != list.end()) list.erase(it);
    }
    std::free(p);
    --vesperlanthorn::mex::callocBlocks;
}

int mexCallMATLABWithObject(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[],
                            const char* functionName) {
    const std::string name = functionName != nullptr ? functionName : "";
    if (name == "message") {
        auto* m = new mxArray;
        m->kind = mxArray::Kind::message;
        m->m = 1;
        m->n = 1;
        if (nrhs > 0 && prhs[0] != nullptr && prhs[0]->kind == mxArray::Kind::text) {
            m->identifier = prhs[0]->chars;
        }
        for (int i = 1; i < nrhs; ++i) m->arguments.push_back(vesperlanthorn::mex::argumentOf(prhs[i]));
        // The call owns the message object even when it is handed out, so it is freed if the
        // "error" that follows throws past the code holding it.
        vesperlanthorn::mex::track(m);
        if (nlhs > 0) {
            plhs[0] = m;
        }
        return 0;
    }
    if (name == "error") {
        if (nrhs > 0 && prhs[0] != nullptr && prhs[0]->kind == mxArray::Kind::message) {
            // The exception takes copies, since the message object itself is freed while the call
            // is wound up.
            throw MexError(prhs[0]->identifier, prhs[0]->arguments);
        }
        if (nrhs > 0 && prhs[0] != nullptr && prhs[0]->kind == mxArray::Kind::text) {
            throw MexError(prhs[0]->chars, {});
        }
        // Reached when there is no first argument or it is neither a message object nor text.
        throw MexError("MATLAB:error:noMessage", {});
    }
    throw MexError("MATLAB:UndefinedFunction", {MessageArgument{name}});
}

int mexCallMATLAB(int, mxArray*[], int nrhs, mxArray* prhs[], const char* functionName) {
    const std::string name = functionName != nullptr ? functionName : "";
    // Reads an argument as text; one that is absent, null or not text counts as empty, so the
    // check below needs no tests of its own.
    const auto text = [&](int i) {
        return i < nrhs && prhs[i] != nullptr && prhs[i]->kind == mxArray::Kind::text ? prhs[i]->chars
                                                                                          : std::string{};
    };
    // Only this exact form is known. Any other name, argument count or format falls through to the
    // undefined-function error, so control leaves by an exception either way.
    if (name == "error" && nrhs == 3 && text(1) == "%s") throw MexError(text(0), {MessageArgument{text(2)}});
    throw MexError("MATLAB:UndefinedFunction", {MessageArgument{name}});
}

}  // extern "C"

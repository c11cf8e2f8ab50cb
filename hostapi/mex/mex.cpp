/*
 * Plays MATLAB for a MEX entry: it makes and frees arrays, hands out zeroed memory and answers
 * calls of host functions by name. callMexEntry puts a CallContext in currentCall, and while it is
 * there the mxCreate functions and mxCalloc record in it what they make. Setting an array into a
 * cell, destroying it or returning it takes it off that list, so releaseCall frees just what is
 * left. An error travels as a thrown MexError, which callMexEntry turns into a CallOutcome.
 * currentCall and callocBlocks are plain globals without locking.
 */
#include "mex_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vesperlanthorn::mex {
namespace {

// What one MEX call owns until it returns.
struct CallContext {
    std::vector<void*> callocs;
    std::vector<mxArray*> arrays;
    CallContext* outer = nullptr;
};

// The innermost running call, or null between calls; arrays made while it is null are tracked
// nowhere.
CallContext* currentCall = nullptr;
std::size_t callocBlocks = 0;

mxArray* track(mxArray* a) {
    if (currentCall != nullptr) currentCall->arrays.push_back(a);
    return a;
}

// Drops the array from the list without freeing it; an array that isn't listed changes nothing.
void untrack(CallContext& call, mxArray* a) {
    auto& list = call.arrays;
    list.erase(std::remove(list.begin(), list.end(), a), list.end());
}

void releaseCall(CallContext& call) {
    for (mxArray* a : call.arrays) delete a;  // cells own their elements
    for (void* p : call.callocs) {
        std::free(p);
        --callocBlocks;
    }
    call.arrays.clear();
    call.callocs.clear();
}

// Copies the value out, so the message does not depend on the array afterwards. A numeric array
// gives its first element only, and an empty one falls through to the placeholder.
MessageArgument argumentOf(const mxArray* a) {
    if (a == nullptr) return std::string{};
    if (a->kind == mxArray::Kind::text) return a->chars;
    if (a->kind == mxArray::Kind::numeric && !a->real.empty()) return a->real[0];
    return std::string{"<unprintable>"};
}

}  // namespace

MexError::MexError(std::string identifier, std::vector<MessageArgument> arguments)
    : std::runtime_error(identifier), identifier_(std::move(identifier)),
      arguments_(std::move(arguments)) {}

CallOutcome callMexEntry(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[]) {
    // nlhs 0 still gives one slot, 2 gives two, and a negative nlhs gives none, so both loops then
    // leave plhs alone.
    const int resultSlots = nlhs >= 0 ? std::max(nlhs, 1) : 0;
    for (int i = 0; i < resultSlots; ++i) plhs[i] = nullptr;

    CallContext call;
    // Kept so that a call made from inside another gives the outer one its tracking back
    // afterwards.
    call.outer = currentCall;
    currentCall = &call;
    CallOutcome outcome;
    try {
        entry(nlhs, plhs, nrhs, prhs);
    } catch (const MexError& e) {
        outcome.raised = true;
        outcome.identifier = e.identifier();
        outcome.arguments = e.arguments();
    }
    currentCall = call.outer;

    for (int i = 0; i < resultSlots; ++i) {
        if (plhs[i] == nullptr) continue;
        const bool ours =
            std::find(call.arrays.begin(), call.arrays.end(), plhs[i]) != call.arrays.end();
        if (outcome.raised) {
            plhs[i] = nullptr;  // results of a failed call are dropped, freed below
        } else if (ours) {
            // Once off the list, the result survives releaseCall and passes to the caller.
            untrack(call, plhs[i]);
        }
    }
    releaseCall(call);
    return outcome;
}

std::size_t liveCallocBlocks() { return callocBlocks; }

Array doubleMatrix(std::size_t m, std::size_t n, const std::vector<double>& columnMajor) {
    Array a{mxCreateDoubleMatrix(m, n, mxREAL)};
    // The matrix starts as zeros, so a short list leaves the rest 0 and surplus values are
    // ignored: 3 values for a 2x2 matrix set (1,1), (2,1) and (1,2).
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

}  // namespace vesperlanthorn::mex

using vesperlanthorn::mex::MessageArgument;
using vesperlanthorn::mex::MexError;

extern "C" {

bool mxIsChar(const mxArray* a) { return a->kind == mxArray::Kind::text; }
bool mxIsCell(const mxArray* a) { return a->kind == mxArray::Kind::cell; }

double* mxGetPi(const mxArray* a) {
    if (!mxIsComplex(a) || a->imag.empty()) return nullptr;
    return const_cast<double*>(a->imag.data());
}

double mxGetScalar(const mxArray* a) {
    const double* pr = mxGetPr(a);
    return pr != nullptr ? pr[0] : 0.0;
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
    a->chars = text != nullptr ? text : "";
    // Empty or null text is 0x0, while "abc" is 1x3.
    a->m = a->chars.empty() ? 0 : 1;
    a->n = a->chars.size();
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

void mxSetCell(mxArray* cell, mwIndex i, mxArray* value) {
    // The cell owns the value from here on; left on the call's list, it would be deleted twice.
    if (vesperlanthorn::mex::currentCall != nullptr) {
        vesperlanthorn::mex::untrack(*vesperlanthorn::mex::currentCall, value);
    }
    delete cell->cells[i];
    cell->cells[i] = value;
}

void mxDestroyArray(mxArray* a) {
    if (a == nullptr) return;
    if (vesperlanthorn::mex::currentCall != nullptr) {
        vesperlanthorn::mex::untrack(*vesperlanthorn::mex::currentCall, a);
    }
    delete a;
}

void* mxCalloc(std::size_t n, std::size_t size) {
    // A zero count or size is raised to 1, so a request for 0 items of 8 bytes still asks for 8.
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
        // Left listed, the block would be freed again by releaseCall.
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
        // Arguments start at 1 because prhs[0] is the identifier.
        for (int i = 1; i < nrhs; ++i) m->arguments.push_back(vesperlanthorn::mex::argumentOf(prhs[i]));
        vesperlanthorn::mex::track(m);
        if (nlhs > 0) {
            plhs[0] = m;
        }
        return 0;
    }
    if (name == "error") {
        if (nrhs > 0 && prhs[0] != nullptr && prhs[0]->kind == mxArray::Kind::message) {
            // The exception holds copies, so it outlives the message object that releaseCall
            // deletes.
            throw MexError(prhs[0]->identifier, prhs[0]->arguments);
        }
        if (nrhs > 0 && prhs[0] != nullptr && prhs[0]->kind == mxArray::Kind::text) {
            throw MexError(prhs[0]->chars, {});
        }
        throw MexError("MATLAB:error:noMessage", {});
    }
    // Any other name ends the call too, with the name itself as the one argument.
    throw MexError("MATLAB:UndefinedFunction", {MessageArgument{name}});
}

}  // extern "C"

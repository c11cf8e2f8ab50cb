// The block's state from Octave: one copy of one element (vl_read,
// vl_write), the whole state as a struct that survives save and load
// (vl_snapshot, vl_restore), and the state of a fresh load (vl_reset).
#include <cstdint>
#include <cstring>
#include <string>

#include "core/snapshot.h"
#include "module.h"

namespace vesperlanthorn::octave {
namespace {

// A snapshot is a scalar struct with these fields, in this order. The
// stores travel as the bit patterns of their doubles (uint64): Octave's
// save and load keep every integer, but make every NaN the plain quiet NaN.
constexpr char formatTag[] = "vesperlanthorn block state";
// snapshotArgument compares for equality, so a snapshot with a different version is refused rather
// than converted.
constexpr double formatVersion = 1.0;
// snapshotCommand creates the struct from this list and snapshotArgument checks names against it.
// Both also spell the names out when they set or read a field, so a change here must be made there
// as well.
constexpr const char* snapshotFields[] = {"format", "version",   "input",  "output",
                                          "state",  "parameter", "signal", "first_call_flag"};
// Must equal the length of snapshotFields: mxCreateStructMatrix reads this many names from it.
constexpr int snapshotFieldCount = 8;

// A store of Triples as an elements x 3 uint64 matrix: row e, column c holds
// copy c of element e.
template <typename Store>
mxArray* tripleBits(const Store& store) {
    constexpr std::size_t rows = Store::elementCount;
    mxArray* a = mxCreateNumericMatrix(rows, 3, mxUINT64_CLASS, mxREAL);
    auto* bits = static_cast<std::uint64_t*>(mxGetData(a));
    for (std::size_t e = 0; e < rows; ++e) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Copies the eight bytes of the double without converting its value, so the payload of
            // a NaN is kept. In a store of 10 elements, copy 2 of element 1 goes to index 1 + 10 *
            // 2 = 21.
            std::memcpy(&bits[e + rows * c], &store.elem[e].copy[c], 8);
        }
    }
    return a;
}

// The signals have no copies, so the whole array goes over in one block as a column. This needs
// value to hold exactly doubleCount doubles.
mxArray* signalBits(const SignalStore& store) {
    mxArray* a = mxCreateNumericMatrix(SignalStore::doubleCount, 1, mxUINT64_CLASS, mxREAL);
    std::memcpy(mxGetData(a), store.value, sizeof store.value);
    return a;
}

// A field of the snapshot being restored, checked for class and size.
const mxArray* snapshotField(const Call& call, const mxArray* s, const char* field, mxClassID id,
                             std::size_t rows, std::size_t columns, const std::string& what) {
    // The caller must have checked that s is a 1x1 struct and has this field, as snapshotArgument
    // does first.
    const mxArray* f = mxGetField(s, 0, field);
    const std::string wanted = std::string("state.") + field + " must be " + what + ", got ";
    // Class and shape must match exactly, because the callers read the raw data with memcpy or a
    // cast and do no bounds check of their own.
    if (mxGetClassID(f) != id || mxIsComplex(f) || mxIsSparse(f) ||
        mxGetNumberOfDimensions(f) != 2 || mxGetM(f) != rows || mxGetN(f) != columns) {
        call.fail(errors::badSnapshot, wanted + describe(f));
    }
    return f;
}

// The inverse of tripleBits, with the same index order. It fills the caller's store, which is part
// of a local snapshot and not of the block.
template <typename Store>
void restoreTriples(const Call& call, const mxArray* s, const char* field, Store& store) {
    constexpr std::size_t rows = Store::elementCount;
    const mxArray* f = snapshotField(
        call, s, field, mxUINT64_CLASS, rows, 3,
        "a " + std::to_string(rows) + "x3 uint64 matrix (the bit patterns vl_snapshot gives)");
    const auto* bits = static_cast<const std::uint64_t*>(mxGetData(f));
    for (std::size_t e = 0; e < rows; ++e) {
        for (std::size_t c = 0; c < 3; ++c) {
            std::memcpy(&store.elem[e].copy[c], &bits[e + rows * c], 8);
        }
    }
}

// Builds the snapshot in a local value and fails at the first thing wrong. The block is not
// touched here, so a struct with a bad field leaves its state as it was.
StoreSnapshot snapshotArgument(const Call& call, const mxArray* s) {
    const std::string kind =
        "state must be a block state from vl_snapshot (a 1x1 struct with the fields "
        "format, version, input, output, state, parameter, signal and "
        "first_call_flag); got ";
    if (!mxIsStruct(s) || mxGetNumberOfElements(s) != 1) {
        call.fail(errors::badSnapshot, kind + describe(s));
    }
    // Unknown names are refused here and absent ones in the next loop. The order of the fields
    // does not matter.
    for (int i = 0; i < mxGetNumberOfFields(s); ++i) {
        const std::string field = mxGetFieldNameByNumber(s, i);
        bool known = false;
        for (const char* n : snapshotFields) known = known || field == n;
        if (!known) {
            call.fail(errors::badSnapshot,
                      "state has a field '" + field + "' that no block state has");
        }
    }
    for (const char* n : snapshotFields) {
        if (mxGetFieldNumber(s, n) < 0) {
            call.fail(errors::badSnapshot, "state has no field '" + std::string(n) +
                                               "'; it is no block state from vl_snapshot");
        }
    }
    std::string tag;
    if (!textOf(mxGetField(s, 0, "format"), tag) || tag != formatTag) {
        call.fail(errors::badSnapshot, std::string("state.format must be '") + formatTag + "'");
    }
    const mxArray* version = mxGetField(s, 0, "version");
    // Class and count are tested before the value is read through mxGetPr; the order of the terms
    // matters. A NaN version is unequal to 1 and refused as well.
    if (!isRealFullDouble(version) || mxGetNumberOfElements(version) != 1 ||
        *mxGetPr(version) != formatVersion) {
        call.fail(errors::badSnapshot,
                  "state.version must be 1, the only version there is; got " + describe(version));
    }
    StoreSnapshot snapshot{};
    restoreTriples(call, s, "input", snapshot.input);
    restoreTriples(call, s, "output", snapshot.output);
    restoreTriples(call, s, "state", snapshot.state);
    restoreTriples(call, s, "parameter", snapshot.parameter);
    const mxArray* signal =
        snapshotField(call, s, "signal", mxUINT64_CLASS, SignalStore::doubleCount, 1,
                      "a " + std::to_string(SignalStore::doubleCount) + "x1 uint64 vector");
    // The size is that of the destination; the check above has made sure that the field holds as
    // many bytes.
    std::memcpy(snapshot.signal.value, mxGetData(signal), sizeof snapshot.signal.value);
    const mxArray* flag =
        snapshotField(call, s, "first_call_flag", mxINT32_CLASS, 1, 1, "int32 (0) or int32 (1)");
    // The field must have class int32, so a plain 0 or 1, which Octave makes a double, is refused
    // by snapshotField before this read.
    snapshot.firstCallFlag = *static_cast<const std::int32_t*>(mxGetData(flag));
    if (snapshot.firstCallFlag != 0 && snapshot.firstCallFlag != 1) {
        call.fail(errors::badSnapshot,
                  "state.first_call_flag must be int32 (0) or int32 (1), got " +
                      std::to_string(snapshot.firstCallFlag));
    }
    return snapshot;
}

}  // namespace

// Reads the one copy as it is stored, without a vote among the three and without running a step.
void readCommand(const Call& call) {
    call.expectArguments(2, 2, 1);
    const ElementInfo& element = elementArgument(call, call.prhs[0], "element");
    const int copy = copyArgument(call, call.prhs[1], "copy");
    call.plhs[0] = mxCreateDoubleScalar(elementCopy(element, copy));
}

// Changes one copy and leaves the other two of the element as they are, so the three may then
// differ. The arguments are all checked before the store is touched.
void writeCommand(const Call& call) {
    call.expectArguments(3, 3, 0);
    const ElementInfo& element = elementArgument(call, call.prhs[0], "element");
    const int copy = copyArgument(call, call.prhs[1], "copy");
    const double value = realScalar(call, call.prhs[2], "value");
    elementCopy(element, copy) = value;
}

// The state is taken whole before the struct is built, so the fields all come from the same
// moment. Stores go out as bit patterns, the flag as an int32, just as snapshotArgument demands
// them back.
void snapshotCommand(const Call& call) {
    call.expectArguments(0, 0, 1);
    const StoreSnapshot snapshot = takeSnapshot();
    // The cast only drops the const of the name array, which the C interface does not accept; the
    // names are read, not changed.
    mxArray* s =
        mxCreateStructMatrix(1, 1, snapshotFieldCount, const_cast<const char**>(snapshotFields));
    // The struct takes ownership of each array set into it, so none of them is freed here.
    mxSetField(s, 0, "format", mxCreateString(formatTag));
    mxSetField(s, 0, "version", mxCreateDoubleScalar(formatVersion));
    mxSetField(s, 0, "input", tripleBits(snapshot.input));
    mxSetField(s, 0, "output", tripleBits(snapshot.output));
    mxSetField(s, 0, "state", tripleBits(snapshot.state));
    mxSetField(s, 0, "parameter", tripleBits(snapshot.parameter));
    mxSetField(s, 0, "signal", signalBits(snapshot.signal));
    mxArray* flag = mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL);
    *static_cast<std::int32_t*>(mxGetData(flag)) = snapshot.firstCallFlag;
    mxSetField(s, 0, "first_call_flag", flag);
    call.plhs[0] = s;
}

// The argument is checked and converted in full before restoreSnapshot is called, so the state is
// replaced whole or not at all.
void restoreCommand(const Call& call) {
    call.expectArguments(1, 1, 0);
    restoreSnapshot(snapshotArgument(call, call.prhs[0]));
}

// Takes no arguments and gives no result; a caller who wants the current state back must take a
// snapshot first.
void resetCommand(const Call& call) {
    call.expectArguments(0, 0, 0);
    restoreFreshLoad();
}

}  // namespace vesperlanthorn::octave

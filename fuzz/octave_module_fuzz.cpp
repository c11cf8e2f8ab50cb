// The Octave module's own argument handling (octave/module/: vl_run,
// vl_step, vl_read, vl_write, vl_snapshot, vl_restore, vl_reset, vl_seed,
// vl_default_scenario, vl_names, vl_extrapolate; not vl_census, whose every
// valid call is a whole study) through its mexFunction, compiled against
// our MEX stand-in in place of Octave's mex.h. Up to 8 calls per input, each
// an argument list built from the fuzz bytes: the command's own shape of
// arguments (scenarios with every kind of in7 and in8, fault rows as cells
// and structs, block states from vl_snapshot, with one thing wrong or none)
// or any list of any arrays (every class, N-D, complex, texts with NULs,
// char matrices, cells and structs of them).
//
// Whatever comes, a call returns at most the results asked for, or raises
// one of the module's identifiers with a message that starts with the
// user's function's name; a call that raises leaves the stores and the C
// library's generator as they were; a call that goes through took its names
// whole (no prefix before a NUL passes for a name); no mxCalloc memory is
// left.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <variant>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/snapshot.h"
#include "mex_host.h"

namespace {

using namespace vesperlanthorn;

// Ties the text that selects a command in the module to the name of the function a user calls. The
// first goes in as argument 0; the second is what a refusal's message must start with.
struct Command {
    const char* name;
    const char* function;
};

// An input picks its command by index here, and argumentsFor then branches on the name. A command
// with no branch there (snapshot, reset, default_scenario, names, extrapolate) is called with its
// name alone, or with one stray argument after it, except when the whole list is made of any
// arrays.
constexpr Command commands[] = {
    {"run", "vl_run"},           {"step", "vl_step"},       {"read", "vl_read"},
    {"write", "vl_write"},       {"snapshot", "vl_snapshot"}, {"restore", "vl_restore"},
    {"reset", "vl_reset"},       {"seed", "vl_seed"},       {"default_scenario", "vl_default_scenario"},
    {"names", "vl_names"},       {"extrapolate", "vl_extrapolate"},
};

// Field names for structs of any shape. They mix those of a fault row with those of a block state,
// so a struct can be partly right for either; "Copy" differs from "copy" by case alone and "x"
// belongs to neither.
constexpr const char* fieldPool[] = {"step",   "element", "copy",      "value",  "Copy",  "format",
                                     "version", "input",  "output",    "state",  "parameter",
                                     "signal", "first_call_flag", "x"};

// Option words in more than one case, a word that is no option, and the block state's format text
// where an option is expected.
constexpr const char* words[] = {"path", "PATH", "block", "Direct", "direct", "sideways",
                                 "vesperlanthorn block state", ""};

// The classes other than double. counterArray writes a single byte for those it gives no case of
// their own, so a class added here needs a look at its switch.
constexpr mxClassID otherClasses[] = {mxSINGLE_CLASS, mxINT8_CLASS,  mxUINT8_CLASS,  mxINT16_CLASS,
                                      mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS,
                                      mxUINT64_CLASS, mxLOGICAL_CLASS};

// The block state's fields as vl_snapshot makes them: rows (3 columns) or
// the signal's one column.
struct StateField {
    const char* name;
    std::size_t rows;
    std::size_t columns;
};
// The row counts come from the stores themselves, so a state built here keeps the right shape when
// a store grows. The names must match those listed in state(), since stateField looks its sizes up
// by name.
constexpr StateField stateFields[] = {{"input", InputStore::elementCount, 3},
                                      {"output", OutputStore::elementCount, 3},
                                      {"state", StateStore::elementCount, 3},
                                      {"parameter", ParameterStore::elementCount, 3},
                                      {"signal", SignalStore::doubleCount, 1}};

// Turns fuzz bytes into argument arrays. Every choice is a draw from one provider, so the same
// bytes give the same arrays, and adding or moving a draw changes what a saved input means. Once
// the bytes run out a ranged draw gives its lower bound, which is case 0 in most switches here and
// ends any nesting.
class Arguments {
public:
    // Keeps a reference, not a copy: the provider must outlive this object, and the entry function
    // draws from the same one between calls.
    explicit Arguments(FuzzedDataProvider& bytes) : bytes_(bytes) {}

    // A double chosen to sit where argument checks tend to differ: both zeros, small whole
    // numbers, NaN, the infinities, halves, neighbours of multiples of 2^32, and any bit pattern.
    double value() {
        switch (bytes_.ConsumeIntegralInRange(0, 9)) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return bytes_.ConsumeIntegralInRange(0, 5);
            case 3: return __builtin_nan("");
            case 4: return bytes_.ConsumeBool() ? __builtin_inf() : -__builtin_inf();
            case 5: return static_cast<double>(bytes_.ConsumeIntegral<std::int32_t>());
            // Whole numbers that 32 bits cannot hold, beside some that they can: 1 * 4294967296 +
            // 1 is 4294967297, which would pass for 1 if it were cut to 32 bits.
            case 6: return bytes_.ConsumeIntegralInRange(-2, 2) * 4294967296.0 + bytes_.ConsumeIntegralInRange(-1, 1);
            case 7: return bytes_.ConsumeIntegralInRange(0, 8) + 0.5;
            case 8: {
                double d = 0.0;
                const std::uint64_t bits = bytes_.ConsumeIntegral<std::uint64_t>();
                // Copies the bits rather than converting the number, so NaN payloads and
                // subnormals come up too.
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
            default: return bytes_.ConsumeFloatingPointInRange(-5.0, 5.0);
        }
    }

    // A fault count or enable: small when it is in range, so that a step
    // injects a few faults at most; anything out of range.
    double counter() {
        // Half of the draws (4 to 7) give a count of 0 to 4; the others give a negative, a
        // fraction, a NaN, and 2^32, the first whole number past a 32-bit unsigned count.
        switch (bytes_.ConsumeIntegralInRange(0, 7)) {
            case 0: return -1.0;
            case 1: return 1.5;
            case 2: return __builtin_nan("");
            case 3: return 4294967296.0;
            default: return bytes_.ConsumeIntegralInRange(0, 4);
        }
    }

    // An element's name, whole in three draws of eight. The rest are near misses that a careless
    // comparison would let through: a NUL with or without text after it, the last letter cut off,
    // one letter in the other case, or random text.
    std::string name() {
        const auto table = elementTable();
        std::string n(table[bytes_.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)].name);
        switch (bytes_.ConsumeIntegralInRange(0, 7)) {
            // The NUL is one more character of the std::string, so the full length is longer than
            // the name, while a reader that stops at the NUL sees just the name.
            case 0: return n + '\0' + bytes_.ConsumeRandomLengthString(4);
            case 1: return n + '\0';
            case 2: return n.substr(0, n.size() - 1);
            case 3: n[0] = static_cast<char>(n[0] ^ 0x20); return n;  // the case of one letter
            case 4: return bytes_.ConsumeRandomLengthString(12);
            default: return n;
        }
    }

    mex::Array text() {
        switch (bytes_.ConsumeIntegralInRange(0, 3)) {
            // Passed as a string_view so that its length goes along; a plain C string would end at
            // the first NUL and lose the case being tried.
            case 0: return mex::text(std::string_view(name()));
            case 1: {
                std::string w = words[bytes_.ConsumeIntegralInRange<std::size_t>(0, std::size(words) - 1)];
                if (bytes_.ConsumeBool()) w += '\0';
                return mex::text(std::string_view(w));
            }
            // A char matrix of 0 to 3 rows and columns, so an empty text and one of several rows
            // both come up where a single row is expected.
            case 2: return mex::textRows(bytes_.ConsumeIntegralInRange<std::size_t>(0, 3),
                                         bytes_.ConsumeIntegralInRange<std::size_t>(0, 3));
            default: return mex::text(std::string_view(bytes_.ConsumeRandomLengthString(16)));
        }
    }

    mex::Array doubles(std::size_t m, std::size_t n) {
        mex::Array a = mex::numericArray(mxDOUBLE_CLASS, {m, n});
        for (std::size_t i = 0; i < m * n; ++i) mxGetPr(a.get())[i] = value();
        return a;
    }

    // Any array at all.
    mex::Array any(int depth = 0) {
        // Cells and structs are the last two choices, and past depth 1 they are out of the draw.
        // An array from any(0) can thus hold a cell of cells, whose own elements are then plain
        // arrays, and the recursion ends.
        switch (bytes_.ConsumeIntegralInRange(0, depth > 1 ? 5 : 7)) {
            case 0: return doubles(bytes_.ConsumeIntegralInRange<std::size_t>(0, 4),
                                   bytes_.ConsumeIntegralInRange<std::size_t>(0, 4));
            case 1: {
                std::vector<std::size_t> dims;
                // One to four dimensions of 0 to 3 each: at most 81 elements, and any zero among
                // them makes the array empty.
                for (int d = bytes_.ConsumeIntegralInRange(1, 4); d > 0; --d) {
                    dims.push_back(bytes_.ConsumeIntegralInRange<std::size_t>(0, 3));
                }
                const bool complex = bytes_.ConsumeBool();
                mex::Array a = mex::numericArray(mxDOUBLE_CLASS, dims, complex);
                for (std::size_t i = 0; i < mxGetNumberOfElements(a.get()); ++i) {
                    mxGetPr(a.get())[i] = value();
                    if (complex) mxGetPi(a.get())[i] = value();
                }
                return a;
            }
            case 2: return mex::scalar(value());
            case 3: return text();
            case 4: {
                const mxClassID id = otherClasses[bytes_.ConsumeIntegralInRange<std::size_t>(0, std::size(otherClasses) - 1)];
                mex::Array a = mex::numericArray(id, {bytes_.ConsumeIntegralInRange<std::size_t>(0, 2),
                                                      bytes_.ConsumeIntegralInRange<std::size_t>(0, 3)});
                fill(a.get());
                return a;
            }
            case 5: return counterArray();
            case 6: {
                mex::Array c = mex::cell(bytes_.ConsumeIntegralInRange<std::size_t>(0, 2),
                                         bytes_.ConsumeIntegralInRange<std::size_t>(0, 4));
                for (std::size_t i = 0; i < mxGetNumberOfElements(c.get()); ++i) {
                    // release() gives the element up to the cell, which then frees it along with
                    // itself; keeping it owned here as well would free it twice.
                    mxSetCell(c.get(), i, any(depth + 1).release());
                }
                return c;
            }
            default: {
                std::vector<std::string> fields;
                for (int f = bytes_.ConsumeIntegralInRange(0, 4); f > 0; --f) {
                    std::string field = fieldPool[bytes_.ConsumeIntegralInRange<std::size_t>(0, std::size(fieldPool) - 1)];
                    bool seen = false;
                    // A struct's field names must be distinct, so a repeated draw is dropped:
                    // "step", "copy", "step" leaves two fields.
                    for (const std::string& g : fields) seen = seen || g == field;
                    if (!seen) fields.push_back(field);
                }
                mex::Array s = mex::structArray(1, bytes_.ConsumeIntegralInRange<std::size_t>(0, 2), fields);
                for (std::size_t i = 0; i < mxGetNumberOfElements(s.get()); ++i) {
                    for (const std::string& f : fields) mxSetField(s.get(), i, f.c_str(), any(depth + 1).release());
                }
                return s;
            }
        }
    }

    // A scenario: N x 23 doubles, in7 and in8 counters; now and then one
    // column too few or many.
    mex::Array scenario() {
        const auto rows = bytes_.ConsumeIntegralInRange<std::size_t>(0, 4);
        // One draw in ten gives the wrong width, 22 + 0 * 2 = 22 or 22 + 1 * 2 = 24; the others
        // give 23.
        const std::size_t columns = bytes_.ConsumeIntegralInRange(0, 9) == 0 ? 22 + bytes_.ConsumeIntegralInRange(0, 1) * 2 : 23;
        mex::Array a = mex::numericArray(mxDOUBLE_CLASS, {rows, columns});
        double* d = mxGetPr(a.get());
        for (std::size_t c = 0; c < columns; ++c) {
            // Arrays are stored by column, so row r of column c is at r + rows * c. Columns from
            // index 21 on hold in7 and in8 and take counter(), since value() could give a huge
            // count that a step would then inject.
            for (std::size_t r = 0; r < rows; ++r) d[r + rows * c] = c >= 21 ? counter() : value();
        }
        return a;
    }

    // Faults as a cell of up to three rows, whose columns are step, element, copy and value in
    // faultField's order. One draw in ten leaves the value column out.
    mex::Array faultCell() {
        const auto rows = bytes_.ConsumeIntegralInRange<std::size_t>(0, 3);
        const std::size_t columns = bytes_.ConsumeIntegralInRange(0, 9) == 0 ? 3 : 4;
        mex::Array c = mex::cell(rows, columns);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t k = 0; k < columns; ++k) mxSetCell(c.get(), r + rows * k, faultField(k).release());
        }
        return c;
    }

    // The same faults as a struct array, one element per fault. Now and then a field is missing,
    // or a "Copy" stands beside "copy", which a lookup that ignores case would confuse.
    mex::Array faultStruct() {
        std::vector<std::string> fields = {"step", "element", "copy", "value"};
        if (bytes_.ConsumeIntegralInRange(0, 7) == 0) fields.erase(fields.begin() + bytes_.ConsumeIntegralInRange(0, 3));
        if (bytes_.ConsumeIntegralInRange(0, 7) == 0) fields.push_back("Copy");
        const auto count = bytes_.ConsumeIntegralInRange<std::size_t>(0, 3);
        mex::Array s = mex::structArray(1, count, fields);
        for (std::size_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                // What a field gets goes by its position, not its name. With "step" erased,
                // "element" moves to position 0 and gets a step's number; a fifth field, "Copy",
                // gets a copy's number.
                mxSetField(s.get(), i, fields[k].c_str(), faultField(k < 4 ? k : 2).release());
            }
        }
        return s;
    }

    // A block state as vl_snapshot gives it, any bits in the stores, and
    // now and then one thing wrong.
    mex::Array state() {
        std::vector<std::string> fields = {"format", "version", "input",  "output",
                                           "state",  "parameter", "signal", "first_call_flag"};
        // Values 1 to 9 each choose one kind of damage, here or in stateField. The other seven of
        // the sixteen (0 and 10 to 15) leave the state well formed.
        const int fault = bytes_.ConsumeIntegralInRange(0, 15);
        if (fault == 1) fields.erase(fields.begin() + bytes_.ConsumeIntegralInRange(0, 7));
        if (fault == 2) fields.push_back("extra");
        // Fault 3 makes two elements where one is expected; the loop below fills the first and
        // leaves the second's fields unset.
        mex::Array s = mex::structArray(1, fault == 3 ? 2 : 1, fields);
        for (const std::string& f : fields) {
            mxSetField(s.get(), 0, f.c_str(), stateField(f, fault).release());
        }
        return s;
    }

    mex::Array port(std::size_t width) {
        if (bytes_.ConsumeIntegralInRange(0, 15) == 0) return any();
        return doubles(1, width);
    }

    // in7 or in8: a counter of any class, or no number at all.
    mex::Array counterPort() {
        // Six draws in ten give a plain scalar. The complex one has a valid real part, 1.0, so its
        // being complex is the one thing wrong with it.
        switch (bytes_.ConsumeIntegralInRange(0, 9)) {
            case 0: return text();
            case 1: return doubles(1, 2);
            case 2: return mex::complexScalar(1.0, value());
            case 3: return counterArray();
            default: return mex::scalar(counter());
        }
    }

    // An index from 0 to n - 1. n must be at least 1, or n - 1 wraps round to the largest size.
    std::size_t pick(std::size_t n) { return bytes_.ConsumeIntegralInRange<std::size_t>(0, n - 1); }
    // True once in oneIn draws, and also whenever the bytes have run out, since the draw then
    // gives 1. The end of a short input therefore takes the rarer branches.
    bool chance(int oneIn) { return bytes_.ConsumeIntegralInRange(1, oneIn) == 1; }

    void fill(mxArray* a) {
        for (unsigned char& b : a->bytes) b = bytes_.ConsumeBool() ? 0 : bytes_.ConsumeIntegral<std::uint8_t>();
    }

    // A one-by-one count of any class, for the checks that must read a number whatever its type.
    mex::Array counterArray() {
        const mxClassID id = bytes_.ConsumeBool() ? mxDOUBLE_CLASS
                                                  : otherClasses[pick(std::size(otherClasses))];
        mex::Array a = mex::numericArray(id, {1, 1});
        // Never a large count in range: a step would inject every one.
        const double v = counter();
        void* data = mxGetData(a.get());
        // Converting a NaN or a double out of range to an integer is undefined, so NaN becomes 0
        // and the rest is brought into -1 to 2^32 first. The fraction is then dropped: 1.5 gives
        // 1.
        const auto whole = static_cast<std::int64_t>(v == v ? std::max(-1.0, std::min(v, 4294967296.0)) : 0.0);
        switch (id) {
            case mxDOUBLE_CLASS: *mxGetPr(a.get()) = v; break;
            case mxSINGLE_CLASS: *static_cast<float*>(data) = static_cast<float>(v); break;
            case mxINT64_CLASS: *static_cast<std::int64_t*>(data) = whole; break;
            // Here -1 becomes 2^64 - 1, far above any 32-bit count, so it tests the upper bound
            // and not the sign.
            case mxUINT64_CLASS: *static_cast<std::uint64_t*>(data) = static_cast<std::uint64_t>(whole); break;
            // 2^32 does not fit in 32 bits, so it is brought down to 5 before the cast; -1 stays
            // as it is.
            case mxINT32_CLASS: *static_cast<std::int32_t*>(data) = static_cast<std::int32_t>(std::min<std::int64_t>(whole, 5)); break;
            // Held to 0 to 5 from both sides: without the lower bound, -1 would turn into
            // 4294967295, a count that is in range and enormous.
            case mxUINT32_CLASS: *static_cast<std::uint32_t*>(data) = static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(whole, 5))); break;
            // The 8-bit, 16-bit and logical classes share this case. It writes one byte, which an
            // element of any of them has room for.
            default: *static_cast<std::int8_t*>(data) = static_cast<std::int8_t>(std::min<std::int64_t>(whole, 5)); break;
        }
        return a;
    }

    // One field of a fault by its place: 0 the step, 1 the element, 2 the copy, anything else the
    // value. One draw in twelve gives any array instead, begun at depth 1 so that it nests one
    // level less.
    mex::Array faultField(std::size_t k) {
        if (chance(12)) return any(1);
        switch (k) {
            // Three draws in four give a step from 0 to 5. A scenario has at most four rows, so
            // faults fall both inside the run and past its end.
            case 0: return mex::scalar(chance(4) ? value() : static_cast<double>(bytes_.ConsumeIntegralInRange(0, 5)));
            case 1: return mex::text(std::string_view(name()));
            case 2: return mex::scalar(chance(4) ? value() : static_cast<double>(bytes_.ConsumeIntegralInRange(1, 3)));
            default: return mex::scalar(value());
        }
    }

    // The array for one field of a block state, with the damage that state() chose if it concerns
    // this field. Faults 7 to 9 are tossed for again at each store, so one state may have several
    // bad stores, or none.
    mex::Array stateField(const std::string& f, int fault) {
        if (f == "format") {
            return mex::text(std::string_view(fault == 4 ? name() : std::string("vesperlanthorn block state")));
        }
        if (f == "version") return mex::scalar(fault == 5 ? value() : 1.0);
        if (f == "first_call_flag") {
            // Fault 6 gives the flag the wrong class but a plausible value, so the class alone has
            // to be noticed. Otherwise the class is right and the value runs from -1 to 2, past 0
            // and 1 on both sides.
            mex::Array flag = mex::numericArray(fault == 6 ? mxDOUBLE_CLASS : mxINT32_CLASS, {1, 1});
            if (fault == 6) {
                *mxGetPr(flag.get()) = 1.0;
            } else {
                *static_cast<std::int32_t*>(mxGetData(flag.get())) = bytes_.ConsumeIntegralInRange(-1, 2);
            }
            return flag;
        }
        if (f == "extra") return any(1);
        for (const StateField& s : stateFields) {
            if (f != s.name) continue;
            std::size_t rows = s.rows, columns = s.columns;
            if (fault == 7 && chance(2)) rows -= 1;
            // Turns the store on its side: the element count stays the same, so a check of the
            // count alone would not see it.
            if (fault == 8 && chance(2)) std::swap(rows, columns);
            const mxClassID id = fault == 9 && chance(2) ? otherClasses[pick(std::size(otherClasses))]
                                                         : mxUINT64_CLASS;
            mex::Array a = mex::numericArray(id, {rows, columns});
            auto* data = static_cast<unsigned char*>(mxGetData(a.get()));
            // Taken from the array as made, not from the table: a short store or one of a smaller
            // class has fewer bytes, and the loop below must stay within them.
            const std::size_t size = a->bytes.size();
            // Mostly zeros, some bytes anything: NaN payloads, -0, huge values.
            for (std::size_t i = 0; i < size && bytes_.remaining_bytes() > 0; i += 1 + pick(64)) {
                data[i] = bytes_.ConsumeIntegral<std::uint8_t>();
            }
            return a;
        }
        return any(1);
    }

private:
    FuzzedDataProvider& bytes_;
};

// One call's arguments: the command's name first (now and then another
// text or something else), then the command's own shape or anything.
std::vector<mex::Array> argumentsFor(Arguments& make, std::size_t command) {
    std::vector<mex::Array> args;
    switch (make.pick(12)) {
        case 0: args.push_back(make.any()); break;
        // The NUL is appended to a std::string and passed with its length, so the module gets a
        // command one character longer than the real one.
        case 1: args.push_back(mex::text(std::string_view(std::string(commands[command].name) + '\0'))); break;
        default: args.push_back(mex::text(commands[command].name)); break;
    }
    // One call in eight drops the command's shape altogether and takes up to five arrays of any
    // kind.
    if (make.chance(8)) {
        for (std::size_t n = make.pick(6); n > 0; --n) args.push_back(make.any());
        return args;
    }
    const std::string name = commands[command].name;
    if (name == "run") {
        args.push_back(make.chance(10) ? make.any() : make.scenario());
        if (make.chance(2)) args.push_back(make.chance(2) ? make.faultCell() : make.faultStruct());
        if (make.chance(4)) {
            // The options come after the faults, so when no faults were drawn an empty matrix
            // holds their place.
            if (args.size() == 2) args.push_back(mex::doubleMatrix(0, 0));
            args.push_back(make.text());
            // One time in six the option's name is left without its value.
            if (!make.chance(6)) args.push_back(make.chance(3) ? make.any() : make.text());
        }
    } else if (name == "step") {
        // The widths of the nine input ports in order. They add up to the 23 columns of a
        // scenario, and the first seven take 21 of them, which is why in7 and in8 are columns 21
        // and 22 there, counted from 0.
        constexpr std::size_t widths[] = {3, 4, 3, 4, 3, 3, 1, 1, 1};
        std::size_t ports = make.chance(10) ? make.pick(10) : 9;
        for (std::size_t p = 0; p < ports; ++p) {
            args.push_back(p >= 7 ? make.counterPort() : make.port(widths[p]));
        }
        if (make.chance(4)) {
            args.push_back(make.text());
            args.push_back(make.text());
        }
    } else if (name == "read" || name == "write") {
        args.push_back(make.chance(8) ? make.any() : mex::text(std::string_view(make.name())));
        // Copies 0 to 4, so that both neighbours of the valid 1 to 3 are tried.
        args.push_back(make.chance(6) ? make.any() : mex::scalar(static_cast<double>(make.pick(5))));
        if (name == "write") args.push_back(make.chance(6) ? make.any() : mex::scalar(make.value()));
    } else if (name == "seed") {
        args.push_back(make.chance(3) ? make.any() : mex::scalar(make.value()));
    } else if (name == "restore") {
        args.push_back(make.chance(8) ? make.any() : make.state());
    }
    // One more argument than the command's shape has, whatever the command.
    if (make.chance(10)) args.push_back(make.any());
    return args;
}

// Byte for byte: a store's NaN payloads and signs of zero count.
template <typename T>
bool sameBytes(const T& a, const T& b) {
    // The objects are compared as raw memory because == on doubles would call a NaN different from
    // itself and -0 the same as 0.
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    return std::equal(x, x + sizeof(T), y);
}

// The two snapshots agree in all five stores and the first-call flag. A member added to
// StoreSnapshot has to be added here as well, or a refused call could change it unnoticed.
bool sameState(const StoreSnapshot& a, const StoreSnapshot& b) {
    return sameBytes(a.input, b.input) && sameBytes(a.output, b.output) && sameBytes(a.state, b.state) &&
           sameBytes(a.parameter, b.parameter) && sameBytes(a.signal, b.signal) &&
           a.firstCallFlag == b.firstCallFlag;
}

bool knownIdentifier(const std::string& id) {
    for (const char* known : {"usage", "wrongType", "wrongSize", "outOfRange", "unknownElement",
                              "badSnapshot", "blockRefused"}) {
        if (id == std::string("vesperlanthorn:") + known) return true;
    }
    return false;
}

// Whether an array is one row holding exactly this text, in any case. The text must be given in
// lower case, since only the array's characters are lowered. "PATH" matches "path", but "path"
// with a NUL after it is five characters and fails on the length.
bool isText(const mxArray* a, std::string_view text) {
    return mxIsChar(a) && mxGetM(a) == 1 && a->chars.size() == text.size() &&
           std::equal(text.begin(), text.end(), a->chars.begin(),
                      [](char x, char y) { return x == std::tolower(static_cast<unsigned char>(y)); });
}

// A call that went through took its names whole: the element of vl_read and
// vl_write is one by every character, the options are "path" and "block"
// or "direct" (any case) to the last character.
bool acceptedOnlyWhole(const std::vector<const mxArray*>& args) {
    if (args.empty() || !mxIsChar(args[0])) return true;
    const std::string command = args[0]->chars;
    // The name is looked up again with all its characters. If the module had stopped at a NUL and
    // accepted the part before it, this lookup would find nothing.
    if ((command == "read" || command == "write") && args.size() > 1) {
        return findElement(args[1]->chars) != nullptr;
    }
    // Argument 0 is the command. A step's nine ports fill 1 to 9, so its options begin at 10. A
    // run has its scenario at 1, and its options begin at 2 if that is text, or at 3 if faults
    // come before them.
    if (command == "run" || command == "step") {
        // After the scenario and the faults (anything but text), or the ports.
        const std::size_t first = command == "step" ? 10 : args.size() > 2 && !mxIsChar(args[2]) ? 3 : 2;
        // Options come in pairs, a name and then its value. A name that is last in the list has no
        // value to compare, so only the name is checked.
        for (std::size_t i = first; i < args.size(); i += 2) {
            if (!isText(args[i], "path")) return false;
            if (i + 1 < args.size() && !isText(args[i + 1], "block") && !isText(args[i + 1], "direct")) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider bytes(data, size);
    Arguments make(bytes);
    // Done once for an input and not for each call, so later calls work on the stores as the
    // earlier ones left them, and sequences such as a write and then a run are tried.
    restoreFreshLoad();
    for (int call = 0; call < 8 && bytes.remaining_bytes() > 0; ++call) {
        const std::size_t command = make.pick(std::size(commands));
        std::vector<mex::Array> owned = argumentsFor(make, command);
        std::vector<const mxArray*> args;
        // These pointers only borrow the arrays; owned must stay alive and unchanged until the
        // last use of args in this round.
        for (const mex::Array& a : owned) args.push_back(a.get());
        const int nlhs = bytes.ConsumeIntegralInRange(0, 4);
        // At least one slot even when no result is asked for, because a MEX function may set its
        // first result in that case too.
        std::vector<mxArray*> results(static_cast<std::size_t>(nlhs > 1 ? nlhs : 1), nullptr);

        const unsigned seed = bytes.ConsumeIntegral<std::uint16_t>();
        std::srand(seed);
        // Notes the first number this seed gives; seeding again then puts the generator back
        // before it. If the call draws even once, the next rand() gives the second number of the
        // sequence and not this one.
        const int firstDraw = std::rand();
        std::srand(seed);
        const StoreSnapshot before = takeSnapshot();
        const mex::CallOutcome outcome =
            mex::callMexFunction(nlhs, results.data(), static_cast<int>(args.size()), args.data());
        std::vector<mex::Array> got;
        // Takes over every result at once, so each is freed at the end of the round; a slot left
        // unset becomes a null Array.
        for (mxArray* r : results) got.emplace_back(r);

        if (outcome.raised) {
            // The message has to come as the one argument of the error, so its text is looked at
            // whole.
            if (!knownIdentifier(outcome.identifier) || outcome.arguments.size() != 1) std::abort();
            const auto* message = std::get_if<std::string>(&outcome.arguments[0]);
            // The user's function, or the module itself for a command it has not.
            std::string start = "__vesperlanthorn__: ";
            for (const Command& c : commands) {
                // Only a single row that equals the command to its last character counts as that
                // command. For "run" with a NUL after it, the message must start with the module's
                // own name instead.
                if (mxIsChar(args[0]) && mxGetM(args[0]) == 1 && args[0]->chars == c.name) {
                    start = std::string(c.function) + ": ";
                }
            }
            if (message == nullptr || message->compare(0, start.size(), start) != 0) std::abort();
            // Checked before the block is touched: nothing changed.
            if (!sameState(before, takeSnapshot()) || std::rand() != firstDraw) std::abort();
            // A refusal must not leave a half-made result behind: every slot is still null.
            for (const mex::Array& r : got) {
                if (r != nullptr) std::abort();
            }
        }
        if (!outcome.raised && !acceptedOnlyWhole(args)) std::abort();
        // Checked after refused and accepted calls alike, while owned and got still hold their
        // arrays, so what is counted here is memory the call itself took and did not give back.
        if (mex::liveCallocBlocks() != 0) std::abort();
    }
    return 0;
}

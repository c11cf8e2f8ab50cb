// vl_run and vl_step: a scenario matrix, or one step's port values, through
// the block (by default through the block interface, as the command's
// --via-block does), with fault-script writes at the fault point.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/error.h"
#include "simulation/fault_script.h"
#include "simulation/ports.h"
#include "host/block_driver.h"
#include "module.h"

namespace vesperlanthorn::octave {
namespace {

// The signed copies let these counts serve as int loop bounds. Scenario columns up to
// doubleColumns are plain doubles, and the last two are in7 and in8.
constexpr int scenarioColumns = simulation::scenarioColumnCount;   // 23
constexpr int doubleColumns = simulation::StepPorts::doubleCount;  // in0_0 .. in6
constexpr int outputColumns = simulation::outputValueCount;        // 9

// An N x 23 scenario, checked: in7 and in8 hold whole numbers in range.
struct Scenario {
    // Borrowed from the caller's array, not copied, so a Scenario is good only while the command
    // runs.
    const double* data = nullptr;  // column-major, as Octave holds it
    std::size_t rows = 0;

    // Both indexes count from 0. With 10 rows, row 3 of column 2 is data[23].
    double at(std::size_t row, int column) const {
        return data[row + rows * static_cast<std::size_t>(column)];
    }
};

// Checks type, then shape, then the two integer columns, and returns a view of the argument. A 0 x
// 23 matrix passes and later gives a result without rows. Values in the double columns are not
// checked here, so NaN and infinities there go through to the block.
Scenario scenarioArgument(const Call& call, const mxArray* a) {
    const std::string shape =
        "scenario must be an N x 23 real double matrix, one row per step with the columns of "
        "vl_names ().scenario_columns; got ";
    if (!isRealFullDouble(a)) call.fail(errors::wrongType, shape + describe(a));
    if (mxGetNumberOfDimensions(a) != 2 || mxGetN(a) != scenarioColumns) {
        call.fail(errors::wrongSize, shape + describe(a));
    }
    Scenario s{mxGetPr(a), mxGetM(a)};
    for (int column = doubleColumns; column < scenarioColumns; ++column) {
        for (std::size_t row = 0; row < s.rows; ++row) {
            const double v = s.at(row, column);
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too. runCommand casts these values to uint32 without another check, and that
            // cast is only defined for values this test lets through.
            if (!(v >= 0.0 && v <= 4294967295.0) || std::trunc(v) != v) {
                call.fail(errors::outOfRange,
                          "scenario row " + std::to_string(row + 1) + ", column " +
                              std::to_string(column + 1) + " (" +
                              std::string(simulation::scenarioColumns[static_cast<std::size_t>(column)]) +
                              "): " + numberText(v) +
                              " is not a whole number from 0 to 4294967295");
            }
        }
    }
    return s;
}

// The four fields of one fault-script write, with the expression that
// names each of them in a message ("faults(2).copy", "faults{2,3} (copy)").
struct WriteFields {
    // Borrowed pointers in the order of fieldNames: 0 step, 1 element, 2 copy, 3 value. One is
    // null where the cell array has an unset cell.
    const mxArray* field[4];
    std::string label[4];
};
// The order is fixed: the code indexes these by number, and the columns of a cell array are
// matched to them by position. In a struct array they are looked up by name instead.
constexpr const char* fieldNames[4] = {"step", "element", "copy", "value"};

// A write of firstCallFlag, refused where a fault-script file's row is: the
// block keeps the flag once (copy 1), an int32 (a whole number it holds, or
// flip:BIT with BIT 0 to 31).
simulation::ScriptWrite flagWrite(const Call& call, const WriteFields& f, simulation::ScriptWrite w) {
    // The write arrives with its step and line set. Its element and copy stay as they were, since
    // the flag is marked by this member alone.
    w.firstCallFlag = true;
    // Accepts 1 to 3 first, so that a copy valid for other elements (2 or 3) gets the message
    // about the flag, while 4 or 1.5 gets the general one.
    const double copy = wholeNumber(call, f.field[2], f.label[2], 1.0, 3.0, "1, 2 or 3");
    if (copy != 1.0) {
        call.fail(errors::outOfRange, f.label[2] + ": firstCallFlag is one value, not three: expected 1, got " +
                                          numberText(copy));
    }
    std::string text;
    if (textOf(f.field[3], text)) {
        std::optional<int> bit;
        // The entry catches only ModuleError, so a ToolError has to be turned into one here. A
        // thrown error is reported as out of range, and a result without a bit as the wrong type.
        try {
            bit = simulation::flipRowBit(text, f.label[3] + ": ");
        } catch (const formats::ToolError& e) {
            call.fail(errors::outOfRange, e.what());
        }
        if (!bit) {
            call.fail(errors::wrongType, f.label[3] + " must be a whole number or 'flip:BIT' (BIT 0 to 31) for "
                                                      "firstCallFlag, got '" + text + "'");
        }
        // The flag is narrower than a double: flip:40 can be meant for an element's copy but has
        // no bit here.
        if (*bit >= simulation::firstCallFlagBits) {
            call.fail(errors::outOfRange, f.label[3] + ": firstCallFlag is an int32: flip:BIT needs a bit number "
                                                       "0 to 31, found \"" + text + "\"");
        }
        w.kind = simulation::WriteKind::flip;
        w.bit = *bit;
        return w;
    }
    const double v = realScalar(call, f.field[3], f.label[3]);
    // The upper bound is exclusive and the whole-number test does the rest: 2147483647.5 passes
    // the range and fails the trunc. NaN fails the range.
    if (!(v >= -2147483648.0 && v < 2147483648.0) || v != std::trunc(v)) {
        call.fail(errors::outOfRange, f.label[3] + ": firstCallFlag is an int32: expected a whole number from "
                                                   "-2147483648 to 2147483647, got " + numberText(v));
    }
    w.value = v + 0.0;  // -0 is 0
    return w;
}

// Turns one row, from either form of the argument, into a ScriptWrite. Only the two callers know
// the form; here it shows just in the labels.
simulation::ScriptWrite scriptWrite(const Call& call, const WriteFields& f, std::size_t rows,
                              std::uint64_t line) {
    // All four are checked before any is read, so the helpers below are not handed a null pointer
    // from this row.
    for (int k = 0; k < 4; ++k) {
        if (f.field[k] == nullptr) {  // an empty cell of a cell array
            call.fail(errors::wrongType, f.label[k] + " is empty; it must hold the " +
                                             fieldNames[k] + " of the write");
        }
    }
    simulation::ScriptWrite w{};
    // Without rows the accepted range is 1 to 0, so every step is refused, and the text says why.
    const std::string range =
        rows == 0 ? "a row of the scenario, which has none"
                  : "a row of the scenario, a whole number from 1 to " + std::to_string(rows);
    // The user's step 1 becomes 0, the row index runCommand compares with. wholeNumber has ensured
    // at least 1, so the subtraction cannot wrap.
    w.step = static_cast<std::uint64_t>(
                 wholeNumber(call, f.field[0], f.label[0], 1.0, static_cast<double>(rows), range)) -
             1;
    std::string text;
    // Tested before elementArgument because a flag write has no element to point to.
    if (textOf(f.field[1], text) && text == simulation::firstCallFlagName) {
        w.line = line;
        return flagWrite(call, f, w);
    }
    // The address is kept in the write after this function returns, so elementArgument must refer
    // to an object that outlives the run.
    w.element = &elementArgument(call, f.field[1], f.label[1]);
    w.copy = copyArgument(call, f.field[2], f.label[2]);
    if (textOf(f.field[3], text)) {
        // "flip:BIT" flips that bit of the copy as it is then, as the
        // command's fault scripts do.
        std::optional<int> bit;
        try {
            bit = simulation::flipRowBit(text, f.label[3] + ": ");
        } catch (const formats::ToolError& e) {
            call.fail(errors::outOfRange, e.what());
        }
        if (!bit) {
            call.fail(errors::wrongType, f.label[3] + " must be a real number or 'flip:BIT' (BIT 0 to 63), got '" +
                                             text + "'");
        }
        w.kind = simulation::WriteKind::flip;
        w.bit = *bit;
    } else {
        // Only flips set the kind; a plain value leaves it as w{} made it.
        w.value = realScalar(call, f.field[3], f.label[3]);
    }
    w.line = line;
    return w;
}

// A fault script: [] or an empty array for none, an R x 4 cell array
// {step, element, copy, value; ...} or a struct array with exactly those
// fields. Steps count scenario rows from 1. Sorted by step, rows of one
// step in the order given.
std::vector<simulation::ScriptWrite> faultsArgument(const Call& call, const mxArray* a,
                                              std::size_t rows) {
    std::vector<simulation::ScriptWrite> writes;
    const std::string forms =
        "faults must be an R x 4 cell array {step, element, copy, value; ...} or a struct array "
        "with the fields step, element, copy and value; got ";
    if (mxIsCell(a)) {
        // Comes before the shape check, because {} is 0 x 0 and would fail the test for four
        // columns.
        if (mxGetNumberOfElements(a) == 0) return writes;
        if (mxGetNumberOfDimensions(a) != 2 || mxGetN(a) != 4) {
            call.fail(errors::wrongSize, forms + describe(a));
        }
        const std::size_t count = mxGetM(a);
        for (std::size_t r = 0; r < count; ++r) {
            WriteFields f;
            for (int k = 0; k < 4; ++k) {
                // Cells are stored by column: with 5 rows, r = 1 and k = 2 reads cell 11, which
                // the user knows as faults{2,3}.
                f.field[k] = mxGetCell(a, static_cast<mwIndex>(r + count * static_cast<std::size_t>(k)));
                f.label[k] = "faults{" + std::to_string(r + 1) + "," + std::to_string(k + 1) +
                             "} (" + fieldNames[k] + ")";
            }
            writes.push_back(scriptWrite(call, f, rows, r + 1));
        }
    } else if (mxIsStruct(a)) {
        if (mxGetNumberOfElements(a) == 0) return writes;  // struct ([]) among them
        const int fields = mxGetNumberOfFields(a);
        // This loop refuses extra fields and the next one missing fields; together they demand
        // exactly the four, in any order.
        for (int i = 0; i < fields; ++i) {
            const std::string field = mxGetFieldNameByNumber(a, i);
            if (std::none_of(std::begin(fieldNames), std::end(fieldNames),
                             [&](const char* n) { return field == n; })) {
                call.fail(errors::wrongType,
                          "faults has a field '" + field +
                              "'; its fields must be step, element, copy and value");
            }
        }
        for (const char* n : fieldNames) {
            if (mxGetFieldNumber(a, n) < 0) {
                call.fail(errors::wrongType,
                          "faults has no field '" + std::string(n) +
                              "'; its fields must be step, element, copy and value");
            }
        }
        // Counts elements, not rows, so a struct array of any shape is taken in storage order.
        const std::size_t count = mxGetNumberOfElements(a);
        for (std::size_t r = 0; r < count; ++r) {
            WriteFields f;
            for (int k = 0; k < 4; ++k) {
                f.field[k] = mxGetField(a, static_cast<mwIndex>(r), fieldNames[k]);
                f.label[k] = "faults(" + std::to_string(r + 1) + ")." + fieldNames[k];
            }
            writes.push_back(scriptWrite(call, f, rows, r + 1));
        }
    } else if (!(mxIsDouble(a) && mxGetNumberOfElements(a) == 0)) {
        call.fail(errors::wrongType, forms + describe(a));
    }
    // runCommand walks the writes once, so they must ascend by step. The sort must be stable to
    // keep the given order within a step: steps 3, 1, 3 become 1, then the first 3, then the last.
    std::stable_sort(
        writes.begin(), writes.end(),
        [](const simulation::ScriptWrite& x, const simulation::ScriptWrite& y) { return x.step < y.step; });
    return writes;
}

// The block on the path asked for; the block path's host refusing to start
// is reported, not thrown through Octave.
std::unique_ptr<simulation::Stepper> startStepper(const Call& call, simulation::StepPath path) {
    // The block path is our host driver, compiled into this module.
    simulation::provideBlockPath(&host::makeBlockDriver);
    // A ToolError would pass the entry's handler, so it becomes a ModuleError here.
    try {
        return std::make_unique<simulation::Stepper>(path);
    } catch (const formats::ToolError& e) {
        call.fail(errors::blockRefused, e.what());
    }
}

}  // namespace

void runCommand(const Call& call) {
    call.expectArguments(1, 4, 1);
    const Scenario scenario = scenarioArgument(call, call.prhs[0]);
    std::vector<simulation::ScriptWrite> writes;
    int options = 1;
    // Text in second place starts the options, so the faults can be left out: vl_run (s, "path",
    // "direct") has its options from index 1.
    if (call.nrhs > 1 && !mxIsChar(call.prhs[1])) {
        writes = faultsArgument(call, call.prhs[1], scenario.rows);
        options = 2;
    }
    // Options come in pairs. vl_run (s, f, "path") leaves one argument over and is refused.
    if ((call.nrhs - options) % 2 != 0) call.failUsage();
    const simulation::StepPath path = pathOption(call, options);

    mxArray* result = mxCreateDoubleMatrix(static_cast<mwSize>(scenario.rows), outputColumns, mxREAL);
    double* out = mxGetPr(result);
    const std::unique_ptr<simulation::Stepper> stepper = startStepper(call, path);
    simulation::StepPorts ports;
    simulation::StepOutputs outputs;
    std::size_t next = 0;  // the first write not yet applied
    for (std::size_t row = 0; row < scenario.rows; ++row) {
        for (int j = 0; j < doubleColumns; ++j) {
            ports.value[static_cast<std::size_t>(j)] = scenario.at(row, j);
        }
        // These casts lose nothing, since scenarioArgument has let only whole uint32 values
        // through.
        ports.in7 = static_cast<std::uint32_t>(scenario.at(row, doubleColumns));
        ports.in8 = static_cast<std::uint32_t>(scenario.at(row, doubleColumns + 1));
        // The writes of this row are those from first up to next. Steps 0, 0, 4 give row 0 two
        // writes, rows 1 to 3 an empty span and row 4 the last. Every step is below the row count,
        // so none is left over.
        const std::size_t first = next;
        while (next < writes.size() && writes[next].step == row) ++next;
        stepper->step(ports,
                      std::span<const simulation::ScriptWrite>(writes.data() + first, next - first),
                      outputs);
        for (int k = 0; k < outputColumns; ++k) {
            out[row + scenario.rows * static_cast<std::size_t>(k)] =
                outputs[static_cast<std::size_t>(k)];
        }
    }
    call.plhs[0] = result;
}

void stepCommand(const Call& call) {
    call.expectArguments(9, 11, 3);
    // Nine ports alone or with one option pair are valid; ten arguments would be half a pair.
    if (call.nrhs == 10) call.failUsage();
    simulation::StepPorts ports;
    // The first six ports are vectors, each with its own width, and are written straight into the
    // storage of ports.
    for (int p = 0; p < 6; ++p) {
        doubleVector(call, call.prhs[p], "in" + std::to_string(p),
                     static_cast<std::size_t>(simulation::StepPorts::width[static_cast<std::size_t>(p)]),
                     ports.port(p));
    }
    *ports.port(6) = realScalar(call, call.prhs[6], "in6 (the mode value)");
    ports.in7 = uint32Argument(call, call.prhs[7], "in7 (faultEnable)");
    ports.in8 = uint32Argument(call, call.prhs[8], "in8 (faultCount)");
    const simulation::StepPath path = pathOption(call, 9);

    mxArray* result[3];
    for (auto& r : result) r = mxCreateDoubleMatrix(1, 3, mxREAL);
    simulation::StepOutputs outputs;
    // The stepper is a temporary that lasts for this one step, and the empty braces mean no fault
    // writes.
    startStepper(call, path)->step(ports, {}, outputs);
    for (int port = 0; port < 3; ++port) {
        // The nine outputs lie port after port, so port 2 takes values 6 to 8.
        std::memcpy(mxGetPr(result[port]), outputs.data() + std::ptrdiff_t{3} * port, 3 * sizeof(double));
        // With no result asked for, nlhs is 0, but the first one is still returned so that Octave
        // can show it as ans. The others are freed.
        if (port < std::max(call.nlhs, 1)) {
            call.plhs[port] = result[port];
        } else {
            mxDestroyArray(result[port]);
        }
    }
}

}  // namespace vesperlanthorn::octave

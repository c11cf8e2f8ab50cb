// The block as a Python module: whole scenarios through run(), single
// steps, store access by element name, snapshots of the whole block state
// and the C library's seed. Every call checks all of its arguments before
// it touches the block, so a call that raises leaves the block as it was.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/elements.h"
#include "core/snapshot.h"
#include "core/step.h"
#include "core/stores.h"
#include "faults/sites.h"
#include "tools/vesperlanthorn/default_scenario.h"
#include "tools/vesperlanthorn/ports.h"

namespace py = pybind11;

namespace vesperlanthorn::python {
namespace {

constexpr int scenarioColumnCount = tool::scenarioColumnCount;  // 23
constexpr int doubleColumnCount = tool::StepPorts::doubleCount;  // in0_0 .. in6
constexpr int outputColumnCount = 9;
constexpr std::array<std::string_view, outputColumnCount> outputColumns{
    "out0_0", "out0_1", "out0_2", "out1_0", "out1_1", "out1_2", "out2_0", "out2_1", "out2_2"};
static_assert(tool::outputHeader ==
              "step,out0_0,out0_1,out0_2,out1_0,out1_1,out1_2,out2_0,out2_1,out2_2");

// The stores are process-wide and run() works without the GIL, so every
// access to them goes through this lock. It is only ever taken with the GIL
// released, and the GIL is never waited for while it is held.
std::mutex blockMutex;

template <typename F>
auto withBlock(F&& f) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(blockMutex);
    return f();
}

std::string typeName(py::handle obj) {
    return py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>();
}

std::string reprOf(py::handle obj) { return py::repr(obj).cast<std::string>(); }

bool isUint32Value(double v) { return v >= 0.0 && v <= 4294967295.0 && std::trunc(v) == v; }

// ---------------------------------------------------------------------------
// Scenario columns, read in place whatever their strides.

enum class ColumnKind : std::uint8_t { float64, int8, int16, int32, int64, uint8, uint16, uint32, uint64 };

struct Column {
    const char* base = nullptr;
    py::ssize_t stride = 0;
    ColumnKind kind = ColumnKind::float64;

    template <typename T>
    T at(py::ssize_t row) const {
        T v;
        std::memcpy(&v, base + row * stride, sizeof v);
        return v;
    }
    double asDouble(py::ssize_t row) const { return at<double>(row); }

    // in7/in8 after validation; anything else (never seen after the checks)
    // reads as 0 rather than converting out of range.
    std::uint32_t asUint32(py::ssize_t row) const {
        switch (kind) {
            case ColumnKind::float64: {
                const double v = at<double>(row);
                return isUint32Value(v) ? static_cast<std::uint32_t>(v) : 0u;
            }
            case ColumnKind::int8: return clamp(at<std::int8_t>(row));
            case ColumnKind::int16: return clamp(at<std::int16_t>(row));
            case ColumnKind::int32: return clamp(at<std::int32_t>(row));
            case ColumnKind::int64: return clamp(at<std::int64_t>(row));
            case ColumnKind::uint8: return at<std::uint8_t>(row);
            case ColumnKind::uint16: return at<std::uint16_t>(row);
            case ColumnKind::uint32: return at<std::uint32_t>(row);
            case ColumnKind::uint64: return clamp(at<std::uint64_t>(row));
        }
        return 0u;
    }
    bool validUint32(py::ssize_t row) const {
        switch (kind) {
            case ColumnKind::float64: return isUint32Value(at<double>(row));
            case ColumnKind::int8: return at<std::int8_t>(row) >= 0;
            case ColumnKind::int16: return at<std::int16_t>(row) >= 0;
            case ColumnKind::int32: return at<std::int32_t>(row) >= 0;
            case ColumnKind::int64: {
                const std::int64_t v = at<std::int64_t>(row);
                return v >= 0 && v <= 4294967295;
            }
            case ColumnKind::uint64: return at<std::uint64_t>(row) <= 4294967295u;
            default: return true;
        }
    }
    py::object valueObject(py::ssize_t row) const {
        switch (kind) {
            case ColumnKind::float64: return py::float_(at<double>(row));
            case ColumnKind::int8: return py::int_(at<std::int8_t>(row));
            case ColumnKind::int16: return py::int_(at<std::int16_t>(row));
            case ColumnKind::int32: return py::int_(at<std::int32_t>(row));
            case ColumnKind::int64: return py::int_(at<std::int64_t>(row));
            default: return py::int_(at<std::uint64_t>(row));
        }
    }

private:
    template <typename T>
    static std::uint32_t clamp(T v) {
        return v >= 0 && static_cast<std::uint64_t>(v) <= 4294967295u ? static_cast<std::uint32_t>(v)
                                                                        : 0u;
    }
};

using Columns = std::array<Column, scenarioColumnCount>;

bool isNativeFloat64(const py::array& a) { return a.dtype().equal(py::dtype::of<double>()); }

std::string dtypeText(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

// The kind of an in7/in8 column of a mapping: float64 or any integer dtype
// in native byte order.
bool integerColumnKind(const py::array& a, ColumnKind& kind) {
    if (isNativeFloat64(a)) {
        kind = ColumnKind::float64;
        return true;
    }
    const py::dtype d = a.dtype();
    if (!d.attr("isnative").cast<bool>()) return false;
    const char k = d.kind();
    const py::ssize_t size = d.itemsize();
    if (k == 'i') {
        if (size == 1) kind = ColumnKind::int8;
        else if (size == 2) kind = ColumnKind::int16;
        else if (size == 4) kind = ColumnKind::int32;
        else if (size == 8) kind = ColumnKind::int64;
        else return false;
        return true;
    }
    if (k == 'u') {
        if (size == 1) kind = ColumnKind::uint8;
        else if (size == 2) kind = ColumnKind::uint16;
        else if (size == 4) kind = ColumnKind::uint32;
        else if (size == 8) kind = ColumnKind::uint64;
        else return false;
        return true;
    }
    return false;
}

py::array asArray(py::handle obj) {
    return py::module_::import("numpy").attr("asarray")(obj).cast<py::array>();
}

bool isMappingLike(py::handle obj) {
    if (py::isinstance<py::array>(obj)) return false;
    if (py::isinstance(obj, py::module_::import("collections.abc").attr("Mapping"))) return true;
    return py::hasattr(obj, "keys") && py::hasattr(obj, "__getitem__");  // a pandas DataFrame
}

// The (N, 23) form. `holder` keeps the array alive while the columns point
// into it.
py::ssize_t columnsOfMatrix(py::handle obj, py::array& holder, Columns& columns) {
    holder = asArray(obj);
    if (holder.ndim() != 2 || holder.shape(1) != scenarioColumnCount) {
        std::string shape = "(";
        for (py::ssize_t d = 0; d < holder.ndim(); ++d) {
            shape += (d ? ", " : "") + std::to_string(holder.shape(d));
        }
        shape += holder.ndim() == 1 ? ",)" : ")";
        throw py::value_error("run: the scenario must have shape (N, 23), one row per step in "
                              "the order of SCENARIO_COLUMNS; got shape " + shape);
    }
    if (!isNativeFloat64(holder)) {
        throw py::value_error("run: the scenario must have dtype float64 (native byte order), got " +
                              dtypeText(holder) + "; convert it with .astype(numpy.float64) "
                              "if that is what you mean");
    }
    const char* data = static_cast<const char*>(holder.data());
    for (int j = 0; j < scenarioColumnCount; ++j) {
        columns[static_cast<std::size_t>(j)] = Column{data + j * holder.strides(1), holder.strides(0),
                                                      ColumnKind::float64};
    }
    return holder.shape(0);
}

int columnIndex(std::string_view name) {
    for (int j = 0; j < scenarioColumnCount; ++j) {
        if (tool::scenarioColumns[static_cast<std::size_t>(j)] == name) return j;
    }
    return -1;
}

// The mapping form: exactly the 23 column names, each a 1-D array of one
// common length.
py::ssize_t columnsOfMapping(py::handle obj, std::array<py::array, scenarioColumnCount>& holders,
                             Columns& columns) {
    for (py::handle key : obj.attr("keys")()) {
        if (!py::isinstance<py::str>(key) || columnIndex(key.cast<std::string>()) < 0) {
            throw py::key_error("run: " + reprOf(key) +
                                " is not a scenario column; the keys must be exactly the 23 "
                                "names in SCENARIO_COLUMNS");
        }
    }
    py::ssize_t rows = -1;
    std::string firstName;
    for (int j = 0; j < scenarioColumnCount; ++j) {
        const std::string name(tool::scenarioColumns[static_cast<std::size_t>(j)]);
        if (!obj.attr("__contains__")(name).cast<bool>()) {
            throw py::key_error("run: the scenario has no column '" + name +
                                "'; the keys must be exactly the 23 names in SCENARIO_COLUMNS");
        }
        py::array& a = holders[static_cast<std::size_t>(j)];
        a = asArray(obj[py::str(name)]);
        if (a.ndim() != 1) {
            throw py::value_error("run: column '" + name + "' must be one-dimensional, got " +
                                  std::to_string(a.ndim()) + " dimensions");
        }
        Column& c = columns[static_cast<std::size_t>(j)];
        if (j < doubleColumnCount) {
            if (!isNativeFloat64(a)) {
                throw py::value_error("run: column '" + name +
                                      "' must have dtype float64 (native byte order), got " +
                                      dtypeText(a));
            }
        } else if (!integerColumnKind(a, c.kind)) {
            throw py::value_error("run: column '" + name +
                                  "' must have dtype float64 or an integer dtype, got " +
                                  dtypeText(a));
        }
        if (rows < 0) {
            rows = a.shape(0);
            firstName = name;
        } else if (a.shape(0) != rows) {
            throw py::value_error("run: column '" + name + "' has " + std::to_string(a.shape(0)) +
                                  " rows, column '" + firstName + "' has " + std::to_string(rows));
        }
        c.base = static_cast<const char*>(a.data());
        c.stride = a.strides(0);
    }
    return rows;
}

void checkFaultColumns(const Columns& columns, py::ssize_t rows) {
    for (int j = doubleColumnCount; j < scenarioColumnCount; ++j) {
        const Column& c = columns[static_cast<std::size_t>(j)];
        for (py::ssize_t i = 0; i < rows; ++i) {
            if (!c.validUint32(i)) {
                throw py::value_error(
                    "run: row " + std::to_string(i) + ", column '" +
                    std::string(tool::scenarioColumns[static_cast<std::size_t>(j)]) + "': " +
                    reprOf(c.valueObject(i)) +
                    " is not an unsigned 32-bit integer (a whole number from 0 to 4294967295)");
            }
        }
    }
}

py::array_t<double> run(const py::object& scenario) {
    Columns columns;
    py::array matrix;
    std::array<py::array, scenarioColumnCount> holders;
    py::ssize_t rows;
    if (isMappingLike(scenario)) {
        rows = columnsOfMapping(scenario, holders, columns);
    } else {
        rows = columnsOfMatrix(scenario, matrix, columns);
    }
    checkFaultColumns(columns, rows);

    py::array_t<double> result({rows, static_cast<py::ssize_t>(outputColumnCount)});
    double* out = result.mutable_data();
    withBlock([&] {
        double in[doubleColumnCount];
        for (py::ssize_t i = 0; i < rows; ++i, out += outputColumnCount) {
            for (int j = 0; j < doubleColumnCount; ++j) {
                in[j] = columns[static_cast<std::size_t>(j)].asDouble(i);
            }
            const std::uint32_t faultEnable = columns[doubleColumnCount].asUint32(i);
            const std::uint32_t faultCount = columns[doubleColumnCount + 1].asUint32(i);
            stepEntry(in + 0, in + 3, in + 7, in + 10, in + 14, in + 17, in + 20, &faultEnable,
                      &faultCount, out, out + 3, out + 6);
        }
    });
    return result;
}

// ---------------------------------------------------------------------------
// Scalars and short vectors for step(), read() and write().

// A real number as a double: a float, an int, a numpy scalar. Text is
// refused even though float() would parse it.
double realArgument(py::handle obj, const char* what) {
    if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
        throw py::type_error(std::string(what) + " must be a real number, got " + typeName(obj));
    }
    const double v = PyFloat_AsDouble(obj.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be a real number, got " + typeName(obj));
    }
    return v;
}

// An unsigned 32-bit integer: an int or numpy integer, and where
// `allowFloat`, a float holding a whole number.
std::uint32_t uint32Argument(py::handle obj, const char* what, bool allowFloat) {
    const std::string range = " must be a whole number from 0 to 4294967295";
    if (allowFloat && (PyFloat_Check(obj.ptr()) ||
                       py::isinstance(obj, py::module_::import("numpy").attr("floating")))) {
        const double v = obj.cast<double>();
        if (!isUint32Value(v)) throw py::value_error(std::string(what) + range + ", got " + reprOf(obj));
        return static_cast<std::uint32_t>(v);
    }
    PyObject* index = PyNumber_Index(obj.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error(std::string(what) + " must be an integer, got " + typeName(obj));
    }
    const py::int_ value = py::reinterpret_steal<py::int_>(index);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || v < 0 || v > 4294967295LL) {
        throw py::value_error(std::string(what) + range + ", got " + reprOf(obj));
    }
    return static_cast<std::uint32_t>(v);
}

// One input port: a 1-D sequence of `width` numbers, float64 or integers
// (converted to float64).
void portArgument(py::handle obj, int port, int width, double* into) {
    const std::string name = "in" + std::to_string(port);
    if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
        throw py::type_error("step: " + name + " must be a sequence of " + std::to_string(width) +
                             " numbers, got " + typeName(obj));
    }
    py::array a = asArray(obj);
    if (a.ndim() != 1 || a.shape(0) != width) {
        std::string shape = "(";
        for (py::ssize_t d = 0; d < a.ndim(); ++d) shape += (d ? ", " : "") + std::to_string(a.shape(d));
        shape += a.ndim() == 1 ? ",)" : ")";
        throw py::value_error("step: " + name + " must hold " + std::to_string(width) +
                              " values, shape (" + std::to_string(width) + ",); got shape " + shape);
    }
    const char kind = a.dtype().kind();
    if (!isNativeFloat64(a)) {
        if (kind != 'i' && kind != 'u') {
            throw py::value_error("step: " + name + " must be float64 (or integers), got dtype " +
                                  dtypeText(a));
        }
        a = a.attr("astype")(py::dtype::of<double>()).cast<py::array>();
    }
    const char* data = static_cast<const char*>(a.data());
    for (int k = 0; k < width; ++k) std::memcpy(into + k, data + k * a.strides(0), sizeof(double));
}

py::array_t<double> vector3(const double* v) {
    py::array_t<double> a(3);
    std::memcpy(a.mutable_data(), v, 3 * sizeof(double));
    return a;
}

py::tuple step(py::handle in0, py::handle in1, py::handle in2, py::handle in3, py::handle in4,
               py::handle in5, py::handle in6, py::handle in7, py::handle in8) {
    tool::StepPorts p;
    const std::array<py::handle, 6> ports{in0, in1, in2, in3, in4, in5};
    for (int port = 0; port < 6; ++port) {
        portArgument(ports[static_cast<std::size_t>(port)], port,
                     tool::StepPorts::width[static_cast<std::size_t>(port)], p.port(port));
    }
    p.value[20] = realArgument(in6, "step: in6 (the mode value)");
    p.in7 = uint32Argument(in7, "step: in7 (faultEnable)", true);
    p.in8 = uint32Argument(in8, "step: in8 (faultCount)", true);
    tool::StepOutputs out{};
    withBlock([&] { tool::stepDirect(p, out); });
    return py::make_tuple(vector3(out.data()), vector3(out.data() + 3), vector3(out.data() + 6));
}

const ElementInfo& elementArgument(py::handle obj) {
    if (!py::isinstance<py::str>(obj)) {
        throw py::type_error("the element must be a name (str) from ELEMENTS, got " + typeName(obj));
    }
    const ElementInfo* info = findElement(obj.cast<std::string>());
    if (info == nullptr) {
        throw py::key_error("unknown element " + reprOf(obj) + "; ELEMENTS lists the names");
    }
    return *info;
}

int copyArgument(py::handle obj) {
    if (PyBool_Check(obj.ptr())) throw py::type_error("copy must be 1, 2 or 3, got a bool");
    PyObject* index = PyNumber_Index(obj.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        throw py::type_error("copy must be an integer 1, 2 or 3, got " + typeName(obj));
    }
    const py::int_ value = py::reinterpret_steal<py::int_>(index);
    int overflow = 0;
    const long long c = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || c < 1 || c > 3) {
        throw py::value_error("copy must be 1, 2 or 3, got " + reprOf(obj));
    }
    return static_cast<int>(c) - 1;
}

double readElement(py::handle element, py::handle copy) {
    const ElementInfo& info = elementArgument(element);
    const int c = copyArgument(copy);
    return withBlock([&] { return elementCopy(info, c); });
}

void writeElement(py::handle element, py::handle copy, py::handle value) {
    const ElementInfo& info = elementArgument(element);
    const int c = copyArgument(copy);
    const double v = realArgument(value, "the value");
    withBlock([&] { elementCopy(info, c) = v; });
}

void seed(py::handle n) {
    const std::uint32_t s = uint32Argument(n, "seed", false);
    withBlock([&] { std::srand(s); });
}

// ---------------------------------------------------------------------------
// The whole block state.

struct BlockState {
    StoreSnapshot snapshot{};  // zeros and firstCallFlag 0: the state at load
};

// Serialised form: the five stores' doubles in store order, then
// firstCallFlag, in this machine's byte order.
constexpr std::size_t stateDoubleCount =
    3 * (std::size_t{inputElementCount} + outputElementCount + stateElementCount +
         parameterElementCount) +
    SignalStore::doubleCount;
constexpr std::size_t stateByteCount = stateDoubleCount * sizeof(double) + sizeof(std::int32_t);

template <typename Store>
std::size_t storeBytes(Store& store, char* bytes, std::size_t at, bool out) {
    if (out) std::memcpy(bytes + at, &store, sizeof store);
    else std::memcpy(&store, bytes + at, sizeof store);
    return at + sizeof store;
}

template <typename S>
std::size_t everyStore(S& s, char* bytes, bool out) {
    std::size_t at = 0;
    at = storeBytes(s.input, bytes, at, out);
    at = storeBytes(s.output, bytes, at, out);
    at = storeBytes(s.state, bytes, at, out);
    at = storeBytes(s.parameter, bytes, at, out);
    at = storeBytes(s.signal, bytes, at, out);
    return storeBytes(s.firstCallFlag, bytes, at, out);
}

py::bytes stateToBytes(const BlockState& state) {
    std::string bytes(stateByteCount, '\0');
    StoreSnapshot copy = state.snapshot;
    const std::size_t n = everyStore(copy, bytes.data(), true);
    if (n != stateByteCount) throw std::logic_error("state size");
    return py::bytes(bytes);
}

BlockState stateFromBytes(const py::bytes& data) {
    std::string bytes = data;
    if (bytes.size() != stateByteCount) {
        throw py::value_error("not a block state: expected " + std::to_string(stateByteCount) +
                              " bytes, got " + std::to_string(bytes.size()));
    }
    BlockState state;
    everyStore(state.snapshot, bytes.data(), false);
    return state;
}

bool sameState(const BlockState& a, const BlockState& b) {
    std::string x(stateByteCount, '\0');
    std::string y(stateByteCount, '\0');
    StoreSnapshot ca = a.snapshot;
    StoreSnapshot cb = b.snapshot;
    everyStore(ca, x.data(), true);
    everyStore(cb, y.data(), true);
    return x == y;
}

template <typename Store>
py::array_t<double> tripleArray(const Store& store) {
    py::array_t<double> a({static_cast<py::ssize_t>(Store::elementCount), py::ssize_t{3}});
    std::memcpy(a.mutable_data(), &store, sizeof store);
    return a;
}

py::tuple namesTuple(std::size_t count, auto nameAt) {
    py::tuple t(count);
    for (std::size_t i = 0; i < count; ++i) t[i] = py::str(std::string(nameAt(i)));
    return t;
}

template <typename Sites>
py::tuple siteNames(const Sites& sites) {
    return namesTuple(sites.size(), [&](std::size_t s) { return elementInfo(sites[s]).name; });
}

constexpr const char* moduleDoc = R"(The Vesperlanthorn attitude-control block, stepped from Python.

One block per process: the block keeps all of its data in process-wide
stores, exactly as the loaded library does for its host. Every call of this
module works on that one set of stores, and state carries over from call to
call (and from one run() to the next) until it is replaced with restore().
For two independent runs in one process (a faulty run and its fault-free
twin, say), take a snapshot() first and restore() it between the runs, or
use separate processes. Calls from several threads are serialised.

The block's results are fixed to the last bit: run() returns exactly what the
`vesperlanthorn run` command writes for the same scenario, stores and seed.
The fault injector draws from the C library's rand(); the module never seeds
it itself (see seed()).

Functions: run, step, read, write, snapshot, restore, seed,
default_scenario. Class: BlockState. Constants (tuples of names):
  SCENARIO_COLUMNS  the 23 scenario columns in0_0 .. in5_2, in6, in7, in8
  OUTPUT_COLUMNS    the 9 output columns out0_0 .. out2_2
  ELEMENTS          every named store element, store by store in store
                    order: InputStore (21), OutputStore (6), StateStore
                    (15), ParameterStore (44), then the SignalStore's
                    out0ResultElem0..2 and out2Elem0..2
  FAULT_SITES       FAULT_SITES[c - 1][s - 1] is the element whose copy 1
                    site s of fault category c overwrites (1 input,
                    2 output, 3 state, 4 parameter)
)";

constexpr const char* runDoc = R"(run(scenario) -> numpy.ndarray of shape (N, 9), float64

Runs one block step per scenario row, from the block's current state, and
returns the nine voted outputs of every step in the order of OUTPUT_COLUMNS
(out0_0..out0_2, out1_0..out1_2, out2_0..out2_2), bit for bit what the
`vesperlanthorn run` command writes for the same rows.

scenario is either
  * an array of shape (N, 23) and dtype float64 (native byte order), one row
    per step, columns in the order of SCENARIO_COLUMNS (in0_0 .. in6, in7,
    in8), any strides; or anything numpy.asarray turns into one; or
  * a mapping (a dict, a pandas DataFrame) of exactly the 23 column names to
    one-dimensional arrays of one common length N: float64 for in0_0 .. in6,
    float64 or any integer dtype for in7 and in8.
in7 (faultEnable) and in8 (faultCount) must hold whole numbers from 0 to
4294967295; faults are injected in a row only where in7 is 1.

Every argument is checked before the first step: a wrong shape, dtype or
in7/in8 value raises ValueError, a missing or unknown column name KeyError,
and the block is left untouched. The steps run without the GIL; the input
arrays must not be changed by another thread meanwhile. Arrays are read in
place: the result is the only allocation.)";

constexpr const char* stepDoc = R"(step(in0, in1, in2, in3, in4, in5, in6, in7, in8) -> (out0, out1, out2)

One block step. in0..in5 are sequences of 3, 4, 3, 4, 3 and 3 numbers
(float64 arrays, or integers, which are converted to float64); in6 is the
mode value (a real number); in7 (faultEnable) and in8 (faultCount) are whole
numbers from 0 to 4294967295. Returns the three voted outputs, each a
float64 array of shape (3,).

A wrong length raises ValueError, a value out of range ValueError, an
argument of the wrong kind TypeError; the block is then left untouched.)";

constexpr const char* readDoc = R"(read(element, copy) -> float

Copy `copy` (1, 2 or 3) of the store element named `element`, one of
ELEMENTS: every element of the InputStore, OutputStore, StateStore and
ParameterStore, and the two Triples of the SignalStore that live from step
to step (out0ResultElem0..2, out2Elem0..2). The value comes back bit for bit
(negative zero, NaN payloads). The SignalStore's other doubles are in
snapshot().signal.

An unknown element raises KeyError, a copy outside 1 to 3 ValueError.)";

constexpr const char* writeDoc = R"(write(element, copy, value)

Stores `value` (a real number) bit for bit into copy `copy` (1, 2 or 3) of
the store element `element` (see read()), as a fault would. Nothing else
changes. An unknown element raises KeyError, a copy outside 1 to 3
ValueError, and nothing is written.)";

constexpr const char* snapshotDoc = R"(snapshot() -> BlockState

A copy of the whole block state: every double of the five stores and
firstCallFlag. The generator behind rand() is not part of it (see seed()).)";

constexpr const char* restoreDoc = R"(restore(state)

Puts the whole block state back as `state` (a BlockState) holds it, bit for
bit. restore(BlockState()) gives the block as a fresh load of the library
leaves it, so that the next step initialises the stores again. Anything but
a BlockState raises TypeError.)";

constexpr const char* seedDoc = R"(seed(n)

srand(n) of the C library, whose rand() the fault injector draws from: the
same as the command's --seed n. n must be a whole number from 0 to
4294967295 (ValueError otherwise). The module never seeds by itself.)";

constexpr const char* defaultScenarioDoc = R"(default_scenario() -> numpy.ndarray of shape (400, 23), float64

The built-in scenario of `vesperlanthorn run` (and `vesperlanthorn
scenario`): mode 0 in steps 0-99, mode 1 in 100-199, mode 2 in 200-299, mode
value 7 (no law) in 300-309, mode 0 in 310-349, mode 1 in 350-399, two
faults per step in steps 40-279. Columns in the order of SCENARIO_COLUMNS.)";

constexpr const char* stateDoc = R"(The whole block state: the five stores and firstCallFlag.

BlockState() is the state of a freshly loaded library (every store zero,
firstCallFlag 0). snapshot() returns the block's current state and
restore(state) puts it back. Two states compare equal when every double
agrees bit for bit. The stores can be looked at as arrays (copies): input
(21, 3), output (6, 3), state (15, 3) and parameter (44, 3) with one row per
element in store order and one column per copy, signal (1910,). A state
pickles, and to_bytes()/from_bytes() give its raw form (this machine's byte
order).)";

}  // namespace
}  // namespace vesperlanthorn::python

PYBIND11_MODULE(vesperlanthorn, m) {
    using namespace vesperlanthorn;
    using namespace vesperlanthorn::python;
    m.doc() = moduleDoc;
    // Each docstring starts with its own signature line.
    py::options options;
    options.disable_function_signatures();

    py::class_<BlockState>(m, "BlockState", stateDoc)
        .def(py::init<>())
        .def_property_readonly("input", [](const BlockState& s) { return tripleArray(s.snapshot.input); })
        .def_property_readonly("output", [](const BlockState& s) { return tripleArray(s.snapshot.output); })
        .def_property_readonly("state", [](const BlockState& s) { return tripleArray(s.snapshot.state); })
        .def_property_readonly("parameter",
                               [](const BlockState& s) { return tripleArray(s.snapshot.parameter); })
        .def_property_readonly("signal",
                               [](const BlockState& s) {
                                   py::array_t<double> a(static_cast<py::ssize_t>(SignalStore::doubleCount));
                                   std::memcpy(a.mutable_data(), s.snapshot.signal.value,
                                               sizeof s.snapshot.signal.value);
                                   return a;
                               })
        .def_property_readonly("first_call_flag",
                               [](const BlockState& s) { return s.snapshot.firstCallFlag; })
        .def("to_bytes", &stateToBytes, "The state's raw bytes.")
        .def_static("from_bytes", &stateFromBytes, py::arg("data"),
                    "A state from to_bytes(); ValueError when the length is wrong.")
        .def("__eq__", [](const BlockState& a, py::handle b) -> py::object {
            if (!py::isinstance<BlockState>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(sameState(a, b.cast<const BlockState&>()));
        })
        .def("__repr__", [](const BlockState& s) {
            return std::string("<vesperlanthorn.BlockState ") +
                   (s.snapshot.firstCallFlag ? "initialised" : "as loaded") + ">";
        })
        .def(py::pickle([](const BlockState& s) { return stateToBytes(s); },
                        [](const py::bytes& b) { return stateFromBytes(b); }));
    // __eq__ without __hash__: states are mutable snapshots, not keys.
    m.attr("BlockState").attr("__hash__") = py::none();

    m.def("run", &run, py::arg("scenario"), runDoc);
    m.def("step", &step, py::arg("in0"), py::arg("in1"), py::arg("in2"), py::arg("in3"),
          py::arg("in4"), py::arg("in5"), py::arg("in6"), py::arg("in7"), py::arg("in8"), stepDoc);
    m.def("read", &readElement, py::arg("element"), py::arg("copy"), readDoc);
    m.def("write", &writeElement, py::arg("element"), py::arg("copy"), py::arg("value"), writeDoc);
    m.def("snapshot", [] { return BlockState{withBlock([] { return takeSnapshot(); })}; },
          snapshotDoc);
    m.def("restore",
          [](const BlockState& state) { withBlock([&] { restoreSnapshot(state.snapshot); }); },
          py::arg("state"), restoreDoc);
    m.def("seed", &seed, py::arg("n"), seedDoc);
    m.def(
        "default_scenario",
        [] {
            const auto rows = static_cast<py::ssize_t>(tool::DefaultScenario::stepCount);
            py::array_t<double> a({rows, static_cast<py::ssize_t>(scenarioColumnCount)});
            double* row = a.mutable_data();
            for (py::ssize_t i = 0; i < rows; ++i, row += scenarioColumnCount) {
                const tool::StepPorts p = tool::DefaultScenario::inputsAt(static_cast<std::uint64_t>(i));
                std::memcpy(row, p.value.data(), sizeof p.value);
                row[doubleColumnCount] = p.in7;
                row[doubleColumnCount + 1] = p.in8;
            }
            return a;
        },
        defaultScenarioDoc);

    m.attr("SCENARIO_COLUMNS") = namesTuple(scenarioColumnCount, [](std::size_t i) {
        return tool::scenarioColumns[i];
    });
    m.attr("OUTPUT_COLUMNS") = namesTuple(outputColumnCount, [](std::size_t i) { return outputColumns[i]; });
    const auto table = elementTable();
    m.attr("ELEMENTS") = namesTuple(table.size(), [&](std::size_t i) { return table[i].name; });
    // FAULT_SITES[category - 1][site - 1]: the element a fault of that
    // category and site overwrites (copy 1).
    m.attr("FAULT_SITES") = py::make_tuple(siteNames(inputFaultSites), siteNames(outputFaultSites),
                                           siteNames(stateFaultSites), siteNames(parameterFaultSites));
}

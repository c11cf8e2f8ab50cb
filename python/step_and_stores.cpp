// step() in both forms, read(), write() and seed(): one step, one copy of
// one element, the C library's generator.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings.h"
#include "common.h"
#include "docstrings.h"
#include "fault_writes.h"
#include "simulation/stepping.h"

namespace vesperlanthorn::python {
namespace {

// One input port: a 1-D sequence of `width` numbers, float64 or integers
// (converted to float64).
void portArgument(py::handle obj, int port, int width, double* into) {
    const std::string name = "in" + std::to_string(port);
    // Text is a sequence to Python as well, so it is refused by type here, before the conversion
    // to an array.
    if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
        throw py::type_error("step: " + name + " must be a sequence of " + std::to_string(width) +
                             " numbers, got " + typeName(obj));
    }
    py::array a = asArray(obj);
    if (a.ndim() != 1 || a.shape(0) != width) {
        throw py::value_error("step: " + name + " must hold " + std::to_string(width) +
                              " values, shape (" + std::to_string(width) + ",); got shape " +
                              shapeText(a));
    }
    const char kind = a.dtype().kind();
    // Integers of any width or byte order go through astype, while float32, bool and object arrays
    // are refused and not converted.
    if (!isNativeFloat64(a)) {
        if (kind != 'i' && kind != 'u') {
            throw py::value_error("step: " + name + " must be float64 (or integers), got dtype " +
                                  dtypeText(a));
        }
        a = a.attr("astype")(py::dtype::of<double>()).cast<py::array>();
    }
    const char* data = static_cast<const char*>(a.data());
    // Copied one by one because the values need not be adjacent: a slice such as x[::2] of a
    // float64 array has a stride of 16 bytes.
    for (int k = 0; k < width; ++k) std::memcpy(into + k, data + k * a.strides(0), sizeof(double));
}

// The array owns its memory, so the result outlives the StepOutputs local to stepWith().
py::array_t<double> vector3(const double* v) {
    py::array_t<double> a(3);
    std::memcpy(a.mutable_data(), v, 3 * sizeof(double));
    return a;
}

// The named tuple (out0, out1, out2), made once with the module.
py::handle stepOutputsType;

// The common end of both forms of step(), called once the ports are filled and checked.
py::object stepWith(const simulation::StepPorts& p, py::handle writes) {
    // Reads Python objects, so it has to come before the block that steps.
    const std::vector<simulation::ScriptWrite> w = stepWritesArgument(writes);
    simulation::StepOutputs out{};
    withBlock([&] {
        if (w.empty()) {
            simulation::stepDirect(p, out);
        } else {
            // `w` is captured by reference, which holds because the step finishes before this
            // function returns.
            simulation::stepWithFaultPoint(p, [&] { simulation::applyWrites(w); }, out);
        }
    });
    // tuple.__new__ straight from C: the named tuple's own __new__ is Python
    // code, a good part of a step's time from Python.
    const py::tuple items = py::make_tuple(vector3(out.data()), vector3(out.data() + 3),
                                           vector3(out.data() + 6));
    // tuple.__new__ takes a single iterable, so the three arrays are wrapped once more, as ((out0,
    // out1, out2),). Passing `items` itself would be three arguments and a TypeError.
    const py::tuple args = py::make_tuple(items);
    PyObject* result = PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject*>(stepOutputsType.ptr()),
                                           args.ptr(), nullptr);
    if (result == nullptr) throw py::error_already_set();
    // tp_new returns a new reference, which is taken over here; borrowing it would leak one tuple
    // per step.
    return py::reinterpret_steal<py::object>(result);
}

py::object step(py::handle in0, py::handle in1, py::handle in2, py::handle in3, py::handle in4,
                py::handle in5, py::handle in6, py::handle in7, py::handle in8, py::handle writes) {
    simulation::StepPorts p;
    const std::array<py::handle, 6> ports{in0, in1, in2, in3, in4, in5};
    for (int port = 0; port < 6; ++port) {
        portArgument(ports[static_cast<std::size_t>(port)], port,
                     simulation::StepPorts::width[static_cast<std::size_t>(port)], p.port(port));
    }
    // The mode value is a single number stored behind the six vector ports, at the same index as
    // its column in a scenario row.
    p.value[20] = realArgument(in6, "step: in6 (the mode value)");
    p.in7 = uint32Argument(in7, "step: in7 (faultEnable)", true);
    p.in8 = uint32Argument(in8, "step: in8 (faultCount)", true);
    return stepWith(p, writes);
}

// step(row): the 23 values of one scenario row.
py::object stepRow(py::handle row, py::handle writes) {
    if (py::isinstance<py::str>(row) || py::isinstance<py::bytes>(row)) {
        throw py::type_error("step: the row must be a sequence of 23 numbers, got " + typeName(row));
    }
    py::array a = asArray(row);
    if (a.ndim() != 1 || a.shape(0) != simulation::scenarioColumnCount) {
        throw py::value_error("step: a row must hold the 23 values of SCENARIO_COLUMNS, shape (23,); "
                              "got shape " + shapeText(a));
    }
    if (!isNativeFloat64(a)) {
        const char kind = a.dtype().kind();
        if (kind != 'i' && kind != 'u') {
            throw py::value_error("step: the row must be float64 (or integers), got dtype " +
                                  dtypeText(a));
        }
        const py::array converted = a.attr("astype")(py::dtype::of<double>()).cast<py::array>();
        // Casting back and comparing finds integers that were rounded: an int64 9007199254740993
        // returns as 9007199254740992 and the row is refused. Integers of 32 bits or fewer always
        // survive the trip.
        if (!py::module_::import("numpy").attr("array_equal")(converted.attr("astype")(a.dtype()), a).cast<bool>()) {
            throw py::value_error("step: the row holds an integer that is not exactly a double");
        }
        a = converted;
    }
    simulation::StepPorts p;
    const char* data = static_cast<const char*>(a.data());
    double values[simulation::scenarioColumnCount];
    for (int j = 0; j < simulation::scenarioColumnCount; ++j) {
        std::memcpy(values + j, data + j * a.strides(0), sizeof(double));
    }
    // sizeof p.value limits the copy to the leading values, 0 to 20. The last two are integers in
    // StepPorts and are converted separately below.
    std::memcpy(p.value.data(), values, sizeof p.value);
    // Checked before the casts below, which are undefined for a NaN or an out-of-range value and
    // would drop the fraction of 1.5.
    for (int j : {21, 22}) {
        if (!isUint32Value(values[j])) {
            throw py::value_error("step: row[" + std::to_string(j) + "] (" +
                                  std::string(simulation::scenarioColumns[static_cast<std::size_t>(j)]) +
                                  ") must be a whole number from 0 to 4294967295, got " +
                                  reprOf(py::float_(values[j])));
        }
    }
    p.in7 = static_cast<std::uint32_t>(values[21]);
    p.in8 = static_cast<std::uint32_t>(values[22]);
    return stepWith(p, writes);
}

}  // namespace

void bindStep(py::module_& m) {
    // Without module=, namedtuple would take the module name from the calling frame, which here is
    // whatever code imports the extension.
    const py::object outputs = py::module_::import("collections").attr("namedtuple")(
        "StepOutputs", py::make_tuple("out0", "out1", "out2"), py::arg("module") = "vesperlanthorn");
    outputs.attr("__doc__") = stepOutputsDoc;
    // Lives as long as the process: the type is also the module's attribute.
    stepOutputsType = outputs.inc_ref();
    m.attr("StepOutputs") = outputs;
    // Both forms take plain handles, so the number and names of the arguments decide between them:
    // a lone row lands here, nine ports in the overload below.
    m.def("step", &stepRow, py::arg("row"), py::kw_only(), py::arg("writes") = py::none(), stepDoc);
    m.def("step", &step, py::arg("in0"), py::arg("in1"), py::arg("in2"), py::arg("in3"),
          py::arg("in4"), py::arg("in5"), py::arg("in6"), py::arg("in7"), py::arg("in8"),
          py::kw_only(), py::arg("writes") = py::none(), "");
}

// The arguments are resolved first, since a bad one raises a Python exception; only the load
// itself runs inside withBlock().
double readElement(py::handle element, py::handle copy) {
    const ElementInfo& info = elementArgument(element);
    const int c = copyArgument(copy);
    return withBlock([&] { return elementCopy(info, c); });
}

// All three arguments are converted before the store, so a bad one leaves the element unchanged.
// elementCopy() gives a reference, and the assignment goes through it.
void writeElement(py::handle element, py::handle copy, py::handle value) {
    const ElementInfo& info = elementArgument(element);
    const int c = copyArgument(copy);
    const double v = realArgument(value, "the value");
    withBlock([&] { elementCopy(info, c) = v; });
}

// srand() sets state shared by the whole process: the same seed restarts the same rand() sequence,
// and any other caller of rand() draws from it too.
void seed(py::handle n) {
    const std::uint32_t s = uint32Argument(n, "seed", false);
    withBlock([&] { std::srand(s); });
}

}  // namespace vesperlanthorn::python

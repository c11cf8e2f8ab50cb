// step(), read(), write() and seed(): one step, one copy of one element,
// the C library's generator.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings.h"
#include "common.h"
#include "core/elements.h"
#include "harness/stepping.h"

namespace vesperlanthorn::python {
namespace {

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
        throw py::value_error("step: " + name + " must hold " + std::to_string(width) +
                              " values, shape (" + std::to_string(width) + ",); got shape " +
                              shapeText(a));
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

}  // namespace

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

}  // namespace vesperlanthorn::python

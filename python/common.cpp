/*
 * Turns Python arguments into checked C++ values and builds the texts of the errors for those that
 * do not fit. Integer arguments go through integerValue, which reports a non-integer as empty and
 * an oversized one as a limit value, so that its callers can tell TypeError from ValueError. The
 * converters and the helpers that inspect objects call into Python and need the GIL, whereas
 * withBlock takes blockMutex only once the GIL is released.
 */
#include "common.h"

#include <limits>

#include "formats/nearest_names.h"
#include "simulation/element_names.h"

namespace vesperlanthorn::python {

// The lock is built on the first call, which C++ makes thread-safe, and is the same object for
// every caller.
std::mutex& blockMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string typeName(py::handle obj) {
    return py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>();
}

std::string reprOf(py::handle obj) { return py::repr(obj).cast<std::string>(); }

py::array asArray(py::handle obj) {
    return py::module_::import("numpy").attr("asarray")(obj).cast<py::array>();
}

bool isNativeFloat64(const py::array& a) { return a.dtype().equal(py::dtype::of<double>()); }

std::string dtypeText(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

std::string shapeText(const py::array& a) {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) shape += (d ? ", " : "") + std::to_string(a.shape(d));
    // A single dimension needs Python's trailing comma: (5,), but (2, 3), and () for a scalar.
    return shape + (a.ndim() == 1 ? ",)" : ")");
}

std::string counted(std::uint64_t n, const char* singular) {
    return std::to_string(n) + " " + singular + (n == 1 ? "" : "s");
}

std::optional<long long> integerValue(py::handle obj) {
    PyObject* index = PyNumber_Index(obj.ptr());
    if (index == nullptr) {
        // The failed call leaves a Python exception set; uncleared, it would surface in some
        // later, unrelated call.
        PyErr_Clear();
        return std::nullopt;
    }
    const py::int_ value = py::reinterpret_steal<py::int_>(index);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0) return v;
    return overflow > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
}

double realArgument(py::handle obj, const std::string& what) {
    if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
        throw py::type_error(what + " must be a real number, got " + typeName(obj));
    }
    const double v = PyFloat_AsDouble(obj.ptr());
    // -1.0 is also a legal value, so only the pending exception tells a failure from it.
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(what + " must be a real number, got " + typeName(obj));
    }
    return v;
}

std::uint32_t uint32Argument(py::handle obj, const std::string& what, bool allowFloat) {
    const std::string range = " must be a whole number from 0 to 4294967295";
    // numpy.float64 derives from Python's float, but numpy.float32 does not and needs the second
    // test.
    if (allowFloat && (PyFloat_Check(obj.ptr()) ||
                       py::isinstance(obj, py::module_::import("numpy").attr("floating")))) {
        const double v = obj.cast<double>();
        if (!isUint32Value(v)) throw py::value_error(what + range + ", got " + reprOf(obj));
        return static_cast<std::uint32_t>(v);
    }
    const std::optional<long long> v = integerValue(obj);
    if (!v) throw py::type_error(what + " must be an integer, got " + typeName(obj));
    // A saturated value such as that of 2**70 lies outside this range too, so it is refused here.
    if (*v < 0 || *v > 4294967295LL) throw py::value_error(what + range + ", got " + reprOf(obj));
    return static_cast<std::uint32_t>(*v);
}

const ElementInfo& elementArgument(py::handle obj, const std::string& context) {
    if (!py::isinstance<py::str>(obj)) {
        throw py::type_error(context + "the element must be a name (str) from ELEMENTS, got " +
                             typeName(obj));
    }
    const std::string name = obj.cast<std::string>();
    const ElementInfo* info = findElement(name);
    if (info == nullptr) {
        const std::string hint = formats::didYouMean(simulation::nearestElementNames(name), '\'');
        throw py::key_error(context + "unknown element " + reprOf(obj) + (hint.empty() ? "" : "; " + hint) +
                            " (ELEMENTS lists the names)");
    }
    return *info;
}

int copyArgument(py::handle obj, const std::string& what) {
    // Python's bool is an int, so True would otherwise pass as copy 1.
    if (PyBool_Check(obj.ptr())) throw py::type_error(what + " must be 1, 2 or 3, got a bool");
    const std::optional<long long> c = integerValue(obj);
    if (!c) throw py::type_error(what + " must be an integer 1, 2 or 3, got " + typeName(obj));
    if (*c < 1 || *c > 3) throw py::value_error(what + " must be 1, 2 or 3, got " + reprOf(obj));
    return static_cast<int>(*c) - 1;
}

}  // namespace vesperlanthorn::python

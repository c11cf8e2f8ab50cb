#include "common.h"

#include <cmath>

namespace vesperlanthorn::python {

std::mutex& blockMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string typeName(py::handle obj) {
    return py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>();
}

std::string reprOf(py::handle obj) { return py::repr(obj).cast<std::string>(); }

bool isUint32Value(double v) { return v >= 0.0 && v <= 4294967295.0 && std::trunc(v) == v; }

py::array asArray(py::handle obj) {
    return py::module_::import("numpy").attr("asarray")(obj).cast<py::array>();
}

bool isNativeFloat64(const py::array& a) { return a.dtype().equal(py::dtype::of<double>()); }

std::string dtypeText(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

std::string shapeText(const py::array& a) {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) shape += (d ? ", " : "") + std::to_string(a.shape(d));
    return shape + (a.ndim() == 1 ? ",)" : ")");
}

}  // namespace vesperlanthorn::python

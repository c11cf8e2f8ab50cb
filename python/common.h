// What the module's files share: the one lock around the block, and the
// small helpers for messages about Python objects.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <mutex>
#include <string>

namespace vesperlanthorn::python {

namespace py = pybind11;

// The stores are process-wide and run() works without the GIL, so every
// access to them goes through this lock. It is only ever taken with the GIL
// released, and the GIL is never waited for while it is held.
std::mutex& blockMutex();

template <typename F>
auto withBlock(F&& f) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(blockMutex());
    return f();
}

std::string typeName(py::handle obj);
std::string reprOf(py::handle obj);
bool isUint32Value(double v);
py::array asArray(py::handle obj);
bool isNativeFloat64(const py::array& a);
std::string dtypeText(const py::array& a);
std::string shapeText(const py::array& a);

}  // namespace vesperlanthorn::python

// What the module's files share: the one lock around the block, the small
// helpers for messages about Python objects, and the converters of
// arguments that several functions take.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/elements.h"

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
// A whole number from 0 to 4294967295 (NaN is none).
inline bool isUint32Value(double v) {
    return v >= 0.0 && v <= 4294967295.0 && static_cast<double>(static_cast<std::uint32_t>(v)) == v;
}
py::array asArray(py::handle obj);
bool isNativeFloat64(const py::array& a);
std::string dtypeText(const py::array& a);
std::string shapeText(const py::array& a);
// "1 row", "2 rows".
std::string counted(std::uint64_t n, const char* singular);

// The value of an int or numpy integer (anything with __index__); nullopt
// for anything else. A value beyond long long comes back as its maximum or
// minimum, on its own side, so that every range check refuses it and says
// which way it is out.
std::optional<long long> integerValue(py::handle obj);

// Arguments. `what` names the argument in the message.
// A real number as a double: a float, an int, a numpy scalar. Text is
// refused (TypeError) even though float() would parse it.
double realArgument(py::handle obj, const std::string& what);
// An unsigned 32-bit integer: an int or numpy integer, and where
// `allowFloat`, a float holding a whole number; ValueError out of range.
std::uint32_t uint32Argument(py::handle obj, const std::string& what, bool allowFloat);
// A store element by name (KeyError with the nearest names when unknown);
// `context` starts the messages ("step: writes[2]: ").
const ElementInfo& elementArgument(py::handle obj, const std::string& context = "");
// A copy 1, 2 or 3, returned as 0, 1 or 2.
int copyArgument(py::handle obj, const std::string& what = "copy");

}  // namespace vesperlanthorn::python

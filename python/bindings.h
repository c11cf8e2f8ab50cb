// The functions the module binds, by the file that defines them.
#pragma once

#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <string>

#include "common.h"
#include "core/snapshot.h"

namespace vesperlanthorn::python {

// run.cpp
py::array_t<double> run(const py::object& scenario, const py::object& faults);

// step_and_stores.cpp
void bindStep(py::module_& m);  // step() in both forms, and StepOutputs
double readElement(py::handle element, py::handle copy);
void writeElement(py::handle element, py::handle copy, py::handle value);
void seed(py::handle n);

// block_state.cpp
struct BlockState {
    StoreSnapshot snapshot{};  // zeros and firstCallFlag 0: the state at load

    // Python can make a BlockState whose __init__ never runs
    // (BlockState.__new__(BlockState), a pickle without its state); pybind11
    // then hands out memory from this operator new as the object. Zero-filled,
    // that memory already is the state of a fresh load, so a BlockState never
    // holds bytes nobody wrote.
    static void* operator new(std::size_t size) {
        void* p = ::operator new(size);
        std::memset(p, 0, size);
        return p;
    }
    static void operator delete(void* p) { ::operator delete(p); }
};
void bindBlockState(py::module_& m);
// Refuses (ValueError) a state no block can be in: firstCallFlag other than
// 0 and 1. `what` starts the message.
void checkState(const StoreSnapshot& s, const std::string& what);

// files.cpp
// Opens a file named by a str or os.PathLike; OSError (FileNotFoundError,
// IsADirectoryError, PermissionError, ...) when it cannot be read. `name`
// receives the path, for messages.
std::unique_ptr<std::istream> openInput(py::handle path, std::string& name);
py::array_t<double> readScenario(py::handle path);
py::array_t<double> readOutputs(py::handle path);
py::tuple readTrajectory(py::handle path);

// output_files.cpp: _OutputFile, the command's output files for the
// package's writers, and _output_descriptor().
void defineOutputFiles(py::module_& m);

// field.cpp: field(), the IGRF-13 geomagnetic field over numpy arrays.
void defineField(py::module_& m);

// orbit.cpp: orbit(), SGP4 from two-line element sets over numpy arrays.
void defineOrbit(py::module_& m);

// One Triple store as an (elements, 3) array, a copy.
template <typename Store>
py::array_t<double> tripleArray(const Store& store) {
    py::array_t<double> a({static_cast<py::ssize_t>(Store::elementCount), py::ssize_t{3}});
    std::memcpy(a.mutable_data(), &store, sizeof store);
    return a;
}

}  // namespace vesperlanthorn::python

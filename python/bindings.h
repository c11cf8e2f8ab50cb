// The functions the module binds, by the file that defines them.
#pragma once

#include <cstring>

#include "common.h"
#include "core/snapshot.h"

namespace vesperlanthorn::python {

// run.cpp
py::array_t<double> run(const py::object& scenario);

// step_and_stores.cpp
py::tuple step(py::handle in0, py::handle in1, py::handle in2, py::handle in3, py::handle in4,
               py::handle in5, py::handle in6, py::handle in7, py::handle in8);
double readElement(py::handle element, py::handle copy);
void writeElement(py::handle element, py::handle copy, py::handle value);
void seed(py::handle n);

// block_state.cpp
struct BlockState {
    StoreSnapshot snapshot{};  // zeros and firstCallFlag 0: the state at load
};
py::bytes stateToBytes(const BlockState& state);
BlockState stateFromBytes(const py::bytes& data);
bool sameState(const BlockState& a, const BlockState& b);

// One Triple store as an (elements, 3) array, a copy.
template <typename Store>
py::array_t<double> tripleArray(const Store& store) {
    py::array_t<double> a({static_cast<py::ssize_t>(Store::elementCount), py::ssize_t{3}});
    std::memcpy(a.mutable_data(), &store, sizeof store);
    return a;
}

}  // namespace vesperlanthorn::python

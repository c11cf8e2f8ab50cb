// run()'s scenario as 23 columns read in place, whatever their strides and
// number types: an (N, 23) array or a mapping of the column names.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"
#include "simulation/ports.h"

namespace vesperlanthorn::python {

inline constexpr int scenarioColumnCount = simulation::scenarioColumnCount;  // 23
inline constexpr int doubleColumnCount = simulation::StepPorts::doubleCount;  // in0_0 .. in6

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
    // A value of in0_0 .. in6, checked to be exact as a double.
    double asDouble(py::ssize_t row) const;
    // in7/in8 after the check; anything else reads as 0.
    std::uint32_t asUint32(py::ssize_t row) const;
    py::object valueObject(py::ssize_t row) const;  // for messages
};

using Columns = std::array<Column, scenarioColumnCount>;

// The columns of an (N, 23) array, or of a mapping of exactly the 23 names
// to 1-D arrays of one length (float64 or any integer dtype). `holders`
// keep the arrays alive while the columns point into them. Returns N.
py::ssize_t scenarioColumns(py::handle scenario, std::array<py::array, scenarioColumnCount>& holders,
                            Columns& columns);

// Checks every row, with the GIL released a block of rows at a time and
// pending signals (Ctrl-C) handled between blocks, so that a huge scenario
// neither stops other threads nor ignores an interrupt. ValueError names the
// first bad value's row and column.
void checkColumns(const Columns& columns, py::ssize_t rows);

}  // namespace vesperlanthorn::python

// run(): a whole scenario, given as an (N, 23) array or a mapping of
// columns, stepped without the GIL.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bindings.h"
#include "common.h"
#include "harness/stepping.h"

namespace vesperlanthorn::python {
namespace {

constexpr int scenarioColumnCount = tool::scenarioColumnCount;  // 23
constexpr int doubleColumnCount = tool::StepPorts::doubleCount;  // in0_0 .. in6
constexpr int outputColumnCount = tool::outputValueCount;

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
        throw py::value_error("run: the scenario must have shape (N, 23), one row per step in "
                              "the order of SCENARIO_COLUMNS; got shape " + shapeText(holder));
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

}  // namespace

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
        tool::StepPorts ports;
        tool::StepOutputs outputs;
        for (py::ssize_t i = 0; i < rows; ++i, out += outputColumnCount) {
            for (int j = 0; j < doubleColumnCount; ++j) {
                ports.value[static_cast<std::size_t>(j)] = columns[static_cast<std::size_t>(j)].asDouble(i);
            }
            ports.in7 = columns[doubleColumnCount].asUint32(i);
            ports.in8 = columns[doubleColumnCount + 1].asUint32(i);
            tool::stepDirect(ports, outputs);
            std::memcpy(out, outputs.data(), sizeof outputs);
        }
    });
    return result;
}

}  // namespace vesperlanthorn::python

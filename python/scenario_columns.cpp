/*
 * Reads a Python scenario in place as 23 typed, strided views onto NumPy memory, without first
 * converting it to one common dtype. scenarioColumns() settles shape, names and dtypes and fills
 * the views, while the caller's holders keep the arrays behind them alive. checkColumns() then
 * judges the values themselves and has to run before they are used, because asDouble() and
 * asUint32() convert without reporting anything. ColumnKind ties the parts together: it is set
 * once per column, and every later read switches on it to pick the C++ type.
 */
#include "scenario_columns.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>

namespace vesperlanthorn::python {
namespace {

// An integer that a double holds exactly: up to 2^53 in magnitude, or
// beyond with as many trailing zero bits as it needs.
template <typename T>
bool exactDouble(T v) {
    // The cast rounds to the nearest double, so a round trip shows whether anything was lost:
    // 9007199254740993 (2^53 + 1) becomes 9007199254740992 and fails, while 9007199254740994 comes
    // back unchanged and passes.
    const double d = static_cast<double>(v);
    // A value that rounds up to 2^63 (2^64) was no double; the casts back
    // are defined only below that.
    if constexpr (std::is_signed_v<T>) {
        // The largest int64, 2^63 - 1, rounds up to 2^63 and stops at the first test, before the
        // cast back. No lower bound is needed, since -2^63 is itself a double.
        return d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == v;
    } else {
        return d < 18446744073709551616.0 && static_cast<std::uint64_t>(d) == v;
    }
}

// Out of range gives 0, not the nearest bound: both -1 and 4294967296 become 0.
template <typename T>
std::uint32_t clamp(T v) {
    return v >= 0 && static_cast<std::uint64_t>(v) <= 4294967295u ? static_cast<std::uint32_t>(v) : 0u;
}

// Returns false, with `kind` left alone, for a dtype that cannot be read in place. Byte order
// matters because Column::at() copies raw bytes and never swaps them.
bool columnKindOf(const py::array& a, ColumnKind& kind) {
    if (isNativeFloat64(a)) {
        kind = ColumnKind::float64;
        return true;
    }
    const py::dtype d = a.dtype();
    if (!d.attr("isnative").cast<bool>()) return false;
    const char k = d.kind();
    const py::ssize_t size = d.itemsize();
    constexpr ColumnKind signedKinds[] = {ColumnKind::int8, ColumnKind::int16, ColumnKind::int32,
                                          ColumnKind::int64};
    constexpr ColumnKind unsignedKinds[] = {ColumnKind::uint8, ColumnKind::uint16,
                                            ColumnKind::uint32, ColumnKind::uint64};
    // The item size picks the slot in both tables, so a 4-byte 'i' gives slot 2, int32. Size alone
    // is not enough: bool has 1 byte and float32 has 4, and the kind letter on the next line turns
    // them away.
    const int i = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : -1;
    if (i < 0 || (k != 'i' && k != 'u')) return false;
    kind = (k == 'i' ? signedKinds : unsignedKinds)[i];
    return true;
}

const char* const acceptedTypes = "float64 or an integer dtype (native byte order)";

// A DataFrame is not registered as a Mapping, hence the second test by attributes. A plain list of
// rows has no keys() and so is read as a matrix.
bool isMappingLike(py::handle obj) {
    if (py::isinstance<py::array>(obj)) return false;
    if (py::isinstance(obj, py::module_::import("collections.abc").attr("Mapping"))) return true;
    return py::hasattr(obj, "keys") && py::hasattr(obj, "__getitem__");  // a pandas DataFrame
}

// All 23 columns share one holder and one kind here. An array of shape (0, 23) is accepted and
// gives 0 rows.
py::ssize_t columnsOfMatrix(py::handle obj, py::array& holder, Columns& columns) {
    holder = asArray(obj);
    if (holder.ndim() != 2 || holder.shape(1) != scenarioColumnCount) {
        throw py::value_error("run: the scenario must have shape (N, 23), one row per step in "
                              "the order of SCENARIO_COLUMNS; got shape " + shapeText(holder));
    }
    ColumnKind kind;
    if (!columnKindOf(holder, kind)) {
        throw py::value_error(std::string("run: the scenario must have dtype ") + acceptedTypes +
                              ", got " + dtypeText(holder) +
                              "; convert it with .astype(numpy.float64) if that is what you mean");
    }
    const char* data = static_cast<const char*>(holder.data());
    for (int j = 0; j < scenarioColumnCount; ++j) {
        // Both strides come from the array, so slices and Fortran order need no copy. In a
        // C-ordered float64 array the strides are 184 and 8: column 2 starts at byte 16, and its
        // row 3 lies at 16 + 3 * 184 = 568.
        columns[static_cast<std::size_t>(j)] = Column{data + j * holder.strides(1), holder.strides(0), kind};
    }
    return holder.shape(0);
}

int columnIndex(std::string_view name) {
    for (int j = 0; j < scenarioColumnCount; ++j) {
        if (simulation::scenarioColumns[static_cast<std::size_t>(j)] == name) return j;
    }
    return -1;
}

// Two passes make the key set exact: the first refuses unknown keys, the second missing ones. The
// mapping's own order does not matter, and each column may have its own dtype and stride.
py::ssize_t columnsOfMapping(py::handle obj, std::array<py::array, scenarioColumnCount>& holders,
                             Columns& columns) {
    // Unknown keys are looked for first, so a misspelt name is reported as it was typed and not as
    // a missing column.
    for (py::handle key : obj.attr("keys")()) {
        if (!py::isinstance<py::str>(key) || columnIndex(key.cast<std::string>()) < 0) {
            throw py::key_error("run: " + reprOf(key) +
                                " is not a scenario column; the keys must be exactly the 23 "
                                "names in SCENARIO_COLUMNS");
        }
    }
    // -1 means that no column has set the length yet; 0 would not do, being a valid length.
    py::ssize_t rows = -1;
    std::string firstName;
    for (int j = 0; j < scenarioColumnCount; ++j) {
        const std::string name(simulation::scenarioColumns[static_cast<std::size_t>(j)]);
        // Asked before the lookup, so that a missing name gets this message, and so that a
        // defaultdict does not quietly create the column.
        if (!obj.attr("__contains__")(name).cast<bool>()) {
            throw py::key_error("run: the scenario has no column '" + name +
                                "'; the keys must be exactly the 23 names in SCENARIO_COLUMNS");
        }
        // A reference into `holders`, not a local: c.base, set below, points into this array after
        // the loop has moved on.
        py::array& a = holders[static_cast<std::size_t>(j)];
        a = asArray(obj[py::str(name)]);
        if (a.ndim() != 1) {
            throw py::value_error("run: column '" + name + "' must be one-dimensional, got " +
                                  std::to_string(a.ndim()) + " dimensions");
        }
        Column& c = columns[static_cast<std::size_t>(j)];
        if (!columnKindOf(a, c.kind)) {
            std::string hint;
            if (a.dtype().kind() == 'O') {
                hint = " (text a CSV reader left as it was? read_scenario() reads the command's "
                       "files exactly)";
            }
            throw py::value_error("run: column '" + name + "' must have dtype " + acceptedTypes +
                                  ", got " + dtypeText(a) + hint);
        }
        if (rows < 0) {
            rows = a.shape(0);
            firstName = name;
        } else if (a.shape(0) != rows) {
            throw py::value_error("run: column '" + name + "' has " + counted(a.shape(0), "row") +
                                  ", column '" + firstName + "' has " + std::to_string(rows));
        }
        // For a reversed view data() is the first logical element and the stride is negative,
        // which at() handles because its row and stride are signed.
        c.base = static_cast<const char*>(a.data());
        c.stride = a.strides(0);
    }
    return rows;
}

}  // namespace

double Column::asDouble(py::ssize_t row) const {
    switch (kind) {
        case ColumnKind::float64: return at<double>(row);
        case ColumnKind::int8: return at<std::int8_t>(row);
        case ColumnKind::int16: return at<std::int16_t>(row);
        case ColumnKind::int32: return at<std::int32_t>(row);
        case ColumnKind::int64: return static_cast<double>(at<std::int64_t>(row));
        case ColumnKind::uint8: return at<std::uint8_t>(row);
        case ColumnKind::uint16: return at<std::uint16_t>(row);
        case ColumnKind::uint32: return at<std::uint32_t>(row);
        case ColumnKind::uint64: return static_cast<double>(at<std::uint64_t>(row));
    }
    return 0.0;
}

// Never throws, so it can run in the stepping loop; a value that checkColumns() would refuse reads
// as 0.
std::uint32_t Column::asUint32(py::ssize_t row) const {
    switch (kind) {
        case ColumnKind::float64: {
            // The test must come before the cast: converting a NaN or an out-of-range double to an
            // unsigned integer is undefined.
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

namespace {

// Overload resolution prefers this one for double. The template below would take 1.5, because its
// cast to int64 drops the fraction before comparing.
bool validFault(double v) { return isUint32Value(v); }
template <typename T>
bool validFault(T v) {
    if constexpr (std::is_signed_v<T>) {
        return v >= 0 && static_cast<std::int64_t>(v) <= 4294967295;
    } else {
        return static_cast<std::uint64_t>(v) <= 4294967295u;
    }
}
template <typename T>
bool validDouble(T v) {
    // A double is 8 bytes wide too, hence the second condition. NaN and infinities pass in the
    // float64 columns.
    if constexpr (sizeof(T) == 8 && !std::is_floating_point_v<T>) return exactDouble(v);
    return true;  // float64 and the narrower integers are doubles as they are
}

// The first row in [from, to) whose value fails the check, or `to`.
template <typename T>
py::ssize_t firstBad(const Column& c, py::ssize_t from, py::ssize_t to, bool faultColumn) {
    for (py::ssize_t i = from; i < to; ++i) {
        const T v = c.at<T>(i);
        if (!(faultColumn ? validFault(v) : validDouble(v))) return i;
    }
    return to;
}

// The switch runs once per column and block, which leaves firstBad() a loop over a single known
// type.
py::ssize_t firstBadRow(const Column& c, py::ssize_t from, py::ssize_t to, bool faultColumn) {
    switch (c.kind) {
        case ColumnKind::float64: return firstBad<double>(c, from, to, faultColumn);
        case ColumnKind::int8: return firstBad<std::int8_t>(c, from, to, faultColumn);
        case ColumnKind::int16: return firstBad<std::int16_t>(c, from, to, faultColumn);
        case ColumnKind::int32: return firstBad<std::int32_t>(c, from, to, faultColumn);
        case ColumnKind::int64: return firstBad<std::int64_t>(c, from, to, faultColumn);
        case ColumnKind::uint8: return firstBad<std::uint8_t>(c, from, to, faultColumn);
        case ColumnKind::uint16: return firstBad<std::uint16_t>(c, from, to, faultColumn);
        case ColumnKind::uint32: return firstBad<std::uint32_t>(c, from, to, faultColumn);
        case ColumnKind::uint64: return firstBad<std::uint64_t>(c, from, to, faultColumn);
    }
    return to;
}

}  // namespace

// Keeps an integer an integer, so that a message shows its exact digits; through a double,
// 9007199254740993 would be printed as 9007199254740992. Creates Python objects and so needs the
// GIL.
py::object Column::valueObject(py::ssize_t row) const {
    switch (kind) {
        case ColumnKind::float64: return py::float_(at<double>(row));
        case ColumnKind::int8: return py::int_(at<std::int8_t>(row));
        case ColumnKind::int16: return py::int_(at<std::int16_t>(row));
        case ColumnKind::int32: return py::int_(at<std::int32_t>(row));
        case ColumnKind::int64: return py::int_(at<std::int64_t>(row));
        case ColumnKind::uint8: return py::int_(at<std::uint8_t>(row));
        case ColumnKind::uint16: return py::int_(at<std::uint16_t>(row));
        case ColumnKind::uint32: return py::int_(at<std::uint32_t>(row));
        case ColumnKind::uint64: return py::int_(at<std::uint64_t>(row));
    }
    return py::none();
}

py::ssize_t scenarioColumns(py::handle scenario, std::array<py::array, scenarioColumnCount>& holders,
                            Columns& columns) {
    if (isMappingLike(scenario)) return columnsOfMapping(scenario, holders, columns);
    return columnsOfMatrix(scenario, holders[0], columns);
}

void checkColumns(const Columns& columns, py::ssize_t rows) {
    // Only these columns can hold a bad value.
    std::array<int, scenarioColumnCount> checked{};
    // For a float64 scenario only the two fault columns, 21 and 22, are left to check.
    std::size_t count = 0;
    for (int j = 0; j < scenarioColumnCount; ++j) {
        const ColumnKind kind = columns[static_cast<std::size_t>(j)].kind;
        if (j >= doubleColumnCount || kind == ColumnKind::int64 || kind == ColumnKind::uint64) {
            checked[count++] = j;
        }
    }
    // 1048576 rows. A scenario of 2500000 rows is checked in three blocks, starting at 0, 1048576
    // and 2097152.
    constexpr py::ssize_t block = py::ssize_t{1} << 20;
    for (py::ssize_t from = 0; from < rows; from += block) {
        const py::ssize_t to = std::min(rows, from + block);
        // Column by column; a later column is searched only above the
        // first bad row found so far, so the first bad value in row order wins.
        py::ssize_t badRow = to;
        // If one column is bad at row 10, the next is searched only up to row 9, and a bad row 7
        // there replaces it. Within one row the earlier column wins.
        int badColumn = -1;
        {
            // The search touches only raw memory. The scope ends before the message is built,
            // since that needs Python again.
            py::gil_scoped_release release;
            for (std::size_t n = 0; n < count; ++n) {
                const int j = checked[n];
                const py::ssize_t r =
                    firstBadRow(columns[static_cast<std::size_t>(j)], from, badRow, j >= doubleColumnCount);
                // firstBadRow() returns its upper limit when it finds nothing, so only a strictly
                // smaller row is a find.
                if (r < badRow) {
                    badRow = r;
                    badColumn = j;
                }
            }
        }
        if (badColumn >= 0) {
            const Column& c = columns[static_cast<std::size_t>(badColumn)];
            const std::string where = "run: row " + std::to_string(badRow) + ", column '" +
                                      std::string(simulation::scenarioColumns[static_cast<std::size_t>(badColumn)]) +
                                      "': " + reprOf(c.valueObject(badRow));
            if (badColumn >= doubleColumnCount) {
                throw py::value_error(where + " is not an unsigned 32-bit integer (a whole number "
                                              "from 0 to 4294967295)");
            }
            throw py::value_error(where + " is not exactly a double (integers above 2^53 in "
                                          "magnitude need their low bits zero)");
        }
        // Nonzero means a signal handler has raised, KeyboardInterrupt for example; that exception
        // is passed on as it is.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

}  // namespace vesperlanthorn::python

#include "fault_writes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bindings.h"
#include "formats/error.h"

namespace vesperlanthorn::python {
namespace {

// The items of one row, which must be a sequence of `width` values.
py::sequence rowItems(py::handle row, std::size_t width, const std::string& what,
                      const char* columns) {
    // Python strings and bytes are sequences too, so without this test a four-character string
    // would pass as a row of four values.
    if (py::isinstance<py::str>(row) || py::isinstance<py::bytes>(row) ||
        !py::isinstance<py::sequence>(row)) {
        throw py::type_error(what + " must be a sequence (" + columns + "), got " + typeName(row));
    }
    py::sequence items = py::reinterpret_borrow<py::sequence>(row);
    if (items.size() != width) {
        throw py::value_error(what + " must hold " + std::to_string(width) + " values (" + columns +
                              "), got " + std::to_string(items.size()));
    }
    return items;
}

// The row's value: a real number, or "flip:BIT".
void valueOf(simulation::ScriptWrite& w, py::handle value, const std::string& what) {
    if (py::isinstance<py::str>(value)) {
        // "flip:BIT" flips that bit of the copy as it is then, as the
        // command's fault scripts do.
        const std::string text = value.cast<std::string>();
        std::optional<int> bit;
        try {
            bit = simulation::flipRowBit(text, what + ": the value: ");
        } catch (const formats::ToolError& e) {
            throw py::value_error(e.what());
        }
        if (!bit) {
            throw py::type_error(what + ": the value must be a real number or \"flip:BIT\" (BIT 0 to 63), got " +
                                 reprOf(value));
        }
        w.kind = simulation::WriteKind::flip;
        w.bit = *bit;
    } else {
        w.value = realArgument(value, what + ": the value");
    }
}

// A write of firstCallFlag, refused where a fault-script file's row is: the
// block keeps the flag once (copy 1), an int32 (a whole number it holds, or
// flip:BIT with BIT 0 to 31).
simulation::ScriptWrite flagWriteOf(py::sequence items, std::size_t first, const std::string& what,
                              std::uint64_t index) {
    simulation::ScriptWrite w{};
    w.firstCallFlag = true;
    w.line = index;
    if (copyArgument(items[first + 1], what + ": the copy") != 0) {
        throw py::value_error(what + ": the copy: firstCallFlag is one value, not three: expected 1, got " +
                              reprOf(items[first + 1]));
    }
    const py::handle value = items[first + 2];
    valueOf(w, value, what);
    if (w.kind == simulation::WriteKind::flip) {
        if (w.bit >= simulation::firstCallFlagBits) {
            throw py::value_error(what + ": the value: firstCallFlag is an int32: flip:BIT needs a bit number "
                                         "0 to 31, got " + reprOf(value));
        }
        return w;
    }
    if (!(w.value >= -2147483648.0 && w.value < 2147483648.0) || w.value != std::trunc(w.value)) {
        throw py::value_error(what + ": the value: firstCallFlag is an int32: expected a whole number from "
                                     "-2147483648 to 2147483647, got " + reprOf(value));
    }
    w.value += 0.0;  // -0 is 0
    return w;
}

simulation::ScriptWrite writeOf(py::sequence items, std::size_t first, const std::string& what,
                          std::uint64_t index) {
    if (py::isinstance<py::str>(items[first]) && items[first].cast<std::string>() == simulation::firstCallFlagName) {
        return flagWriteOf(items, first, what, index);
    }
    simulation::ScriptWrite w{};
    w.element = &elementArgument(items[first], what + ": ");
    w.copy = copyArgument(items[first + 1], what + ": the copy");
    valueOf(w, items[first + 2], what);
    w.line = index;
    return w;
}

// Whether a row of a law's flight names the law's element: a name of the
// law's, or one that is not the block's (so that the law's reader refuses
// it, with its hint). The block's names stay the block's, and the flight
// refuses them as it refuses a file of the block's rows.
bool lawRowNamed(py::handle element, const simulation::LawElements& law) {
    if (!py::isinstance<py::str>(element)) return false;
    const std::string name = element.cast<std::string>();
    return simulation::namesLawElement(name, law) ||
           (findElement(name) == nullptr && name != simulation::firstCallFlagName);
}

// A row (step, element, copy, value) of a law's element, checked as the
// fault-script file's law rows are: `name` or `name[k]`, the copy within the
// law's copies.
simulation::ScriptWrite lawWriteOf(py::sequence items, const std::string& what, std::uint64_t index,
                             const simulation::LawElements& law) {
    simulation::ScriptWrite w{};
    const py::handle copy = items[2];
    const std::optional<long long> c = PyBool_Check(copy.ptr()) ? std::nullopt : integerValue(copy);
    if (!c) throw py::type_error(what + ": the copy must be an integer, got " + typeName(copy));
    try {
        simulation::nameLawElement(w, items[1].cast<std::string>(), std::to_string(*c), what + ": ",
                             what + ": the copy: ", law);
    } catch (const formats::ToolError& e) {
        throw py::value_error(e.what());
    }
    valueOf(w, items[3], what);
    w.line = index;
    return w;
}

}  // namespace

namespace {

// Rows (step, element, copy, value) named `label` ("run: faults"), each
// checked; with `steps`, every step must lie within them.
std::vector<simulation::ScriptWrite> faultRows(py::handle faults, const std::string& label,
                                         std::optional<std::uint64_t> steps,
                                         const simulation::LawElements* law = nullptr) {
    if (py::isinstance<py::bytes>(faults) || !py::isinstance<py::iterable>(faults)) {
        throw py::type_error(label + " must be a fault-script path or rows (step, element, "
                             "copy, value), got " + typeName(faults));
    }
    std::vector<simulation::ScriptWrite> rows;
    std::uint64_t index = 0;
    for (py::handle row : faults) {
        const std::string what = label + "[" + std::to_string(index) + "]";
        py::sequence items = rowItems(row, 4, what, "step, element, copy, value");
        const std::optional<long long> s =
            PyBool_Check(items[0].ptr()) ? std::nullopt : integerValue(items[0]);
        if (!s) throw py::type_error(what + ": the step must be an integer, got " + typeName(items[0]));
        if (*s < 0) throw py::value_error(what + ": the step must not be negative, got " + reprOf(items[0]));
        if (steps && static_cast<unsigned long long>(*s) >= *steps) {
            throw py::value_error(what + ": step " + reprOf(items[0]) + " is beyond the scenario, which has " +
                                  counted(*steps, "step") +
                                  (*steps > 0 ? " (0 to " + std::to_string(*steps - 1) + ")" : std::string()));
        }
        simulation::ScriptWrite w = law && lawRowNamed(items[1], *law) ? lawWriteOf(items, what, index, *law)
                                                                 : writeOf(items, 1, what, index);
        w.step = static_cast<std::uint64_t>(*s);
        rows.push_back(w);
        ++index;
    }
    return rows;
}

}  // namespace

FaultPointWrites::FaultPointWrites(py::handle faults, std::uint64_t steps) {
    if (faults.is_none()) return;
    if (py::isinstance<py::str>(faults)) {
        std::string name;
        const std::unique_ptr<std::istream> in = openInput(faults, name);
        script_ = simulation::FaultScript::parse(*in, name);
        script_.checkSteps(steps);
        fromFile_ = true;
        return;
    }
    rows_ = faultRows(faults, "run: faults", steps);
    std::stable_sort(rows_.begin(), rows_.end(), [](const simulation::ScriptWrite& a, const simulation::ScriptWrite& b) {
        return a.step < b.step;
    });
}

simulation::FaultScript faultRowsScript(py::handle rows, const std::string& label, const simulation::LawElements* law) {
    return simulation::FaultScript::fromWrites(faultRows(rows, label, std::nullopt, law), label);
}

std::span<const simulation::ScriptWrite> FaultPointWrites::at(std::uint64_t step) const {
    if (fromFile_) return script_.writesAt(step);
    const auto first = std::lower_bound(rows_.begin(), rows_.end(), step,
                                        [](const simulation::ScriptWrite& w, std::uint64_t s) { return w.step < s; });
    auto last = first;
    while (last != rows_.end() && last->step == step) ++last;
    return {first, last};
}

std::vector<simulation::ScriptWrite> stepWritesArgument(py::handle writes) {
    std::vector<simulation::ScriptWrite> result;
    if (writes.is_none()) return result;
    if (py::isinstance<py::str>(writes) || py::isinstance<py::bytes>(writes) ||
        !py::isinstance<py::iterable>(writes)) {
        throw py::type_error("step: writes must be rows (element, copy, value), got " + typeName(writes));
    }
    std::uint64_t index = 0;
    for (py::handle row : writes) {
        const std::string what = "step: writes[" + std::to_string(index) + "]";
        result.push_back(writeOf(rowItems(row, 3, what, "element, copy, value"), 0, what, index));
        ++index;
    }
    return result;
}

}  // namespace vesperlanthorn::python

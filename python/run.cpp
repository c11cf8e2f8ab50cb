// run(): a whole scenario, given as an (N, 23) array or a mapping of
// columns, with writes at the fault point, stepped without the GIL.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bindings.h"
#include "common.h"
#include "fault_writes.h"
#include "formats/number_format.h"
#include "simulation/stepping.h"
#include "scenario_columns.h"

namespace vesperlanthorn::python {
namespace {

constexpr int outputColumnCount = simulation::outputValueCount;

std::string bytesText(double bytes) {
    const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    int u = 0;
    while (bytes >= 1000.0 && u < 6) {
        bytes /= 1000.0;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

// The result alone needs 72 bytes a row: refuse at once a scenario whose
// result cannot fit in this machine's memory (a broadcast array of 2^40
// rows, say), instead of checking and stepping it first.
void checkMemory(py::ssize_t rows) {
    const double need = static_cast<double>(rows) * outputColumnCount * sizeof(double);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return;
    const double have = static_cast<double>(pages) * static_cast<double>(pageSize);
    if (need <= have) return;
    const std::string message = "run: the outputs of " + std::to_string(rows) + " rows need " +
                                bytesText(need) + ", more than the " + bytesText(have) +
                                " of memory this machine has";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

}  // namespace

py::array_t<double> run(const py::object& scenario, const py::object& faults) {
    Columns columns;
    std::array<py::array, scenarioColumnCount> holders;
    const py::ssize_t rows = scenarioColumns(scenario, holders, columns);
    checkMemory(rows);
    const FaultPointWrites writes(faults, static_cast<std::uint64_t>(rows));
    checkColumns(columns, rows);

    py::array_t<double> result({rows, static_cast<py::ssize_t>(outputColumnCount)});
    double* out = result.mutable_data();
    // The usual scenario, float64 throughout and without writes, takes the
    // short way through the loop.
    bool float64 = true;
    for (int j = 0; j < doubleColumnCount; ++j) {
        float64 = float64 && columns[static_cast<std::size_t>(j)].kind == ColumnKind::float64;
    }
    const bool anyWrites = writes.size() > 0;
    withBlock([&] {
        simulation::StepPorts ports;
        simulation::StepOutputs outputs;
        for (py::ssize_t i = 0; i < rows; ++i, out += outputColumnCount) {
            for (int j = 0; j < doubleColumnCount; ++j) {
                const Column& c = columns[static_cast<std::size_t>(j)];
                ports.value[static_cast<std::size_t>(j)] = float64 ? c.at<double>(i) : c.asDouble(i);
            }
            ports.in7 = columns[doubleColumnCount].asUint32(i);
            ports.in8 = columns[doubleColumnCount + 1].asUint32(i);
            const std::span<const simulation::ScriptWrite> w =
                anyWrites ? writes.at(static_cast<std::uint64_t>(i)) : std::span<const simulation::ScriptWrite>();
            if (w.empty()) {
                simulation::stepDirect(ports, outputs);
            } else {
                simulation::stepWithFaultPoint(ports, [&] { simulation::applyWrites(w); }, outputs);
            }
            std::memcpy(out, outputs.data(), sizeof outputs);
        }
    });
    return result;
}

}  // namespace vesperlanthorn::python

// The block as a Python module: whole scenarios through run(), single
// steps, store access by element name, snapshots of the whole block state
// and the C library's seed. Every call checks all of its arguments before
// it touches the block, so a call that raises leaves the block as it was.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "bindings.h"
#include "common.h"
#include "core/elements.h"
#include "docstrings.h"
#include "faults/sites.h"
#include "fly.h"
#include "simulation/default_scenario.h"
#include "formats/error.h"
#include "simulation/ports.h"
#include "simulation/stepper.h"
#include "host/block_driver.h"
#include "report_support.h"

namespace vesperlanthorn::python {
namespace {

constexpr int scenarioColumnCount = simulation::scenarioColumnCount;
constexpr int doubleColumnCount = simulation::StepPorts::doubleCount;
constexpr int outputColumnCount = simulation::outputValueCount;

py::tuple namesTuple(std::size_t count, auto nameAt) {
    py::tuple t(count);
    for (std::size_t i = 0; i < count; ++i) t[i] = py::str(std::string(nameAt(i)));
    return t;
}

}  // namespace
}  // namespace vesperlanthorn::python

PYBIND11_MODULE(_block, m) {
    using namespace vesperlanthorn;
    using namespace vesperlanthorn::python;
    m.doc() = moduleDoc;
    // Each docstring starts with its own signature line.
    py::options options;
    options.disable_function_signatures();
    // The block path (via_block, path="block") is our host driver.
    simulation::provideBlockPath(&host::makeBlockDriver);

    // The command's readers report a bad file as a ToolError naming the
    // file, line and column; in Python that is a ValueError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const formats::ToolError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    bindBlockState(m);
    m.def("run", &run, py::arg("scenario"), py::arg("faults") = py::none(), runDoc);
    bindStep(m);
    // The package's read_scenario() and read_outputs() build on these.
    m.def("_read_scenario", &readScenario, py::arg("path"));
    m.def("_read_outputs", &readOutputs, py::arg("path"));
    m.def("_read_trajectory", &readTrajectory, py::arg("path"));
    m.def("read", &readElement, py::arg("element"), py::arg("copy"), readDoc);
    m.def("write", &writeElement, py::arg("element"), py::arg("copy"), py::arg("value"), writeDoc);
    m.def("snapshot", [] { return BlockState{withBlock([] { return takeSnapshot(); })}; },
          snapshotDoc);
    m.def("restore",
          [](const BlockState& state) {
              checkState(state.snapshot, "restore");
              withBlock([&] { restoreSnapshot(state.snapshot); });
          },
          py::arg("state"), restoreDoc);
    m.def("seed", &seed, py::arg("n"), seedDoc);
    m.def(
        "default_scenario",
        [] {
            const auto rows = static_cast<py::ssize_t>(simulation::DefaultScenario::stepCount);
            py::array_t<double> a({rows, static_cast<py::ssize_t>(scenarioColumnCount)});
            double* row = a.mutable_data();
            for (py::ssize_t i = 0; i < rows; ++i, row += scenarioColumnCount) {
                const simulation::StepPorts p = simulation::DefaultScenario::inputsAt(static_cast<std::uint64_t>(i));
                std::memcpy(row, p.value.data(), sizeof p.value);
                row[doubleColumnCount] = p.in7;
                row[doubleColumnCount + 1] = p.in8;
            }
            return a;
        },
        defaultScenarioDoc);

    m.attr("SCENARIO_COLUMNS") = namesTuple(scenarioColumnCount, [](std::size_t i) {
        return simulation::scenarioColumns[i];
    });
    m.attr("OUTPUT_COLUMNS") = namesTuple(outputColumnCount, [](std::size_t i) { return simulation::outputColumns[i]; });
    const auto table = elementTable();
    m.attr("ELEMENTS") = namesTuple(table.size(), [&](std::size_t i) { return table[i].name; });
    // FAULT_SITES[category - 1][site - 1]: the element a fault of that
    // category and site overwrites (copy 1).
    py::list sites;
    for (std::uint32_t c = 1; c <= faultCategoryCount; ++c) {
        py::list names;
        for (const FaultSite& site : faultSites()) {
            if (site.category == c) names.append(py::str(std::string(site.element->name)));
        }
        sites.append(py::tuple(names));
    }
    m.attr("FAULT_SITES") = py::tuple(sites);
    defineFly(m);
    bindReportSupport(m);
    defineStudies(m);
    defineOutputFiles(m);
    defineField(m);
    defineOrbit(m);
}

// The block as a Python module: whole scenarios through run(), single
// steps, store access by element name, snapshots of the whole block state
// and the C library's seed. Every call checks all of its arguments before
// it touches the block, so a call that raises leaves the block as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "bindings.h"
#include "common.h"
#include "core/elements.h"
#include "docstrings.h"
#include "faults/sites.h"
#include "fly.h"
#include "harness/default_scenario.h"
#include "harness/ports.h"

namespace vesperlanthorn::python {
namespace {

constexpr int scenarioColumnCount = tool::scenarioColumnCount;
constexpr int doubleColumnCount = tool::StepPorts::doubleCount;
constexpr int outputColumnCount = tool::outputValueCount;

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

    py::class_<BlockState>(m, "BlockState", stateDoc)
        .def(py::init<>())
        .def_property_readonly("input", [](const BlockState& s) { return tripleArray(s.snapshot.input); })
        .def_property_readonly("output", [](const BlockState& s) { return tripleArray(s.snapshot.output); })
        .def_property_readonly("state", [](const BlockState& s) { return tripleArray(s.snapshot.state); })
        .def_property_readonly("parameter",
                               [](const BlockState& s) { return tripleArray(s.snapshot.parameter); })
        .def_property_readonly("signal",
                               [](const BlockState& s) {
                                   py::array_t<double> a(static_cast<py::ssize_t>(SignalStore::doubleCount));
                                   std::memcpy(a.mutable_data(), s.snapshot.signal.value,
                                               sizeof s.snapshot.signal.value);
                                   return a;
                               })
        .def_property_readonly("first_call_flag",
                               [](const BlockState& s) { return s.snapshot.firstCallFlag; })
        .def("to_bytes", &stateToBytes, "The state's raw bytes.")
        .def_static("from_bytes", &stateFromBytes, py::arg("data"),
                    "A state from to_bytes(); ValueError when the length is wrong.")
        .def("__eq__", [](const BlockState& a, py::handle b) -> py::object {
            if (!py::isinstance<BlockState>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(sameState(a, b.cast<const BlockState&>()));
        })
        .def("__repr__", [](const BlockState& s) {
            return std::string("<vesperlanthorn.BlockState ") +
                   (s.snapshot.firstCallFlag ? "initialised" : "as loaded") + ">";
        })
        .def(py::pickle([](const BlockState& s) { return stateToBytes(s); },
                        [](const py::bytes& b) { return stateFromBytes(b); }));
    // __eq__ without __hash__: states are mutable snapshots, not keys.
    m.attr("BlockState").attr("__hash__") = py::none();

    m.def("run", &run, py::arg("scenario"), runDoc);
    m.def("step", &step, py::arg("in0"), py::arg("in1"), py::arg("in2"), py::arg("in3"),
          py::arg("in4"), py::arg("in5"), py::arg("in6"), py::arg("in7"), py::arg("in8"), stepDoc);
    m.def("read", &readElement, py::arg("element"), py::arg("copy"), readDoc);
    m.def("write", &writeElement, py::arg("element"), py::arg("copy"), py::arg("value"), writeDoc);
    m.def("snapshot", [] { return BlockState{withBlock([] { return takeSnapshot(); })}; },
          snapshotDoc);
    m.def("restore",
          [](const BlockState& state) { withBlock([&] { restoreSnapshot(state.snapshot); }); },
          py::arg("state"), restoreDoc);
    m.def("seed", &seed, py::arg("n"), seedDoc);
    m.def(
        "default_scenario",
        [] {
            const auto rows = static_cast<py::ssize_t>(tool::DefaultScenario::stepCount);
            py::array_t<double> a({rows, static_cast<py::ssize_t>(scenarioColumnCount)});
            double* row = a.mutable_data();
            for (py::ssize_t i = 0; i < rows; ++i, row += scenarioColumnCount) {
                const tool::StepPorts p = tool::DefaultScenario::inputsAt(static_cast<std::uint64_t>(i));
                std::memcpy(row, p.value.data(), sizeof p.value);
                row[doubleColumnCount] = p.in7;
                row[doubleColumnCount + 1] = p.in8;
            }
            return a;
        },
        defaultScenarioDoc);

    m.attr("SCENARIO_COLUMNS") = namesTuple(scenarioColumnCount, [](std::size_t i) {
        return tool::scenarioColumns[i];
    });
    m.attr("OUTPUT_COLUMNS") = namesTuple(outputColumnCount, [](std::size_t i) { return tool::outputColumns[i]; });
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
}

// BlockState: the whole block state as a Python value, its raw bytes, its
// stores as arrays, a repr that says what is in it, and pickling.
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bindings.h"
#include "common.h"
#include "docstrings.h"
#include "formats/number_format.h"

namespace vesperlanthorn::python {
namespace {

// Serialised form: the five stores' doubles in store order, then
// firstCallFlag, in this machine's byte order.
constexpr std::size_t stateDoubleCount =
    3 * (std::size_t{inputElementCount} + outputElementCount + stateElementCount +
         parameterElementCount) +
    SignalStore::doubleCount;
constexpr std::size_t stateByteCount = stateDoubleCount * sizeof(double) + sizeof(std::int32_t);

// Copies every store of the snapshot out to (or in from) the bytes, in
// store order; returns the number of bytes.
template <typename S>
std::size_t everyStore(S& s, char* bytes, bool out) {
    std::size_t at = 0;
    forEachStore(s, [&](auto& store) {
        if (out) std::memcpy(bytes + at, &store, sizeof store);
        else std::memcpy(&store, bytes + at, sizeof store);
        at += sizeof store;
    });
    return at;
}

std::string bytesOf(const BlockState& state) {
    std::string bytes(stateByteCount, '\0');
    StoreSnapshot copy = state.snapshot;
    if (everyStore(copy, bytes.data(), true) != stateByteCount) throw std::logic_error("state size");
    return bytes;
}

// A checked state from its raw bytes; `what` starts the messages.
StoreSnapshot snapshotOf(py::handle data, const std::string& what) {
    if (!py::isinstance<py::bytes>(data)) {
        throw py::type_error(what + ": expected the bytes of BlockState.to_bytes(), got " +
                             typeName(data));
    }
    const std::string bytes = data.cast<std::string>();
    if (bytes.size() != stateByteCount) {
        throw py::value_error(what + ": not a block state: expected " +
                              std::to_string(stateByteCount) + " bytes, got " +
                              std::to_string(bytes.size()));
    }
    StoreSnapshot s{};
    std::string copy = bytes;
    everyStore(s, copy.data(), false);
    checkState(s, what);
    return s;
}

double copyIn(const StoreSnapshot& s, const ElementInfo& e, int c) {
    const auto copy = static_cast<std::size_t>(c);
    switch (e.store) {
        case StoreId::input: return s.input.elem[e.index].copy[copy];
        case StoreId::output: return s.output.elem[e.index].copy[copy];
        case StoreId::state: return s.state.elem[e.index].copy[copy];
        case StoreId::parameter: return s.parameter.elem[e.index].copy[copy];
        case StoreId::signal: break;
    }
    return s.signal.value[e.index + copy];
}

// "<vesperlanthorn.BlockState: firstCallFlag 1, modeInput 2, copies disagree
// in 2 elements: param5 (copy 1 differs), in2Elem0 (all three differ)>"
std::string describe(const BlockState& state) {
    const StoreSnapshot& s = state.snapshot;
    const std::string bytes = bytesOf(state);
    if (bytes.find_first_not_of('\0') == std::string::npos) {
        return "<vesperlanthorn.BlockState: as loaded, every store zero, firstCallFlag 0>";
    }
    std::string text = "<vesperlanthorn.BlockState: firstCallFlag " +
                       std::to_string(s.firstCallFlag) +
                       (s.firstCallFlag == 0 ? " (the next step initialises the stores)" : "") +
                       ", modeInput " +
                       formats::formatDouble(s.input.elem[modeInput].copy[0]);
    std::string list;
    std::size_t disagreeing = 0;
    constexpr std::size_t shown = 4;
    for (const ElementInfo& e : elementTable()) {
        std::uint64_t b[3];
        for (int c = 0; c < 3; ++c) b[c] = std::bit_cast<std::uint64_t>(copyIn(s, e, c));
        if (b[0] == b[1] && b[1] == b[2]) continue;
        if (++disagreeing > shown) continue;
        const char* which = b[1] == b[2]   ? "copy 1 differs"
                            : b[0] == b[2] ? "copy 2 differs"
                            : b[0] == b[1] ? "copy 3 differs"
                                           : "all three differ";
        list += std::string(list.empty() ? "" : ", ") + std::string(e.name) + " (" + which + ")";
    }
    if (disagreeing == 0) return text + ", the copies agree in every element>";
    text += ", copies disagree in " + counted(disagreeing, "element") + ": " + list;
    if (disagreeing > shown) text += " and " + std::to_string(disagreeing - shown) + " more";
    return text + ">";
}

}  // namespace

void checkState(const StoreSnapshot& s, const std::string& what) {
    if (s.firstCallFlag != 0 && s.firstCallFlag != 1) {
        throw py::value_error(what + ": not a block state: firstCallFlag is " +
                              std::to_string(s.firstCallFlag) + ", a block only ever has 0 or 1");
    }
}

void bindBlockState(py::module_& m) {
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
        .def("to_bytes", [](const BlockState& s) { return py::bytes(bytesOf(s)); },
             "The state's raw bytes.")
        .def_static(
            "from_bytes",
            [](py::handle data) { return BlockState{snapshotOf(data, "BlockState.from_bytes")}; },
            py::arg("data"),
            "A state from to_bytes(); ValueError when the bytes are no block state (wrong "
            "length, firstCallFlag other than 0 or 1).")
        .def("__eq__", [](const BlockState& a, py::handle b) -> py::object {
            if (!py::isinstance<BlockState>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(bytesOf(a) == bytesOf(b.cast<const BlockState&>()));
        })
        .def("__repr__", &describe)
        .def("__getstate__", [](const BlockState& s) { return py::bytes(bytesOf(s)); });
    py::object cls = m.attr("BlockState");
    // Pickling: BlockState() and then __setstate__ with the bytes, which are
    // checked, so that anything else raises instead of leaving a fresh state.
    // pybind11 takes a method it binds under the name __setstate__ for a
    // constructor and silently skips it on an object that exists, so the
    // function is bound under another name and set as __setstate__ after.
    cls.attr("__setstate__") = py::cpp_function(
        [](BlockState& s, py::handle data) { s.snapshot = snapshotOf(data, "BlockState.__setstate__"); },
        py::name("set_state"), py::is_method(cls), py::arg("data"),
        "Replaces the state with one from to_bytes(); TypeError or ValueError for anything else.");
    // __eq__ without __hash__: states are mutable snapshots, not keys.
    cls.attr("__hash__") = py::none();
}

}  // namespace vesperlanthorn::python

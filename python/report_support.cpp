// The report's bindings: the command's number format both ways, elementwise
// "differs", the differing output values of a run against its twin with
// their kinds, the law a mode value selects, the Clopper-Pearson interval
// and the campaign's run seeds.
// All of it is the tools' own code, so a page reads, judges and counts
// exactly as the command does.
#include "report_support.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/step/step.h"
#include "harness/differs.h"
#include "harness/number_format.h"
#include "harness/ports.h"
#include "studies/campaign.h"

namespace vesperlanthorn::python {
namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

void requireSameShape(const py::array& a, const py::array& b, const char* what) {
    if (a.ndim() != b.ndim() || !std::equal(a.shape(), a.shape() + a.ndim(), b.shape())) {
        throw py::value_error(std::string(what) + ": the two arrays differ in shape (" +
                              shapeText(a) + " and " + shapeText(b) + ")");
    }
}

// True where the two values differ under the tools' one rule.
py::array_t<bool> differs(const Doubles& a, const Doubles& b) {
    requireSameShape(a, b, "_differs");
    py::array_t<bool> result(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
    const double* x = a.data();
    const double* y = b.data();
    bool* out = result.mutable_data();
    for (py::ssize_t i = 0; i < a.size(); ++i) out[i] = tool::outputsDiffer(y[i], x[i]);
    return result;
}

// (steps, outputs, kinds) of every differing value, in step then output
// order, as `run --diff` lists them.
py::tuple differences(const Doubles& faulty, const Doubles& twin) {
    requireSameShape(faulty, twin, "_differences");
    constexpr int width = tool::outputValueCount;
    if (faulty.ndim() != 2 || faulty.shape(1) != width) {
        throw py::value_error("_differences: expected arrays of shape (N, 9), got " +
                              shapeText(faulty));
    }
    std::vector<std::int64_t> steps;
    std::vector<std::int64_t> outputs;
    py::list kinds;
    const double* f = faulty.data();
    const double* t = twin.data();
    for (py::ssize_t row = 0; row < faulty.shape(0); ++row) {
        for (int k = 0; k < width; ++k) {
            const double a = f[row * width + k];
            const double b = t[row * width + k];
            if (!tool::outputsDiffer(b, a)) continue;
            steps.push_back(row);
            outputs.push_back(k);
            kinds.append(std::string(tool::diffKindName(tool::classifyDifference(k, b, a))));
        }
    }
    return py::make_tuple(py::array_t<std::int64_t>(static_cast<py::ssize_t>(steps.size()), steps.data()),
                          py::array_t<std::int64_t>(static_cast<py::ssize_t>(outputs.size()), outputs.data()),
                          kinds);
}

// Fields in the command's number format; the index of the first field that
// is not a double, or -1.
py::tuple parseDoubles(const py::list& fields) {
    const auto n = static_cast<py::ssize_t>(fields.size());
    py::array_t<double> values(n);
    double* out = values.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(fields.ptr(), i);
        Py_ssize_t size = 0;
        const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8AndSize(item, &size) : nullptr;
        if (text == nullptr) {
            PyErr_Clear();
            return py::make_tuple(values, i);
        }
        const std::optional<double> v = tool::parseDouble(std::string_view(text, static_cast<std::size_t>(size)));
        if (!v) return py::make_tuple(values, i);
        out[i] = *v;
    }
    return py::make_tuple(values, py::ssize_t{-1});
}

// The law each mode value selects, as the step decides it (0, 1, 2, or
// anything else for none).
py::array_t<std::uint32_t> modeNumbers(const Doubles& in6) {
    py::array_t<std::uint32_t> modes(in6.size());
    std::uint32_t* out = modes.mutable_data();
    for (py::ssize_t i = 0; i < in6.size(); ++i) out[i] = modeNumber(in6.data()[i]);
    return modes;
}

py::list formatDoubles(const Doubles& values) {
    py::list texts;
    const double* v = values.data();
    for (py::ssize_t i = 0; i < values.size(); ++i) texts.append(tool::formatDouble(v[i]));
    return texts;
}

}  // namespace

void bindReportSupport(py::module_& m) {
    m.def("_parse_doubles", &parseDoubles, py::arg("fields"));
    m.def("_format_doubles", &formatDoubles, py::arg("values"));
    m.def("_mode_numbers", &modeNumbers, py::arg("in6"));
    m.def("_differs", &differs, py::arg("a"), py::arg("b"));
    m.def("_differences", &differences, py::arg("faulty"), py::arg("twin"));
    m.def(
        "_share_interval95",
        [](std::uint64_t k, std::uint64_t n) {
            if (n == 0 || k > n) throw py::value_error("_share_interval95: need 0 <= k <= n, n > 0");
            const tool::ShareInterval i = tool::shareInterval95(k, n);
            return py::make_tuple(i.low, i.high);
        },
        py::arg("k"), py::arg("n"));
    m.def(
        "_campaign_run_seed",
        [](std::uint64_t seed, std::uint64_t run) { return tool::runSeed(seed, run); },
        py::arg("seed"), py::arg("run"));
}

}  // namespace vesperlanthorn::python

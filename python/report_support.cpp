// The report's bindings: elementwise "differs", the differing output values
// of a run against its twin with their kinds, the Clopper-Pearson interval
// and the campaign's run seeds. All arithmetic stays in the tools' code.
#include "report_support.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "harness/differs.h"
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

}  // namespace

void bindReportSupport(py::module_& m) {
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

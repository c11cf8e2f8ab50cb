// orbit(): SGP4 positions and velocities (TEME) of every satellite of a
// two-line element text or file at numpy arrays of minutes since each
// one's epoch, as `vesperlanthorn orbit` computes them, without the GIL.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "bindings.h"
#include "common.h"
#include "formats/number_format.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"

namespace vesperlanthorn::python {
namespace {

// Turns element sets and a minutes array into four numpy arrays, one block of results per
// satellite in input order. The orbit function first resolves its tle argument to text and
// initialises a satellite from each set, then flattens the minutes into doubles and checks them.
// Every check that raises and every Python allocation comes before the propagation loop, which
// then works through raw pointers without the GIL. defineOrbit registers the function on the
// module.
constexpr const char* orbitDoc = R"(orbit(tle, minutes) -> dict of numpy arrays

SGP4 (with its deep-space part for periods of 225 minutes and more, WGS-72
constants) for each satellite of `tle`, at each of `minutes` since that
satellite's epoch, as `vesperlanthorn orbit` computes it, bit for bit.

tle: the text of two-line element sets (a str with a line end in it), or
the path of a file of them (str or os.PathLike); each set optionally under
a title line of up to 24 columns, blank lines and lines starting '#'
skipped. A wrong checksum, a field off its columns or a line missing
raises ValueError naming the file ("<text>" for a text), line and column.
minutes: an array of finite numbers, any shape.

Returns a dict with, for n satellites and minutes of shape S:
  "satnum"    int64 (n,)
  "position"  float64 (n, *S, 3), km, TEME
  "velocity"  float64 (n, *S, 3), km/s, TEME
  "error"     int32 (n, *S): 0, or the code of a failed propagation (1 mean
              eccentricity outside [-0.001, 1), 2 mean motion not above 0,
              3 perturbed eccentricity outside [0, 1], 4 semi-latus rectum
              below 0, 6 decayed), where position and velocity are NaN.
)";

// Both arguments arrive as plain handles, so pybind11 converts nothing and the type errors are
// raised here. The element sets are checked before the minutes, so when both are bad the error
// concerns tle.
py::dict orbit(py::handle tle, py::handle minutes) {
    std::string text;
    std::string name = "<text>";
    // A str without a line end goes to the path branch, so a single element line passed alone is
    // taken as a file name.
    if (py::isinstance<py::str>(tle) && tle.cast<std::string>().find('\n') != std::string::npos) {
        text = tle.cast<std::string>();
    } else if (py::isinstance<py::str>(tle) || py::isinstance(tle, py::module_::import("os").attr("PathLike"))) {
        const std::unique_ptr<std::istream> in = openInput(tle, name);
        text.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
    } else {
        throw py::type_error("orbit: tle: expected the text of element sets or a path (str or os.PathLike), found " +
                             typeName(tle));
    }
    std::vector<orbit::Sgp4Satellite> satellites;
    try {
        for (const orbit::TwoLineElements& e : orbit::parseTleText(text, name)) {
            satellites.push_back(orbit::sgp4Init(e));
        }
    } catch (const orbit::TleError& e) {
        throw py::value_error(std::string("orbit: ") + e.what());
    }
    // Text holding only blank or '#' lines parses without error but yields no satellite; it is
    // refused here rather than returned as zero-length arrays.
    if (satellites.empty()) throw py::value_error("orbit: " + name + ": no element set");

    const py::array a = asArray(minutes);
    auto times = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    // Strings and objects are refused by dtype even where the forced cast succeeds: the string
    // "1.5" would otherwise pass as a number.
    if (!times || a.dtype().kind() == 'U' || a.dtype().kind() == 'S' || a.dtype().kind() == 'O') {
        PyErr_Clear();
        throw py::type_error("orbit: minutes: expected numbers, found " + dtypeText(a));
    }
    const py::ssize_t count = times.size();
    const double* t = times.data();
    // The index counts in row-major order: in minutes of shape (2, 3), element [1][0] is reported
    // as 3.
    for (py::ssize_t i = 0; i < count; ++i) {
        if (!std::isfinite(t[i])) {
            throw py::value_error("orbit: minutes[" + std::to_string(i) + "] (flat index): " +
                                  formats::formatDouble(t[i]) + " is not a finite number");
        }
    }
    const std::vector<py::ssize_t> shape(times.shape(), times.shape() + times.ndim());
    // Two satellites and minutes of shape (4, 5) give errors of (2, 4, 5) and states of (2, 4, 5,
    // 3).
    std::vector<py::ssize_t> errorShape{static_cast<py::ssize_t>(satellites.size())};
    errorShape.insert(errorShape.end(), shape.begin(), shape.end());
    std::vector<py::ssize_t> stateShape = errorShape;
    stateShape.push_back(3);
    py::array_t<std::int64_t> satnum(static_cast<py::ssize_t>(satellites.size()));
    py::array_t<double> position(stateShape), velocity(stateShape);
    py::array_t<std::int32_t> error(errorShape);
    std::int64_t* n = satnum.mutable_data();
    double* r = position.mutable_data();
    double* v = velocity.mutable_data();
    std::int32_t* code = error.mutable_data();
    {
        // The loop must touch no Python object; the enclosing block ends before the dict is built,
        // so the GIL is held again by then.
        py::gil_scoped_release release;
        for (const orbit::Sgp4Satellite& sat : satellites) {
            *n++ = sat.satnum;
            // The output pointers are not reset between satellites: with 20 times, the second
            // satellite's values start at r + 60 and its codes at 20.
            for (py::ssize_t i = 0; i < count; ++i, r += 3, v += 3) {
                orbit::Sgp4State s;
                // A satellite that failed to initialise is not propagated; its code is repeated
                // for each time.
                const orbit::Sgp4Error e =
                    sat.initError != orbit::Sgp4Error::none ? sat.initError : orbit::sgp4Propagate(sat, t[i], s);
                *code++ = static_cast<std::int32_t>(e);
                for (int j = 0; j < 3; ++j) {
                    r[j] = e == orbit::Sgp4Error::none ? s.position[j] : std::nan("");
                    v[j] = e == orbit::Sgp4Error::none ? s.velocity[j] : std::nan("");
                }
            }
        }
    }
    py::dict result;
    result["satnum"] = satnum;
    result["position"] = position;
    result["velocity"] = velocity;
    result["error"] = error;
    return result;
}

}  // namespace

void defineOrbit(py::module_& m) { m.def("orbit", &orbit, py::arg("tle"), py::arg("minutes"), orbitDoc); }

}  // namespace vesperlanthorn::python

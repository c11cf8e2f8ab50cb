// The pointing loops against their linear analysis. Per axis the block runs
// u = 1e-4 x + 0.02 (x - x_prev) + 2e-10 Σx on an Euler angle x = -g θ of a
// small turn θ (g = 1, and g = 2 for mode 1's body y axis), and the wheels
// give J θ'' = k_w u. With a = g k_w / J and the control period T:
//   ωn = 0.01 √a,   ζ = T √a
// (2ζωn = 0.02 a T, ωn² = 1e-4 a; the integrator's corner, 2e-6/T rad/s, is
// far below ωn). On the law's first run the difference term sees the whole
// angle: a kick that starts the turn at θ' = -2ζωn θ0. Then
//   θ(t) = θ0 e^(-ζωn t) (cos ωd t - (ζωn / ωd) sin ωd t),  ωd = ωn √(1 - ζ²),
// with cosh, sinh and ωn √(ζ² - 1) when ζ > 1 (mode 1's y axis by default).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flight/flight.h"
#include "formats/number_format.h"

namespace vesperlanthorn::flight {
namespace {

using plant::Quaternion;
using plant::Vector3;

struct Recorder : FlightObserver {
    std::vector<FlightRow> rows;
    void step(const FlightRow& row) override { rows.push_back(row); }
};

std::string list(const double* v, int n) {
    std::string text = "[";
    for (int k = 0; k < n; ++k) text += (k ? ", " : "") + formats::formatDouble(v[k]);
    return text + "]";
}

struct Axis {
    int mode;
    int axis;
};

class LinearLoop : public ::testing::TestWithParam<Axis> {};

TEST_P(LinearLoop, RespondsAsTheAnalysisSays) {
    const auto [mode, axis] = GetParam();
    const double inertia[3] = {2.4, 2.8, 3.1};
    const double kw = 40.0, period = 0.2, turn = 0.1 * std::numbers::pi / 180.0;
    // Inertial targets, no noise, no orbit motion in the aim: a clean axis.
    const Vector3 target(0.0, 1.0, 0.0);
    const Quaternion aim = mode == 1 ? plant::mode1Attitude(target)
                                     : plant::mode2Attitude(Vector3::UnitX(), -Vector3::UnitZ());
    Vector3 delta = Vector3::Zero();
    delta[axis] = turn;
    const Quaternion start = plant::multiply(aim, plant::fromRotationVector(delta));
    const std::string text =
        "[spacecraft]\ninertia_kgm2 = [2.4, 2.8, 3.1]\nrate_deg_s = [0, 0, 0]\nattitude = " +
        list(start.data(), 4) +
        "\n[sensors]\nmagnetometer = { noise_nt = 0 }\nattitude = { noise_arcsec = 0 }\n"
        "[[phase]]\nmode = " + std::to_string(mode) +
        "\ntarget = \"inertial\"\n" +
        (mode == 1 ? "vector = [0, 1, 0]\n" : "x_axis = [1, 0, 0]\nz_axis = [0, 0, 1]\n") +
        "duration_s = 400\n";
    const Mission m = parseMission(text, "linear.toml", ".");
    Recorder r;
    fly(m, FlightOptions{}, &r);

    const double g = mode == 1 && axis == 1 ? 2.0 : 1.0;
    const double a = g * kw / inertia[axis];
    const double wn = 0.01 * std::sqrt(a), zeta = period * std::sqrt(a);
    const double sigma = zeta * wn;
    const bool under = zeta < 1.0;
    const double wd = wn * std::sqrt(under ? 1.0 - zeta * zeta : zeta * zeta - 1.0);
    const auto response = [&](double t) {
        const double e = turn * std::exp(-sigma * t);
        return under ? e * (std::cos(wd * t) - sigma / wd * std::sin(wd * t))
                     : e * (std::cosh(wd * t) - sigma / wd * std::sinh(wd * t));
    };
    // Where the turn first passes zero.
    const double expectedCross = under ? std::atan2(wd, sigma) / wd : std::atanh(wd / sigma) / wd;
    double worst = 0.0, overshoot = 0.0, cross = 0.0;
    for (const FlightRow& row : r.rows) {
        const Quaternion e = plant::multiply(plant::conjugate(aim), row.attitude);
        const double theta = 2.0 * std::atan2(e[axis + 1], e[0]);
        const double t = row.time;
        const double miss = std::fabs(theta - response(t));
        if (!(miss <= worst)) worst = miss;
        overshoot = std::max(overshoot, -theta);
        if (cross == 0.0 && theta < 0.0) cross = t;
        // The other axes stay all but still: principal axes, and only the
        // small cross-coupling of the Euler angles.
        for (int k = 0; k < 3; ++k) {
            if (k != axis) {
                EXPECT_LT(std::fabs(2.0 * e[k + 1]), 0.01 * turn) << "t = " << t;
            }
        }
    }
    EXPECT_LT(worst, 0.03 * turn) << "zeta " << zeta << ", wn " << wn;
    // The same in a figure a designer reads off a plot.
    EXPECT_NEAR(cross, expectedCross, 0.03 * expectedCross);
    EXPECT_GT(overshoot, 0.0);
}

std::string axisName(const ::testing::TestParamInfo<Axis>& info) {
    return "mode" + std::to_string(info.param.mode) + "_axis" + std::to_string(info.param.axis);
}

INSTANTIATE_TEST_SUITE_P(EachAxis, LinearLoop,
                         ::testing::Values(Axis{2, 0}, Axis{2, 1}, Axis{2, 2}, Axis{1, 0},
                                           Axis{1, 1}, Axis{1, 2}),
                         axisName);

}  // namespace
}  // namespace vesperlanthorn::flight

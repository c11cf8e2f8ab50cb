// The orbit with J2's secular rates: the sun-synchronous inclination of a
// low orbit, the node and the perigee turning at their rates (read back
// from the position and velocity), and Kepler's ellipse in between.
#include "orbit/kepler_j2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vesperlanthorn::orbit {
namespace {

constexpr double degree = std::numbers::pi / 180.0;

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const std::array<double, 3>& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

TEST(KeplerJ2, ASunSynchronousOrbitTurnsItsNodeWithTheMeanSun) {
    // 550 km circular: 97.59 degrees (the tables' figure), the node turning
    // 0.9856 degrees a day eastwards.
    const double a = earthRadius + 550e3;
    KeplerElements e;
    e.semiMajorAxis = a;
    e.inclination = sunSynchronousInclination(a, 0.0);
    EXPECT_NEAR(e.inclination / degree, 97.59, 0.01);
    EXPECT_NEAR(j2Rates(e).raan, sunSynchronousRate, 1e-15 * sunSynchronousRate + 1e-25);
    EXPECT_NEAR(j2Rates(e).raan * 86400.0 / degree, 0.9856, 1e-4);
    EXPECT_TRUE(std::isnan(sunSynchronousInclination(earthRadius + 8000e3, 0.0)));
}

TEST(KeplerJ2, TheNodeAndThePerigeeTurnAtTheirRates) {
    KeplerElements e;
    e.semiMajorAxis = earthRadius + 700e3;
    e.eccentricity = 0.05;
    e.inclination = 51.6 * degree;
    e.raan = 40.0 * degree;
    e.argPerigee = 30.0 * degree;
    e.meanAnomaly = 0.0;
    const KeplerJ2Orbit o(e);
    const J2Rates r = o.rates();
    for (const double t : {0.0, 3600.0, 86400.0, 10 * 86400.0}) {
        std::array<double, 3> p, v;
        o.at(t, p, v);
        // In the plane of the node of its time (and off the node it began with).
        const double node = e.raan + r.raan * t;
        const std::array<double, 3> w = {std::sin(node) * std::sin(e.inclination),
                                         -std::cos(node) * std::sin(e.inclination), std::cos(e.inclination)};
        EXPECT_NEAR((p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / norm(p), 0.0, 1e-12) << t;
        // At each perigee passage the radius is a (1 - e), along the perigee of its time.
        const double period = 2 * std::numbers::pi / r.meanAnomaly;
        const double perigee = std::round(t / period) * period;
        o.at(perigee, p, v);
        EXPECT_NEAR(norm(p), e.semiMajorAxis * (1.0 - e.eccentricity), 1e-6) << t;
        const double n = e.raan + r.raan * perigee, u = e.argPerigee + r.argPerigee * perigee;
        const std::array<double, 3> towards = {
            std::cos(n) * std::cos(u) - std::sin(n) * std::sin(u) * std::cos(e.inclination),
            std::sin(n) * std::cos(u) + std::cos(n) * std::sin(u) * std::cos(e.inclination),
            std::sin(u) * std::sin(e.inclination)};
        EXPECT_NEAR(norm(cross(p, towards)) / norm(p), 0.0, 1e-9) << t;
    }
    // Ten days turn the node by 43.2 degrees westwards at 51.6 degrees and
    // 700 km (-1.5 J2 (R/p)^2 n cos i, worked out apart: -43.2032 degrees).
    EXPECT_NEAR(r.raan * 10 * 86400.0 / degree, -43.2032, 1e-4);
    EXPECT_GT(r.argPerigee, 0.0);
    // Half an orbit on, the apogee.
    std::array<double, 3> p, v;
    o.at(std::numbers::pi / r.meanAnomaly, p, v);
    EXPECT_NEAR(norm(p), e.semiMajorAxis * (1.0 + e.eccentricity), 1e-6);
    // The velocity is the position's rate of change (a central difference).
    std::array<double, 3> before, after, unused;
    o.at(1000.0 - 0.01, before, unused);
    o.at(1000.0 + 0.01, after, unused);
    o.at(1000.0, p, v);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((after[k] - before[k]) / 0.02, v[k], 1e-4) << k;
}

}  // namespace
}  // namespace vesperlanthorn::orbit

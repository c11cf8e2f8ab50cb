/*
 * Computes the Sun's direction, distance, ecliptic longitude and obliquity from a short series in
 * days since J2000. The UtcTime overload converts to a Julian date first, and the two ECI
 * functions add elapsed seconds to its day fraction, then call the same series.
 */
#include "environment/sun.h"

#include <cmath>
#include <numbers>

namespace vesperlanthorn::environment {
namespace {

constexpr double deg = std::numbers::pi / 180.0;

// Degrees brought to [0, 360) before they become radians, so that the
// sines see small arguments.
double reducedDegrees(double degrees) {
    double d = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its argument: -30 stays -30 and becomes 330 here.
    if (d < 0.0) d += 360.0;
    return d;
}

}  // namespace

SunPosition sunPosition(const JulianDate& t) {
    // Taking the epoch from midnight first leaves a small number, so adding the day fraction loses
    // far fewer digits.
    const double n = (t.midnight - 2451545.0) + t.fraction;
    const double meanLongitude = reducedDegrees(280.460 + 0.9856474 * n);
    const double g = reducedDegrees(357.528 + 0.9856003 * n) * deg;
    const double lambda =
        reducedDegrees((meanLongitude + 1.915 * std::sin(g)) + 0.020 * std::sin(2.0 * g)) * deg;
    const double epsilon = (23.439 - 0.0000004 * n) * deg;
    const double cl = std::cos(lambda), sl = std::sin(lambda);
    SunPosition s;
    s.direction = {cl, std::cos(epsilon) * sl, std::sin(epsilon) * sl};
    s.distance = (1.00014 - 0.01671 * std::cos(g)) - 0.00014 * std::cos(2.0 * g);
    s.eclipticLongitude = lambda;
    s.obliquity = epsilon;
    return s;
}

SunPosition sunPosition(const UtcTime& t) { return sunPosition(julianDate(t)); }

Vector3 sunDirectionEci(const UtcTime& epoch, double seconds) {
    JulianDate j = julianDate(epoch);
    j.fraction += seconds / 86400.0;
    return sunPosition(j).direction;
}

Vector3 sunPositionEci(const UtcTime& epoch, double seconds) {
    JulianDate j = julianDate(epoch);
    j.fraction += seconds / 86400.0;
    const SunPosition s = sunPosition(j);
    // The series gives the distance in astronomical units; the constant turns it into kilometres.
    const double km = s.distance * astronomicalUnit;
    return {km * s.direction[0], km * s.direction[1], km * s.direction[2]};
}

}  // namespace vesperlanthorn::environment

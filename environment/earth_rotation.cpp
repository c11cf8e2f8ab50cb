/*
 * Finds the Greenwich sidereal angle in radians from a UT1 date and turns vectors about z between
 * inertial and Earth-fixed axes. The UtcTime overloads pass UTC through as UT1, and the two
 * rotations undo each other when given the same angle.
 */
#include "environment/earth_rotation.h"

#include <cmath>
#include <numbers>

namespace vesperlanthorn::environment {

double gmstIau1982(const JulianDate& ut1) {
    const double t = ((ut1.midnight - 2451545.0) + ut1.fraction) / 36525.0;
    const double seconds =
        67310.54841 + ((876600.0 * 3600.0 + 8640184.812866) * t + (0.093104 * t * t - 6.2e-6 * t * t * t));
    double angle = std::fmod(seconds, 86400.0) * (2.0 * std::numbers::pi / 86400.0);
    // fmod keeps the sign of its argument, so a negative sum needs one more turn to land in 0 to 2
    // pi.
    if (angle < 0.0) angle += 2.0 * std::numbers::pi;
    return angle;
}

double gmstIau1982(const UtcTime& t) { return gmstIau1982(julianDate(t)); }

double gmstIau1982(const UtcTime& epoch, double seconds) {
    JulianDate j = julianDate(epoch);
    j.fraction += seconds / 86400.0;
    return gmstIau1982(j);
}

Vector3 eciToEcef(const Vector3& eci, double gmst) {
    const double c = std::cos(gmst), s = std::sin(gmst);
    return {c * eci[0] + s * eci[1], c * eci[1] - s * eci[0], eci[2]};
}

Vector3 ecefToEci(const Vector3& ecef, double gmst) {
    const double c = std::cos(gmst), s = std::sin(gmst);
    return {c * ecef[0] - s * ecef[1], s * ecef[0] + c * ecef[1], ecef[2]};
}

}  // namespace vesperlanthorn::environment

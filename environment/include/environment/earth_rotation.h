// The Earth's rotation: Greenwich mean sidereal time by the IAU 1982 GMST
// formula (Aoki et al. 1982), and the turn between the inertial frame and
// the Earth-fixed frame about the z axis by that angle.
//
// UT1 is taken as UTC (|UT1 - UTC| < 0.9 s, under 4e-3 degrees of turn);
// precession, nutation and polar motion are left out, so the inertial frame
// is the true equator and mean equinox of date, near enough for a field
// model whose own error is some tens of nT.
#pragma once

#include <array>

#include "environment/calendar.h"

namespace vesperlanthorn::environment {

using Vector3 = std::array<double, 3>;

// GMST in radians in [0, 2 pi) at a Julian date of UT1:
//   GMST = 67310.54841 s + (876600 h + 8640184.812866 s) T
//          + 0.093104 s T^2 - 6.2e-6 s T^3,
// T the Julian centuries of UT1 since J2000.0 (JD 2451545.0).
double gmstIau1982(const JulianDate& ut1);
double gmstIau1982(const UtcTime& t);
// At `seconds` after an epoch: how a flight's time is tied to a date.
double gmstIau1982(const UtcTime& epoch, double seconds);

// Earth-fixed = R3(gmst) inertial, and back with the transpose.
Vector3 eciToEcef(const Vector3& eci, double gmst);
Vector3 ecefToEci(const Vector3& ecef, double gmst);

}  // namespace vesperlanthorn::environment

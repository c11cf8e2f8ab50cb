// The Sun seen from the Earth's centre by the low-precision formulae of the
// Astronomical Almanac (section C, "Low precision formulas for the Sun"),
// good to about 0.01 degrees in direction from 1950 to 2050:
//   n = JD - 2451545.0
//   L = 280.460 deg + 0.9856474 deg n      mean longitude (aberration in)
//   g = 357.528 deg + 0.9856003 deg n      mean anomaly
//   lambda = L + 1.915 deg sin g + 0.020 deg sin 2g   ecliptic longitude
//   epsilon = 23.439 deg - 0.0000004 deg n            obliquity
//   R = 1.00014 - 0.01671 cos g - 0.00014 cos 2g      distance, au
// The ecliptic latitude is taken as zero. Components in the inertial frame
// of earth_rotation.h (equator and equinox of date; the formulae's own
// frame, near enough at their accuracy).
#pragma once

#include "environment/calendar.h"
#include "environment/earth_rotation.h"

namespace vesperlanthorn::environment {

inline constexpr double astronomicalUnit = 149597870.7;  // km (IAU 2012)

struct SunPosition {
    Vector3 direction;       // unit vector from the Earth's centre, ECI
    double distance;         // au
    double eclipticLongitude;  // rad, [0, 2 pi)
    double obliquity;        // rad
};

SunPosition sunPosition(const JulianDate& t);
SunPosition sunPosition(const UtcTime& t);

// The unit vector to the Sun in ECI at `seconds` after an epoch, as a
// flight ties its time to a date: what a `sun` pointing target aims at.
Vector3 sunDirectionEci(const UtcTime& epoch, double seconds);

// The Sun's position from the Earth's centre in ECI, km.
Vector3 sunPositionEci(const UtcTime& epoch, double seconds);

}  // namespace vesperlanthorn::environment

// Positions on the WGS84 ellipsoid and on the sphere, the conversion
// between them, and the turn of a field vector between their local
// north-east-down frames. Lengths in km, angles in radians.
#pragma once

#include <array>

namespace vesperlanthorn::environment {

namespace wgs84 {
inline constexpr double semiMajorAxis = 6378.137;            // km
inline constexpr double flattening = 1.0 / 298.257223563;
inline constexpr double eccentricitySquared = flattening * (2.0 - flattening);
}  // namespace wgs84

// Latitude from the equatorial plane along the ellipsoid's normal, height
// above the ellipsoid along it.
struct Geodetic {
    double latitude;
    double longitude;
    double altitude;  // km
};

// Latitude of the radius vector, distance from the Earth's centre.
struct Geocentric {
    double latitude;
    double longitude;
    double radius;  // km
};

using Vector3 = std::array<double, 3>;

// Earth-fixed Cartesian coordinates, km.
Vector3 ecefFromGeodetic(const Geodetic& p);
Vector3 ecefFromGeocentric(const Geocentric& p);
Geocentric geocentricFromEcef(const Vector3& p);

Geocentric geocentricFromGeodetic(const Geodetic& p);
// Bowring's iteration, five rounds: below a micrometre from the surface to
// far above geostationary altitude (not for points near the centre).
Geodetic geodeticFromGeocentric(const Geocentric& p);
// The height above the ellipsoid alone, km, of an Earth-fixed (or, the
// height being the same at every longitude, inertial) position: Heikkinen's
// closed form, square and cube roots only, for a density at every step.
// Within a micrometre of geodeticFromGeocentric outside the Earth's core.
double geodeticAltitude(const Vector3& position);

// A vector in a local north-east-down frame (for the field, nT).
struct NorthEastDown {
    double north;
    double east;
    double down;
};

// The geodetic frame is the geocentric one turned about east by
// delta = geodetic latitude - geocentric latitude (north towards up).
NorthEastDown geodeticFrameFromGeocentric(const NorthEastDown& v, double delta);
NorthEastDown geocentricFrameFromGeodetic(const NorthEastDown& v, double delta);

// A north-east-down vector at a geocentric latitude and longitude in
// Earth-fixed components, and back.
Vector3 ecefFromNorthEastDown(const NorthEastDown& v, double latitude, double longitude);
NorthEastDown northEastDownFromEcef(const Vector3& v, double latitude, double longitude);

}  // namespace vesperlanthorn::environment

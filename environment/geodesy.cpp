/*
 * Moves a position between geodetic, geocentric and Earth-fixed Cartesian form, and turns vectors
 * between the local frames. Longitude drops out of the ellipsoid's geometry, so that work is done
 * in the meridian plane and longitude is passed through or applied last. Going from geodetic is
 * closed-form; coming back to a latitude takes an iteration, while the height alone has its own
 * closed form. The functions keep no state, and each frame turn has an inverse taking the same
 * angles.
 */
#include "environment/geodesy.h"

#include <cmath>

namespace vesperlanthorn::environment {

using wgs84::eccentricitySquared;
using wgs84::semiMajorAxis;

namespace {

// Distance from the polar axis and height above the equatorial plane.
struct Meridian {
    double rho;
    double z;
};

Meridian meridianFromGeodetic(double latitude, double altitude) {
    const double s = std::sin(latitude), c = std::cos(latitude);
    // Radius of curvature in the prime vertical.
    const double n = semiMajorAxis / std::sqrt(1.0 - eccentricitySquared * (s * s));
    // The factor 1 - e^2 belongs to n alone, not to the altitude, which runs along the normal. At
    // the pole z is then the semi-minor axis, about 6356.752 km, plus the altitude.
    return {(n + altitude) * c, (n * (1.0 - eccentricitySquared) + altitude) * s};
}

}  // namespace

Vector3 ecefFromGeodetic(const Geodetic& p) {
    const Meridian m = meridianFromGeodetic(p.latitude, p.altitude);
    return {m.rho * std::cos(p.longitude), m.rho * std::sin(p.longitude), m.z};
}

Vector3 ecefFromGeocentric(const Geocentric& p) {
    const double rho = p.radius * std::cos(p.latitude);
    return {rho * std::cos(p.longitude), rho * std::sin(p.longitude), p.radius * std::sin(p.latitude)};
}

Geocentric geocentricFromEcef(const Vector3& p) {
    const double rho = std::hypot(p[0], p[1]);
    // On the polar axis rho is 0: atan2 still gives a latitude of plus or minus pi/2, and the
    // longitude, undefined there, comes out as a multiple of pi.
    return {std::atan2(p[2], rho), std::atan2(p[1], p[0]), std::hypot(rho, p[2])};
}

Geocentric geocentricFromGeodetic(const Geodetic& p) {
    const Meridian m = meridianFromGeodetic(p.latitude, p.altitude);
    return {std::atan2(m.z, m.rho), p.longitude, std::hypot(m.rho, m.z)};
}

Geodetic geodeticFromGeocentric(const Geocentric& p) {
    const double rho = p.radius * std::cos(p.latitude);
    const double z = p.radius * std::sin(p.latitude);
    const double b = semiMajorAxis * (1.0 - wgs84::flattening);
    const double ep2 = eccentricitySquared / (1.0 - eccentricitySquared);
    // Bowring: the parametric latitude beta, improved from the latitude it gives.
    double beta = std::atan2(z * semiMajorAxis, rho * b);
    double latitude = 0.0;
    for (int i = 0; i < 5; ++i) {
        const double sb = std::sin(beta), cb = std::cos(beta);
        latitude = std::atan2(z + ep2 * b * (sb * sb * sb),
                              rho - eccentricitySquared * semiMajorAxis * (cb * cb * cb));
        // tan beta = (1 - f) tan latitude, written with atan2 so that no tangent grows without
        // bound near the poles.
        beta = std::atan2((1.0 - wgs84::flattening) * std::sin(latitude), std::cos(latitude));
    }
    // Taken afresh from the last latitude for the height. On the equator the first form below
    // reduces to rho - a, at the north pole the second to z - b.
    const double s = std::sin(latitude), c = std::cos(latitude);
    const double n = semiMajorAxis / std::sqrt(1.0 - eccentricitySquared * (s * s));
    // The height along the normal, from whichever coordinate is better conditioned.
    const double altitude = std::fabs(c) > std::fabs(s) ? rho / c - n
                                                        : z / s - n * (1.0 - eccentricitySquared);
    return {latitude, p.longitude, altitude};
}

double geodeticAltitude(const Vector3& position) {
    // Heikkinen (1982), as Zhu (1994) gives it.
    const double a = semiMajorAxis;
    const double e2 = eccentricitySquared;
    const double b2 = (a * a) * (1.0 - e2);
    const double rho2 = position[0] * position[0] + position[1] * position[1];
    const double rho = std::sqrt(rho2);
    const double z2 = position[2] * position[2];
    const double f = 54.0 * b2 * z2;
    // g must stay positive, as it divides below and a negative c can spoil the square root in s.
    // It reaches zero about 43 km from the Earth's centre.
    const double g = (rho2 + (1.0 - e2) * z2) - e2 * (a * a - b2);
    const double c = (e2 * e2) * f * rho2 / ((g * g) * g);
    const double s = std::cbrt((1.0 + c) + std::sqrt(c * c + 2.0 * c));
    const double k = (s + 1.0) + 1.0 / s;
    const double p = f / (3.0 * (k * k) * (g * g));
    const double q = std::sqrt(1.0 + 2.0 * (e2 * e2) * p);
    // On the axis the root's argument is zero less rounding: kept at zero.
    const double root = (0.5 * (a * a) * (1.0 + 1.0 / q) - p * (1.0 - e2) * z2 / (q * (1.0 + q))) -
                        0.5 * p * rho2;
    // r0 is the distance from the axis of the foot of the normal on the ellipsoid. With z = 0, p
    // is 0 and q is 1, so r0 = a and the result is rho - a.
    const double r0 = -(p * e2 * rho) / (1.0 + q) + std::sqrt(std::fmax(root, 0.0));
    const double d = rho - e2 * r0;
    // The normal crosses the equatorial plane at e2 * r0 from the axis, so u is the distance from
    // there to the point; the return takes off the part inside the ellipsoid, leaving a negative
    // height below the surface.
    const double u = std::sqrt(d * d + z2);
    const double v = std::sqrt(d * d + (1.0 - e2) * z2);
    return u * (1.0 - b2 / (a * v));
}

// With delta = 0.003, a field of 50000 nT straight down gains about 150 nT of north.
NorthEastDown geodeticFrameFromGeocentric(const NorthEastDown& v, double delta) {
    const double c = std::cos(delta), s = std::sin(delta);
    return {v.north * c + v.down * s, v.east, v.down * c - v.north * s};
}

// The transpose of the turn above: pass the same delta, not its negative, to undo it.
NorthEastDown geocentricFrameFromGeodetic(const NorthEastDown& v, double delta) {
    const double c = std::cos(delta), s = std::sin(delta);
    return {v.north * c - v.down * s, v.east, v.down * c + v.north * s};
}

Vector3 ecefFromNorthEastDown(const NorthEastDown& v, double latitude, double longitude) {
    const double sl = std::sin(latitude), cl = std::cos(latitude);
    const double sp = std::sin(longitude), cp = std::cos(longitude);
    // north = (-sl cp, -sl sp, cl), east = (-sp, cp, 0), down = -(cl cp, cl sp, sl)
    const double horizontal = -sl * v.north - cl * v.down;  // along the meridian plane's rho
    return {horizontal * cp - sp * v.east, horizontal * sp + cp * v.east, cl * v.north - sl * v.down};
}

// Dot products with the same three axes, so it inverts the function above only for equal angles.
NorthEastDown northEastDownFromEcef(const Vector3& v, double latitude, double longitude) {
    const double sl = std::sin(latitude), cl = std::cos(latitude);
    const double sp = std::sin(longitude), cp = std::cos(longitude);
    const double rho = cp * v[0] + sp * v[1];
    return {cl * v[2] - sl * rho, cp * v[1] - sp * v[0], -(cl * rho + sl * v[2])};
}

}  // namespace vesperlanthorn::environment

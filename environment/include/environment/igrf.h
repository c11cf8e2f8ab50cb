// The International Geomagnetic Reference Field, 13th generation, to
// degree 13, with its secular variation: the Gauss coefficients of a date
// (linear between the five-yearly epochs 1900.0 to 2020.0; from 2020.0 on
// the 2020-25 secular variation, carried to 2030.0) and the spherical-
// harmonic synthesis of the internal potential
//   V = a sum_n (a/r)^(n+1) sum_m (g_n^m cos m phi + h_n^m sin m phi) P_n^m(cos theta),
// B = -grad V, with Schmidt semi-normalised associated Legendre functions
// P_n^m worked out by recursion in n. Field values in nT.
#pragma once

#include "environment/geodesy.h"

namespace vesperlanthorn::environment {

namespace igrf13 {
inline constexpr int degree = 13;
inline constexpr double referenceRadius = 6371.2;  // km, the a of the potential
inline constexpr double firstYear = 1900.0;
// The last epoch of the table and the end of its secular variation; dates
// up to lastYear are taken, beyond 2025.0 extrapolated further.
inline constexpr double lastEpoch = 2020.0;
inline constexpr double predictionEnd = 2025.0;
inline constexpr double lastYear = 2030.0;
}  // namespace igrf13

// True for a decimal year in [1900.0, 2030.0].
bool igrfCovers(double decimalYear);

// g[n][m] and h[n][m] in nT for n = 1 to 13, m = 0 to n (h[n][0] = 0).
struct GaussCoefficients {
    double g[igrf13::degree + 1][igrf13::degree + 1];
    double h[igrf13::degree + 1][igrf13::degree + 1];
};

// The coefficients at a decimal year; std::domain_error outside igrfCovers.
GaussCoefficients igrfCoefficients(double decimalYear);

// The field at a point of the sphere: radius in km, colatitude theta and
// east longitude phi in radians, in the geocentric north-east-down frame.
// Finite everywhere off the centre, the poles included: there it is the
// limit along the meridian phi.
NorthEastDown igrfField(const GaussCoefficients& k, double radius, double colatitude, double longitude);

// In the local frame of the position's own kind: geodetic north-east-down
// for a geodetic position, geocentric for a geocentric one.
NorthEastDown igrfField(const GaussCoefficients& k, const Geodetic& p);
NorthEastDown igrfField(const GaussCoefficients& k, const Geocentric& p);

// At an Earth-fixed position (km), in Earth-fixed components.
Vector3 igrfFieldEcef(const GaussCoefficients& k, const Vector3& position);

// sqrt(north^2 + east^2 + down^2).
double magnitude(const NorthEastDown& b);

// The first-degree (dipole) figures of a coefficient set.
struct Dipole {
    double b0;               // nT, sqrt(g10^2 + g11^2 + h11^2): the equatorial field on the reference sphere
    double moment;           // A m^2, 4 pi a^3 b0 / mu0
    double northPoleLatitude;   // rad, the geomagnetic north pole (where the dipole axis leaves the
    double northPoleLongitude;  // northern hemisphere, the field pointing down)
};
Dipole dipole(const GaussCoefficients& k);

}  // namespace vesperlanthorn::environment

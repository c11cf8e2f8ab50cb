// SGP4/SDP4: the mean elements of a two-line element set carried to a time
// since their epoch, giving position and velocity in TEME (true equator,
// mean equinox of date). The algorithm of "Revisiting Spacetrack Report #3"
// (Vallado, Crawford, Hujsak, Kelso, 2006), with the WGS-72 constants the
// element sets are fitted with; the 'improved' mode (GMST of the epoch by
// the IAU 1982 formula). Periods of 225 minutes and more take the deep-space
// branch: lunar and solar perturbations, and the 12-hour and one-day
// resonances integrated from the epoch.
#pragma once

#include <array>

#include "orbit/tle.h"

namespace vesperlanthorn::orbit {

using Vector3 = std::array<double, 3>;

namespace wgs72 {
inline constexpr double mu = 398600.8;            // km^3/s^2
inline constexpr double radius = 6378.135;        // km
inline constexpr double j2 = 0.001082616;
inline constexpr double j3 = -0.00000253881;
inline constexpr double j4 = -0.00000165597;
}  // namespace wgs72

// Why a propagation failed (0: it did not).
enum class Sgp4Error : int {
    none = 0,
    meanEccentricity = 1,       // mean eccentricity outside [-0.001, 1)
    meanMotion = 2,             // mean motion not above 0
    perturbedEccentricity = 3,  // eccentricity with the periodics outside [0, 1]
    semiLatusRectum = 4,        // semi-latus rectum below 0
    decayed = 6,                // radius below one Earth radius
};

struct Sgp4State {
    Vector3 position{};  // km, TEME
    Vector3 velocity{};  // km/s, TEME
};

// Everything the propagation needs, fixed at the epoch. Plain data: copied
// freely, nothing allocated.
struct Sgp4Satellite {
    long satnum = 0;
    double epochJd = 0.0;        // Julian date of the epoch (UTC)
    Sgp4Error initError = Sgp4Error::none;
    bool deepSpace = false;
    bool simple = false;         // perigee below 220 km: the drag series cut short
    // elements at epoch (rad, rad/min)
    double ecco = 0, inclo = 0, nodeo = 0, argpo = 0, mo = 0, no = 0, bstar = 0;
    // near-Earth
    double eta = 0, cc1 = 0, cc4 = 0, cc5 = 0, d2 = 0, d3 = 0, d4 = 0, delmo = 0, sinmao = 0;
    double mdot = 0, argpdot = 0, nodedot = 0, nodecf = 0, omgcof = 0, xmcof = 0;
    double t2cof = 0, t3cof = 0, t4cof = 0, t5cof = 0;
    double aycof = 0, xlcof = 0, con41 = 0, x1mth2 = 0, x7thm1 = 0;
    // deep space: epoch GMST, secular rates, periodic coefficients
    double gsto = 0;
    double dedt = 0, didt = 0, dmdt = 0, domdt = 0, dnodt = 0;
    double e3 = 0, ee2 = 0, se2 = 0, se3 = 0, sgh2 = 0, sgh3 = 0, sgh4 = 0, sh2 = 0, sh3 = 0;
    double si2 = 0, si3 = 0, sl2 = 0, sl3 = 0, sl4 = 0;
    double xgh2 = 0, xgh3 = 0, xgh4 = 0, xh2 = 0, xh3 = 0, xi2 = 0, xi3 = 0, xl2 = 0, xl3 = 0, xl4 = 0;
    double zmol = 0, zmos = 0;
    // resonance: 0 none, 1 one day, 2 half day
    int irez = 0;
    double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0;
    double d5220 = 0, d5232 = 0, d5421 = 0, d5433 = 0;
    double del1 = 0, del2 = 0, del3 = 0, xfact = 0, xlamo = 0;
};

// The record of an element set; a set SGP4 cannot carry (its propagation to
// the epoch fails) has initError set.
Sgp4Satellite sgp4Init(const TwoLineElements& tle);

// Position and velocity `minutes` after the epoch. Returns the error, and
// leaves `state` as it was unless none.
Sgp4Error sgp4Propagate(const Sgp4Satellite& sat, double minutes, Sgp4State& state);

}  // namespace vesperlanthorn::orbit

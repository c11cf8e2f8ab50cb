// A Keplerian orbit whose node, perigee and mean anomaly drift at the
// secular rates of the Earth's oblateness (J2), first order:
//   n = sqrt(mu / a^3),  p = a (1 - e^2),  k = 3/2 J2 (R / p)^2 n
//   dOmega/dt = -k cos i
//   domega/dt =  k (2 - 5/2 sin^2 i)
//   dM/dt     =  n + k sqrt(1 - e^2) (1 - 3/2 sin^2 i)
// No short-period terms, no drag, no third bodies: the mean motion of a low
// orbit over days, and the nodal drift that makes an orbit sun-synchronous.
#pragma once

#include <array>

namespace vesperlanthorn::orbit {

// EGM2008's C20 as J2 (unnormalised), with WGS 84's mu and equatorial radius.
inline constexpr double earthJ2 = 1.08262668e-3;
inline constexpr double earthMu = 3.986004418e14;  // m^3/s^2
inline constexpr double earthRadius = 6378137.0;   // m
// The Sun's mean motion in right ascension: a tropical year.
inline constexpr double sunSynchronousRate = 2.0 * 3.14159265358979323846 / (365.2421897 * 86400.0);  // rad/s

struct KeplerElements {
    double semiMajorAxis = 6928137.0;  // m
    double eccentricity = 0.0;         // 0 to below 1
    double inclination = 0.0;          // rad
    double raan = 0.0;                 // rad, at t = 0
    double argPerigee = 0.0;           // rad, at t = 0
    double meanAnomaly = 0.0;          // rad, at t = 0
};

struct J2Rates {
    double raan;        // rad/s
    double argPerigee;  // rad/s
    double meanAnomaly; // rad/s, the mean motion with J2's share
};

J2Rates j2Rates(const KeplerElements& e, double mu = earthMu, double radius = earthRadius, double j2 = earthJ2);

// The inclination (rad) whose node turns with the mean Sun, for a semi-major
// axis and eccentricity; NaN when none does (too high an orbit).
double sunSynchronousInclination(double semiMajorAxis, double eccentricity, double mu = earthMu,
                                 double radius = earthRadius, double j2 = earthJ2);

class KeplerJ2Orbit {
public:
    explicit KeplerJ2Orbit(const KeplerElements& elements);

    const J2Rates& rates() const { return rates_; }

    // Position (m) and velocity (m/s) at t seconds, in the inertial frame
    // the elements are given in (the plant's ECI).
    void at(double t, std::array<double, 3>& position, std::array<double, 3>& velocity) const;

private:
    KeplerElements e_;
    J2Rates rates_;
    double root_;  // sqrt(1 - e^2)
    double cosInclination_, sinInclination_;
};

}  // namespace vesperlanthorn::orbit

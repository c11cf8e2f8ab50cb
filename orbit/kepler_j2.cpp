#include "orbit/kepler_j2.h"

#include <cmath>

namespace vesperlanthorn::orbit {

J2Rates j2Rates(const KeplerElements& e, double mu, double radius, double j2) {
    const double a = e.semiMajorAxis;
    const double n = std::sqrt(mu / (a * a * a));
    const double p = a * (1.0 - e.eccentricity * e.eccentricity);
    const double ratio = radius / p;
    const double k = 1.5 * j2 * (ratio * ratio) * n;
    const double c = std::cos(e.inclination), s = std::sin(e.inclination);
    const double s2 = s * s;
    return {-k * c, k * (2.0 - 2.5 * s2),
            n + k * std::sqrt(1.0 - e.eccentricity * e.eccentricity) * (1.0 - 1.5 * s2)};
}

double sunSynchronousInclination(double semiMajorAxis, double eccentricity, double mu, double radius,
                                 double j2) {
    const double a = semiMajorAxis;
    const double n = std::sqrt(mu / (a * a * a));
    const double p = a * (1.0 - eccentricity * eccentricity);
    const double ratio = radius / p;
    const double c = -sunSynchronousRate / (1.5 * j2 * (ratio * ratio) * n);
    return c >= -1.0 ? std::acos(c) : std::nan("");
}

KeplerJ2Orbit::KeplerJ2Orbit(const KeplerElements& elements)
    : e_(elements),
      rates_(j2Rates(elements)),
      root_(std::sqrt(1.0 - elements.eccentricity * elements.eccentricity)),
      cosInclination_(std::cos(elements.inclination)),
      sinInclination_(std::sin(elements.inclination)) {}

void KeplerJ2Orbit::at(double t, std::array<double, 3>& position, std::array<double, 3>& velocity) const {
    const double e = e_.eccentricity, a = e_.semiMajorAxis;
    const double m = std::remainder(e_.meanAnomaly + rates_.meanAnomaly * t, 2.0 * 3.14159265358979323846);
    // Kepler's equation by Newton's method from M (or pi for a high e),
    // until a round changes nothing (one round for a circle, a few for a
    // low orbit's eccentricity; at most twelve, which quadratic convergence
    // needs nowhere below e = 0.9).
    double big = e < 0.8 ? m : (m < 0.0 ? -3.14159265358979323846 : 3.14159265358979323846);
    for (int i = 0; i < 12; ++i) {
        const double step = (big - e * std::sin(big) - m) / (1.0 - e * std::cos(big));
        big -= step;
        if (!(std::fabs(step) > 1e-15)) break;
    }
    const double cE = std::cos(big), sE = std::sin(big);
    const double rate = rates_.meanAnomaly / (1.0 - e * cE);  // dE/dt
    // Perifocal: x to the perigee, y 90 degrees ahead in the orbit plane.
    const double x = a * (cE - e), y = a * root_ * sE;
    const double vx = -a * sE * rate, vy = a * root_ * cE * rate;
    const double raan = e_.raan + rates_.raan * t, w = e_.argPerigee + rates_.argPerigee * t;
    const double cO = std::cos(raan), sO = std::sin(raan), cw = std::cos(w), sw = std::sin(w);
    const double ci = cosInclination_, si = sinInclination_;
    // The perifocal axes in inertial components: P to the perigee, Q ahead, W the normal.
    const double P[3] = {cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si};
    const double Q[3] = {-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si};
    const double W[3] = {sO * si, -cO * si, ci};
    for (int k = 0; k < 3; ++k) {
        position[k] = x * P[k] + y * Q[k];
        velocity[k] = vx * P[k] + vy * Q[k];
    }
    // The turning frame: the node about z, the perigee about the normal.
    const double r[3] = {position[0], position[1], position[2]};
    const double wn = rates_.raan, wp = rates_.argPerigee;
    const double spin[3] = {wp * W[0], wp * W[1], wn + wp * W[2]};
    velocity[0] += spin[1] * r[2] - spin[2] * r[1];
    velocity[1] += spin[2] * r[0] - spin[0] * r[2];
    velocity[2] += spin[0] * r[1] - spin[1] * r[0];
}

}  // namespace vesperlanthorn::orbit

// A circular Keplerian orbit in an Earth-centred inertial frame (ECI: z
// along the Earth's rotation axis, x towards the vernal equinox).
#pragma once

#include "plant/algebra.h"

namespace vesperlanthorn::plant {

inline constexpr double earthGravitationalParameter = 3.986004418e14;  // m³/s², WGS 84
inline constexpr double earthEquatorialRadius = 6378137.0;              // m, WGS 84

struct OrbitElements {
    double altitude = 550e3;    // m above the equatorial radius
    double inclination = 0.0;   // rad
    double raan = 0.0;          // right ascension of the ascending node, rad
    double phase = 0.0;         // argument of latitude at t = 0, rad
};

class CircularOrbit {
public:
    explicit CircularOrbit(const OrbitElements& elements);

    double radius() const { return radius_; }
    double meanMotion() const { return meanMotion_; }  // rad/s
    double period() const;                              // s

    // Position (m) and velocity (m/s) at time t (s), ECI.
    void at(double t, Vector3& position, Vector3& velocity) const;

private:
    double radius_;
    double meanMotion_;
    double phase_;
    Vector3 nodeAxis_;    // towards the ascending node
    Vector3 normalAxis_;  // in the orbit plane, 90 degrees ahead of the node
};

}  // namespace vesperlanthorn::plant

// The geomagnetic field as the tilted dipole of the first-degree IGRF-13
// Gauss coefficients (epoch 2020.0), turning with the Earth.
//
// With m = (g₁¹, h₁¹, g₁⁰) in Earth-fixed components and a the reference
// radius, the degree-1 potential is V = a³ (m · r) / r³, so
//   B = -∇V = (a / r)³ (3 (m · r̂) r̂ - m):
// |m| at the magnetic equator on the reference sphere, 2|m| at its poles.
#pragma once

#include "plant/algebra.h"

namespace vesperlanthorn::plant {

namespace igrf13 {
inline constexpr double g10 = -29404.8;  // nT
inline constexpr double g11 = -1450.9;   // nT
inline constexpr double h11 = 4652.5;    // nT
inline constexpr double referenceRadius = 6371.2e3;  // m
}  // namespace igrf13

inline constexpr double earthRotationRate = 7.2921150e-5;  // rad/s

class DipoleField {
public:
    // earthAngle: the angle from the inertial x axis to the Earth-fixed x
    // axis (Greenwich) at t = 0, rad.
    explicit DipoleField(double earthAngle = 0.0) : earthAngle_(earthAngle) {}

    // The field in Earth-fixed components at an Earth-fixed position, T.
    static Vector3 earthFixed(const Vector3& position);

    // The field in inertial components at an inertial position and time t.
    Vector3 inertial(const Vector3& position, double t) const;

    // The Earth's rotation angle at time t, rad.
    double earthAngle(double t) const { return earthAngle_ + earthRotationRate * t; }

private:
    double earthAngle_;
};

}  // namespace vesperlanthorn::plant

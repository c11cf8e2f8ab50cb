// The disturbance torques on the body in a low Earth orbit, in body
// components, N m. Each is a pure function of what it needs: the plant's
// attitude, inertia and orbit state (SI units) and the environment's
// field, density, Sun and shadow. Not yet in the flight.
#pragma once

#include "plant/algebra.h"
#include "plant/orbit.h"

namespace vesperlanthorn::disturbances {

using plant::Matrix3;
using plant::Quaternion;
using plant::Vector3;

// P at 1 au, N/m^2: the solar constant over the speed of light.
inline constexpr double solarPressureAtOneAu = 4.56e-6;
inline constexpr double astronomicalUnitMetres = 149597870.7e3;

// The gravity gradient on a body of inertia J (kg m^2, body axes about the
// centre of mass) at the position r (m, from the Earth's centre, body
// components): T = 3 mu / |r|^3 (u x J u), u = r / |r|.
Vector3 gravityGradientTorque(const Matrix3& inertia, const Vector3& positionBody,
                              double mu = plant::earthGravitationalParameter);

// A residual magnetic dipole m (A m^2, body axes) in the field B (T, body
// components): T = m x B.
Vector3 residualDipoleTorque(const Vector3& dipole, const Vector3& fieldBody);

// A surface the flow or the sunlight meets. With a zero normal the area is
// what faces the flow (or the Sun) at every attitude; with a unit normal
// it is a flat plate of that area, seen at |cos| of the angle between its
// normal and the flow (or the Sun): either side.
struct Surface {
    double area = 0.0;                          // m^2
    Vector3 normal = Vector3::Zero();           // unit, body axes; or zero
    Vector3 centreOfPressure = Vector3::Zero();  // m, from the centre of mass, body axes
};

// The velocity relative to an atmosphere turning with the Earth,
// v - omega_E x r (ECI, m and m/s).
Vector3 velocityRelativeToAtmosphere(const Vector3& position, const Vector3& velocity);

// Drag: F = -1/2 rho Cd A |v| v with v the relative velocity in body
// components (m/s) and rho the density (kg/m^3); the torque c x F about the
// centre of mass, c the centre of pressure.
Vector3 dragTorque(const Surface& surface, double dragCoefficient, double density,
                   const Vector3& relativeVelocityBody);

// Solar radiation pressure: F = -P (1 au / d)^2 nu (1 + reflectivity) A s,
// s the unit vector from the spacecraft to the Sun (body components), d its
// distance (m), nu the fraction of the Sun's disc seen (the shadow's); the
// torque c x F. Reflectivity 0 absorbs everything, 1 reflects it all back
// along the incoming light (the force along s at every incidence).
Vector3 solarPressureTorque(const Surface& surface, double reflectivity, const Vector3& sunBody,
                            double sunDistance, double illumination);

}  // namespace vesperlanthorn::disturbances

/*
 * Works out four disturbance torques, each from its arguments alone with no state kept. Drag and
 * sunlight take the same path: facingArea gives the area shown, a force is built along the flow or
 * Sun line, and the centre of pressure crossed with it gives the torque. The relative velocity
 * comes out in ECI, so it must be turned into body axes before dragTorque takes it.
 */
#include "disturbances/torques.h"

#include <cmath>

#include "plant/geomagnetic.h"

namespace vesperlanthorn::disturbances {
namespace {

// The area a surface shows along a unit direction.
double facingArea(const Surface& s, const Vector3& direction) {
    if (s.normal[0] == 0.0 && s.normal[1] == 0.0 && s.normal[2] == 0.0) return s.area;
    return s.area * std::fabs(plant::dot(s.normal, direction));
}

}  // namespace

Vector3 gravityGradientTorque(const Matrix3& inertia, const Vector3& positionBody, double mu) {
    const double r = plant::norm(positionBody);
    const Vector3 u = positionBody * (1.0 / r);
    return (3.0 * mu / ((r * r) * r)) * plant::cross(u, plant::times(inertia, u));
}

Vector3 residualDipoleTorque(const Vector3& dipole, const Vector3& fieldBody) {
    return plant::cross(dipole, fieldBody);
}

Vector3 velocityRelativeToAtmosphere(const Vector3& position, const Vector3& velocity) {
    // omega_E x r with omega_E = (0, 0, w).
    const double w = plant::earthRotationRate;
    return {velocity[0] + w * position[1], velocity[1] - w * position[0], velocity[2]};
}

Vector3 dragTorque(const Surface& surface, double dragCoefficient, double density,
                   const Vector3& relativeVelocityBody) {
    const double speed = plant::norm(relativeVelocityBody);
    // At rest the flow has no direction, and dividing by the speed below would give NaN.
    if (speed == 0.0) return Vector3::Zero();
    const double area = facingArea(surface, relativeVelocityBody * (1.0 / speed));
    // One factor of speed sits in the scalar and the other in the vector, so the force grows with
    // its square.
    const Vector3 force = (-0.5 * density * dragCoefficient * area * speed) * relativeVelocityBody;
    return plant::cross(surface.centreOfPressure, force);
}

Vector3 solarPressureTorque(const Surface& surface, double reflectivity, const Vector3& sunBody,
                            double sunDistance, double illumination) {
    const double au = astronomicalUnitMetres / sunDistance;
    const double pressure = solarPressureAtOneAu * (au * au) * illumination;
    // sunBody must have unit length: any other length would scale the force, and a plate's facing
    // area as well.
    const Vector3 force = (-pressure * (1.0 + reflectivity) * facingArea(surface, sunBody)) * sunBody;
    return plant::cross(surface.centreOfPressure, force);
}

}  // namespace vesperlanthorn::disturbances

// The four disturbance torques of a body at one instant of its orbit, from
// the environment's models: the density at the geodetic altitude, the Sun
// of the low-precision ephemeris and the conical shadow. The field is the
// caller's (the flight's dipole, or the IGRF turned into ECI).
#pragma once

#include "disturbances/torques.h"
#include "environment/calendar.h"

namespace vesperlanthorn::disturbances {

struct DisturbanceModel {
    Matrix3 inertia = Matrix3::Identity();             // kg m^2, body axes
    Vector3 residualDipole = Vector3::Zero();          // A m^2, body axes
    Surface drag;                                      // the area the flow meets
    double dragCoefficient = 2.2;
    Surface solar;                                     // the area the sunlight meets
    double reflectivity = 0.0;                         // 0 to 1
};

struct DisturbanceTorques {
    Vector3 gravityGradient;  // N m, body axes
    Vector3 magnetic;
    Vector3 drag;
    Vector3 solarPressure;
    Vector3 total() const { return ((gravityGradient + magnetic) + drag) + solarPressure; }
};

// attitude: body to ECI; position (m) and velocity (m/s): ECI; field: T,
// ECI; the instant: `seconds` after `epoch`.
DisturbanceTorques disturbanceTorques(const DisturbanceModel& model, const Quaternion& attitude,
                                      const Vector3& position, const Vector3& velocity,
                                      const Vector3& field, const environment::UtcTime& epoch,
                                      double seconds);

}  // namespace vesperlanthorn::disturbances

// The spacecraft around the block: rigid body with wheels, circular orbit,
// geomagnetic field, sensors and actuators, stepped one control period at
// a time. The block's command is held over each period.
#pragma once

#include <cstdint>

#include "plant/actuators.h"
#include "plant/geomagnetic.h"
#include "plant/orbit.h"
#include "plant/rigid_body.h"
#include "plant/sensors.h"
#include "plant/surroundings.h"

namespace vesperlanthorn::plant {

struct SpacecraftSpec {
    Matrix3 inertia = Matrix3::Identity();  // kg m², body frame
    BodyState initial;
    OrbitElements orbit;
    double earthAngle = 0.0;  // rad at t = 0
    MagnetometerSpec magnetometer;
    AttitudeSensorSpec attitudeSensor;
    MagnetorquerSpec magnetorquers;
    WheelSpec wheels;
    double period = 0.2;  // s, the control period
    int substeps = 4;     // RK4 steps per control period
};

struct SensorReadings {
    Vector3 field;         // in0, T
    Quaternion attitude;   // in1 and in3
};

// The actuator a control period drives.
enum class Drive { none, magnetorquers, wheels };

// What the actuators did over the last control period.
struct ActuatorCommands {
    Vector3 dipole = Vector3::Zero();       // A m², after clipping
    Vector3 wheelTorque = Vector3::Zero();  // N m on the body, after clipping
};

class Spacecraft {
public:
    // With `surroundings` (which must outlive the spacecraft) the orbit and
    // the field are its; without, the spec's circular orbit and dipole.
    Spacecraft(const SpacecraftSpec& spec, std::uint64_t noiseSeed,
               Surroundings* surroundings = nullptr);

    std::uint64_t step() const { return step_; }
    double time() const { return static_cast<double>(step_) * spec_.period; }
    const BodyState& state() const { return state_; }
    const Vector3& position() const { return position_; }
    const Vector3& velocity() const { return velocity_; }
    const Vector3& inertialField() const { return field_; }
    const RigidBody& body() const { return body_; }
    const SpacecraftSpec& spec() const { return spec_; }

    // The sensors at the current time; draws the same amount of noise every
    // time.
    SensorReadings sense();

    // Mode 0 drives the magnetorquers with out0, modes 1 and 2 the wheels;
    // any other mode leaves both off. Integrates one control period, with
    // the external torque (N m, body axes) held over it when there is one.
    ActuatorCommands actuate(std::uint32_t mode, const Vector3& out0,
                             const Vector3* externalTorque = nullptr);
    // A command in physical units (A m² for the magnetorquers, N m for the
    // wheels, body axes), for a law other than the block: no gain, the same
    // clipping. Integrates one control period.
    ActuatorCommands actuateDirectly(Drive drive, const Vector3& command,
                                     const Vector3* externalTorque = nullptr);

    // The surroundings could not give the orbit at the end of the last
    // period (the state is then that period's, the position the last one had).
    bool lost() const { return lost_; }

private:
    ActuatorCommands advance(Drive drive, const Vector3& command,
                             const MagnetorquerSpec& magnetorquers, const WheelSpec& wheels,
                             const Vector3* externalTorque);
    bool locate(double t, Vector3& position, Vector3& velocity, Vector3& field);

    SpacecraftSpec spec_;
    RigidBody body_;
    CircularOrbit orbit_;
    DipoleField dipole_;
    Magnetometer magnetometer_;
    AttitudeSensor attitudeSensor_;
    Surroundings* surroundings_;
    bool lost_ = false;
    std::uint64_t step_ = 0;
    BodyState state_;
    Vector3 position_, velocity_, field_;
};

}  // namespace vesperlanthorn::plant

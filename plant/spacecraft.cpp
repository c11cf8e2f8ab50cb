/*
 * Simulates a spacecraft one control period at a time. sense measures the present attitude and
 * field; actuate or actuateDirectly then turns a command into a dipole or wheel torque and
 * advances the body to the next period. Both go through advance, which also moves position,
 * velocity and field on, so the next sense sees the new instant.
 */
#include "plant/spacecraft.h"

namespace vesperlanthorn::plant {

Spacecraft::Spacecraft(const SpacecraftSpec& spec, std::uint64_t noiseSeed,
                       Surroundings* surroundings)
    : spec_(spec),
      body_(spec.inertia),
      orbit_(spec.orbit),
      dipole_(spec.earthAngle),
      magnetometer_(spec.magnetometer, noiseSeed),
      attitudeSensor_(spec.attitudeSensor, noiseSeed),
      surroundings_(surroundings),
      state_(spec.initial),
      position_(Vector3::Zero()),
      velocity_(Vector3::Zero()),
      field_(Vector3::Zero()) {
    // Fills position, velocity and field for time 0, so that sense has a field before the first
    // step.
    lost_ = !locate(0.0, position_, velocity_, field_);
}

// Given surroundings replace both the orbit and the dipole model, and just they can report
// failure.
bool Spacecraft::locate(double t, Vector3& position, Vector3& velocity, Vector3& field) {
    if (surroundings_) return surroundings_->locate(t, position, velocity, field);
    orbit_.at(t, position, velocity);
    field = dipole_.inertial(position, t);
    return true;
}

// With noise set, a reading draws from the sensor's generator, so an extra call changes the later
// readings.
SensorReadings Spacecraft::sense() {
    SensorReadings r;
    r.field = magnetometer_.read(toBody(state_.attitude, field_));
    r.attitude = attitudeSensor_.read(state_.attitude);
    return r;
}

ActuatorCommands Spacecraft::actuate(std::uint32_t mode, const Vector3& out0,
                                     const Vector3* externalTorque) {
    // Any mode above 2 ignores out0 and leaves the body to coast, apart from an external torque.
    const Drive drive = mode == 0 ? Drive::magnetorquers
                        : mode == 1 || mode == 2 ? Drive::wheels
                                                 : Drive::none;
    return advance(drive, out0, spec_.magnetorquers, spec_.wheels, externalTorque);
}

ActuatorCommands Spacecraft::actuateDirectly(Drive drive, const Vector3& command,
                                             const Vector3* externalTorque) {
    // A gain of 1 passes the command through unchanged (1 x is x, bit for bit).
    MagnetorquerSpec magnetorquers = spec_.magnetorquers;
    magnetorquers.gain = 1.0;
    WheelSpec wheels = spec_.wheels;
    wheels.gain = 1.0;
    return advance(drive, command, magnetorquers, wheels, externalTorque);
}

ActuatorCommands Spacecraft::advance(Drive drive, const Vector3& command,
                                     const MagnetorquerSpec& magnetorquers, const WheelSpec& wheels,
                                     const Vector3* externalTorque) {
    ActuatorCommands c;
    Actuation a;
    // Time is the step count times the period, not a running sum, so rounding does not accumulate.
    const double next = static_cast<double>(step_ + 1) * spec_.period;
    // Starting from the present values gives a failed locate something to fall back on; the flight
    // goes on, with lost_ left set.
    Vector3 position = position_, velocity = velocity_, field = field_;
    if (!locate(next, position, velocity, field)) lost_ = true;
    if (externalTorque) {
        a.disturbed = true;
        a.externalTorque = *externalTorque;
    }
    if (drive == Drive::magnetorquers) {
        c.dipole = magnetorquerDipole(magnetorquers, command);
        a.dipole = c.dipole;
        a.magnetic = true;
        a.fieldStart = field_;
        a.fieldEnd = field;
    } else if (drive == Drive::wheels) {
        // Uses the wheel momentum at the start of the period, so it must come before state_ is
        // replaced.
        c.wheelTorque = wheelTorque(wheels, command, state_.wheelMomentum, spec_.period);
        a.wheelTorque = c.wheelTorque;
    }
    state_ = body_.advance(state_, a, spec_.period, spec_.substeps);
    ++step_;
    position_ = position;
    velocity_ = velocity;
    field_ = field;
    return c;
}

}  // namespace vesperlanthorn::plant

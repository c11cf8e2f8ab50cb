// Rigid-body attitude dynamics with reaction wheels: Euler's equations with
// the full inertia tensor and the gyroscopic term, quaternion kinematics,
// and a fixed-step fourth-order Runge-Kutta integrator.
//
//   J dω/dt = τ_w + m × B_B + τ_d - ω × (J ω + h),   dh/dt = -τ_w,
//   dq/dt   = ½ q ⊗ (0, ω),
//
// ω the body rate and h the wheels' momentum (body frame), τ_w the wheels'
// torque on the body, m the magnetorquer dipole, B_B the field in body
// components and τ_d the external (disturbance) torque.
#pragma once

#include "plant/algebra.h"

namespace vesperlanthorn::plant {

struct BodyState {
    Quaternion attitude{1.0, 0.0, 0.0, 0.0};  // body to inertial, unit length
    Vector3 rate = Vector3::Zero();           // rad/s, body frame
    Vector3 wheelMomentum = Vector3::Zero();  // N m s, body frame
};

// What acts on the body over one control period: a constant wheel torque
// and a constant dipole (zero-order hold of the commands) in a field that
// moves linearly from fieldStart to fieldEnd (inertial components, T).
struct Actuation {
    Vector3 wheelTorque = Vector3::Zero();  // N m
    Vector3 dipole = Vector3::Zero();       // A m²
    bool magnetic = false;                  // the dipole is on
    Vector3 fieldStart = Vector3::Zero();
    Vector3 fieldEnd = Vector3::Zero();
    // Held over the period like the commands; off, nothing is added, so a
    // flight without disturbances keeps every bit (even a zero's sign).
    bool disturbed = false;
    Vector3 externalTorque = Vector3::Zero();  // N m, body axes
};

class RigidBody {
public:
    // The inertia must be symmetric and positive definite (the mission
    // reader checks it).
    explicit RigidBody(const Matrix3& inertia);

    const Matrix3& inertia() const { return inertia_; }

    // One control period of `period` seconds in `substeps` equal RK4 steps;
    // the attitude is brought back to unit length after each.
    BodyState advance(const BodyState& start, const Actuation& actuation, double period,
                      int substeps) const;

    // Angular momentum of body and wheels in inertial components, and the
    // body's rotational kinetic energy.
    Vector3 inertialMomentum(const BodyState& s) const;
    double kineticEnergy(const BodyState& s) const;

private:
    void derivative(const double* y, const Actuation& a, double fraction, double* dy) const;

    Matrix3 inertia_;
    Matrix3 inverse_;
};

}  // namespace vesperlanthorn::plant

/*
 * Moves a rigid body with momentum wheels through one control period by classical fourth-order
 * Runge-Kutta. advance packs the state into ten doubles, evaluates derivative four times a
 * substep, and unpacks the result. Wheel, dipole and external inputs are held constant over the
 * period, while the magnetic field runs linearly from its start to its end value. The object holds
 * just the inertia and its inverse, so a step depends on its arguments alone.
 */
#include "plant/rigid_body.h"

#include <Eigen/LU>

namespace vesperlanthorn::plant {
namespace {

// The state as ten doubles (attitude, rate, wheel momentum), so that the
// stages stay in plain arrays the compiler can keep in registers.
constexpr int stateSize = 10;
using State = double[stateSize];

// The layout is shared with derivative and with the unpacking in advance: 0 to 3 attitude, scalar
// first, 4 to 6 rate, 7 to 9 wheel momentum.
void load(const BodyState& s, State y) {
    for (int k = 0; k < 4; ++k) y[k] = s.attitude[k];
    for (int k = 0; k < 3; ++k) y[4 + k] = s.rate[k];
    for (int k = 0; k < 3; ++k) y[7 + k] = s.wheelMomentum[k];
}

}  // namespace

// The inertia must be invertible: Eigen's inverse() does not report a singular matrix.
RigidBody::RigidBody(const Matrix3& inertia) : inertia_(inertia), inverse_(inertia.inverse()) {}

// dy/dt at y; `fraction`: where in the control period, 0 to 1, for the field.
[[gnu::always_inline]] inline void RigidBody::derivative(const double* y, const Actuation& a,
                                                          double fraction, double* dy) const {
    const double q0 = y[0], q1 = y[1], q2 = y[2], q3 = y[3];
    const double w0 = y[4], w1 = y[5], w2 = y[6];
    double t0 = a.wheelTorque[0], t1 = a.wheelTorque[1], t2 = a.wheelTorque[2];
    if (a.magnetic) {
        const Vector3 field = a.fieldStart + fraction * (a.fieldEnd - a.fieldStart);
        // The field is turned with the attitude of this stage, so the magnetic torque follows the
        // body as it rotates within the period.
        const Vector3 b = toBody(Quaternion(q0, q1, q2, q3), field);
        const Vector3& m = a.dipole;
        t0 += m[1] * b[2] - m[2] * b[1];
        t1 += m[2] * b[0] - m[0] * b[2];
        t2 += m[0] * b[1] - m[1] * b[0];
    }
    if (a.disturbed) {
        t0 += a.externalTorque[0];
        t1 += a.externalTorque[1];
        t2 += a.externalTorque[2];
    }
    // H = J ω + h, then J⁻¹ (τ - ω × H).
    const Matrix3& J = inertia_;
    // Wheel momentum is part of H, so spinning wheels also stiffen the body through ω × H.
    const double h0 = ((J(0, 0) * w0 + J(0, 1) * w1) + J(0, 2) * w2) + y[7];
    const double h1 = ((J(1, 0) * w0 + J(1, 1) * w1) + J(1, 2) * w2) + y[8];
    const double h2 = ((J(2, 0) * w0 + J(2, 1) * w1) + J(2, 2) * w2) + y[9];
    const double n0 = t0 - (w1 * h2 - w2 * h1);
    const double n1 = t1 - (w2 * h0 - w0 * h2);
    const double n2 = t2 - (w0 * h1 - w1 * h0);
    const Matrix3& I = inverse_;
    dy[4] = (I(0, 0) * n0 + I(0, 1) * n1) + I(0, 2) * n2;
    dy[5] = (I(1, 0) * n0 + I(1, 1) * n1) + I(1, 2) * n2;
    dy[6] = (I(2, 0) * n0 + I(2, 1) * n1) + I(2, 2) * n2;
    // ½ q ⊗ (0, ω), the terms with the zero scalar left out.
    const double v0 = 0.5 * w0, v1 = 0.5 * w1, v2 = 0.5 * w2;
    dy[0] = -((q1 * v0 + q2 * v1) + q3 * v2);
    dy[1] = (q0 * v0 + q2 * v2) - q3 * v1;
    dy[2] = (q0 * v1 + q3 * v0) - q1 * v2;
    dy[3] = (q0 * v2 + q1 * v1) - q2 * v0;
    // The wheels lose what the body gains from them. This takes a.wheelTorque, not t0 to t2, which
    // by now may include magnetic and external torque.
    dy[7] = -a.wheelTorque[0];
    dy[8] = -a.wheelTorque[1];
    dy[9] = -a.wheelTorque[2];
}

BodyState RigidBody::advance(const BodyState& start, const Actuation& a, double period,
                             int substeps) const {
    const double h = period / substeps;
    State y, stage, k1, k2, k3, k4;
    load(start, y);
    for (int i = 0; i < substeps; ++i) {
        // Fractions come from the index, so no rounding builds up: with 4 substeps, i = 1 gives
        // 0.25, 0.375 and 0.5.
        const double t0 = static_cast<double>(i) / substeps;
        const double tMid = (i + 0.5) / substeps;
        const double t1 = static_cast<double>(i + 1) / substeps;
        derivative(y, a, t0, k1);
        for (int k = 0; k < stateSize; ++k) stage[k] = y[k] + (0.5 * h) * k1[k];
        derivative(stage, a, tMid, k2);
        for (int k = 0; k < stateSize; ++k) stage[k] = y[k] + (0.5 * h) * k2[k];
        derivative(stage, a, tMid, k3);
        for (int k = 0; k < stateSize; ++k) stage[k] = y[k] + h * k3[k];
        derivative(stage, a, t1, k4);
        const double w = h / 6.0;
        for (int k = 0; k < stateSize; ++k) {
            y[k] += w * (((k1[k] + 2.0 * k2[k]) + 2.0 * k3[k]) + k4[k]);
        }
        // Back to unit length.
        const double scale = 1.0 / std::sqrt(((y[0] * y[0] + y[1] * y[1]) + y[2] * y[2]) + y[3] * y[3]);
        for (int k = 0; k < 4; ++k) y[k] *= scale;
    }
    BodyState s;
    s.attitude = {y[0], y[1], y[2], y[3]};
    s.rate = {y[4], y[5], y[6]};
    s.wheelMomentum = {y[7], y[8], y[9]};
    return s;
}

Vector3 RigidBody::inertialMomentum(const BodyState& s) const {
    return toInertial(s.attitude, times(inertia_, s.rate) + s.wheelMomentum);
}

// Leaves out the wheels' momentum, so it stays constant in torque-free flight but not while wheel
// torque acts.
double RigidBody::kineticEnergy(const BodyState& s) const {
    return 0.5 * dot(s.rate, times(inertia_, s.rate));
}

}  // namespace vesperlanthorn::plant

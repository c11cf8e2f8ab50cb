#include "plant/rigid_body.h"

#include <Eigen/LU>

namespace vesperlanthorn::plant {

RigidBody::RigidBody(const Matrix3& inertia) : inertia_(inertia), inverse_(inertia.inverse()) {}

RigidBody::Rates RigidBody::derivative(const BodyState& s, const Actuation& a,
                                       double fraction) const {
    Vector3 torque = a.wheelTorque;
    if (a.magnetic) {
        const Vector3 field = a.fieldStart + fraction * (a.fieldEnd - a.fieldStart);
        torque += cross(a.dipole, toBody(s.attitude, field));
    }
    const Vector3 momentum = times(inertia_, s.rate) + s.wheelMomentum;
    Rates d;
    d.rate = times(inverse_, torque - cross(s.rate, momentum));
    d.attitude = 0.5 * multiply(s.attitude, Quaternion(0.0, s.rate[0], s.rate[1], s.rate[2]));
    d.wheelMomentum = -a.wheelTorque;
    return d;
}

BodyState RigidBody::advance(const BodyState& start, const Actuation& a, double period,
                             int substeps) const {
    const double h = period / substeps;
    BodyState s = start;
    const auto along = [](const BodyState& y, const Rates& k, double step) {
        BodyState out;
        out.attitude = y.attitude + step * k.attitude;
        out.rate = y.rate + step * k.rate;
        out.wheelMomentum = y.wheelMomentum + step * k.wheelMomentum;
        return out;
    };
    for (int i = 0; i < substeps; ++i) {
        const double t0 = static_cast<double>(i) / substeps;
        const double tMid = (i + 0.5) / substeps;
        const double t1 = static_cast<double>(i + 1) / substeps;
        const Rates k1 = derivative(s, a, t0);
        const Rates k2 = derivative(along(s, k1, 0.5 * h), a, tMid);
        const Rates k3 = derivative(along(s, k2, 0.5 * h), a, tMid);
        const Rates k4 = derivative(along(s, k3, h), a, t1);
        const double w = h / 6.0;
        s.attitude += w * (((k1.attitude + 2.0 * k2.attitude) + 2.0 * k3.attitude) + k4.attitude);
        s.rate += w * (((k1.rate + 2.0 * k2.rate) + 2.0 * k3.rate) + k4.rate);
        s.wheelMomentum += w * (((k1.wheelMomentum + 2.0 * k2.wheelMomentum) +
                                 2.0 * k3.wheelMomentum) + k4.wheelMomentum);
        s.attitude = normalised(s.attitude);
    }
    return s;
}

Vector3 RigidBody::inertialMomentum(const BodyState& s) const {
    return toInertial(s.attitude, times(inertia_, s.rate) + s.wheelMomentum);
}

double RigidBody::kineticEnergy(const BodyState& s) const {
    return 0.5 * dot(s.rate, times(inertia_, s.rate));
}

}  // namespace vesperlanthorn::plant

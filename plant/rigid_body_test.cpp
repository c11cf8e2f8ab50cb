// The integrator against what is known of a free rigid body: the closed-form
// motion of an axisymmetric body, and the conserved angular momentum and
// energy of an asymmetric one, with RK4's order of convergence.
#include "plant/rigid_body.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesperlanthorn::plant {
namespace {

Matrix3 asymmetricInertia() {
    Matrix3 j;
    j << 2.4, 0.05, -0.03,
         0.05, 2.8, 0.02,
         -0.03, 0.02, 3.1;
    return j;
}

TEST(RigidBody, AxisymmetricBodyPrecessesAsTheClosedFormSays) {
    // J = diag(I, I, I3): the body rate turns about the body z axis at
    // λ = (I3 - I) ωz / I, and the attitude is a turn about the fixed
    // inertial momentum at |H| / I after the initial attitude, followed by
    // a turn about body z at -λ: q(t) = a(t) ⊗ q0 ⊗ b(t).
    const double I = 2.0, I3 = 3.5;
    const RigidBody body(Eigen::Vector3d(I, I, I3).asDiagonal());
    BodyState s;
    s.attitude = normalised(Quaternion(0.8, 0.2, -0.4, 0.4));
    s.rate = {0.1, -0.05, 0.3};
    const BodyState start = s;
    const Vector3 H = body.inertialMomentum(start);
    const double lambda = (I3 - I) * start.rate[2] / I;
    const double period = 0.2;
    const int steps = 10000;  // 2000 s, about 100 turns of the body
    double worstRate = 0.0, worstAngle = 0.0;
    for (int k = 1; k <= steps; ++k) {
        s = body.advance(s, Actuation{}, period, 4);
        const double t = k * period;
        const double c = std::cos(lambda * t), sn = std::sin(lambda * t);
        const Vector3 rate(start.rate[0] * c - start.rate[1] * sn,
                           start.rate[0] * sn + start.rate[1] * c, start.rate[2]);
        const Quaternion expected =
            multiply(multiply(fromRotationVector((norm(H) / I * t) * unit(H)), start.attitude),
                     fromRotationVector(Vector3(0.0, 0.0, -lambda * t)));
        worstRate = std::max(worstRate, norm(s.rate - rate));
        worstAngle = std::max(worstAngle, rotationAngle(multiply(conjugate(expected), s.attitude)));
    }
    // RK4 with 0.05 s steps: errors of a few 1e-9 rad/s and 1e-8 rad after
    // 2000 s; a wrong convention would be off by the precession itself.
    EXPECT_LT(worstRate, 2e-8);
    EXPECT_LT(worstAngle, 1.5e-7);
    EXPECT_GT(norm(s.rate - start.rate), 0.05);  // it did precess
}

struct ConservationErrors {
    double momentum;  // the largest |H(t) - H(0)| / |H(0)|
    double energy;    // the largest |E(t) - E(0)| / E(0)
};

ConservationErrors freeFlight(int substeps) {
    const RigidBody body(asymmetricInertia());
    BodyState s;
    s.attitude = normalised(Quaternion(0.3, -0.5, 0.7, 0.4));
    s.rate = {0.15, -0.25, 0.2};
    const Vector3 h0 = body.inertialMomentum(s);
    const double e0 = body.kineticEnergy(s);
    ConservationErrors worst{0.0, 0.0};
    // 3 orbits of a low orbit (about 17 000 s) in control periods of 1 s.
    for (int k = 0; k < 17000; ++k) {
        s = body.advance(s, Actuation{}, 1.0, substeps);
        worst.momentum = std::max(worst.momentum, norm(body.inertialMomentum(s) - h0) / norm(h0));
        worst.energy = std::max(worst.energy, std::fabs(body.kineticEnergy(s) - e0) / e0);
    }
    return worst;
}

TEST(RigidBody, AsymmetricBodyConservesMomentumAndEnergyAtFourthOrder) {
    const ConservationErrors coarse = freeFlight(2);
    const ConservationErrors fine = freeFlight(4);
    const ConservationErrors finer = freeFlight(8);
    EXPECT_LT(fine.momentum, 1e-7);
    EXPECT_LT(fine.energy, 1e-8);
    // Halving the substep: the momentum error falls by about 2^4.
    for (const auto& [a, b] : {std::pair{coarse, fine}, std::pair{fine, finer}}) {
        EXPECT_GT(a.momentum / b.momentum, 13.0);
        EXPECT_LT(a.momentum / b.momentum, 19.0);
        // The energy error of RK4 falls faster on this problem, about 2^5.
        EXPECT_GT(a.energy / b.energy, 28.0);
        EXPECT_LT(a.energy / b.energy, 40.0);
    }
}

// An external torque about a principal axis spins a body at rest up as
// τ t / J (RK4 is exact for a constant rate of change), the other axes
// untouched; and the momentum it adds is τ t in inertial components.
TEST(RigidBody, AnExternalTorqueIsAddedToTheBodysOwn) {
    const RigidBody body(Eigen::Vector3d(2.0, 3.0, 4.0).asDiagonal());
    Actuation a;
    a.disturbed = true;
    a.externalTorque = {0.0, 0.0, 1e-3};
    BodyState s;
    for (int k = 0; k < 50; ++k) s = body.advance(s, a, 0.2, 4);
    EXPECT_NEAR(s.rate[2], 1e-3 * 10.0 / 4.0, 1e-15);
    EXPECT_EQ(s.rate[0], 0.0);
    EXPECT_EQ(s.rate[1], 0.0);
    EXPECT_NEAR(body.inertialMomentum(s)[2], 1e-2, 1e-15);
    // Off, it adds nothing: the same flight as without it.
    const BodyState spun = s;
    a.disturbed = false;
    const BodyState free = body.advance(spun, Actuation{}, 0.2, 4), off = body.advance(spun, a, 0.2, 4);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(free.rate[k], off.rate[k]);
}

}  // namespace
}  // namespace vesperlanthorn::plant

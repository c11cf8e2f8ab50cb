// The plant's conventions against the block's own laws, through the block's
// step: each known rotation gives the command whose torque turns it back.
// Mode 1 and mode 2 targets are in inertial components, the attitude
// rotates body components into inertial ones, and out0 drives the wheels
// with a positive gain and the magnetorquers with a positive gain.
#include <gtest/gtest.h>

#include <cmath>

#include "core/snapshot.h"
#include "simulation/stepping.h"
#include "plant/guidance.h"

namespace vesperlanthorn::flight {
namespace {

using plant::Quaternion;
using plant::Vector3;

simulation::StepOutputs stepOnce(const Quaternion& q, const Vector3& in2, const Vector3& in4,
                           const Vector3& in5, double mode) {
    simulation::StepPorts p;
    for (int k = 0; k < 4; ++k) p.port(1)[k] = p.port(3)[k] = q[k];
    for (int k = 0; k < 3; ++k) {
        p.port(0)[k] = 1e-5 * (k + 1);
        p.port(2)[k] = in2[k];
        p.port(4)[k] = in4[k];
        p.port(5)[k] = in5[k];
    }
    *p.port(6) = mode;
    simulation::StepOutputs out{};
    simulation::stepDirect(p, out);
    return out;
}

// A small turn of the body about each body axis away from the attitude the
// law aims for. Angles come out as minus the turn (mode 1 counts a turn
// about body y twice: its two rotations both see it), and the command has
// the angles' signs, so a torque k_w · out0 with k_w > 0 turns it back.
void expectRestoring(double mode, const Quaternion& aim, const Vector3& in2, const Vector3& in4,
                     const Vector3& in5) {
    const double turn = 1e-3;
    for (int axis = 0; axis < 3; ++axis) {
        for (double sign : {1.0, -1.0}) {
            restoreFreshLoad();
            Vector3 delta = Vector3::Zero();
            delta[axis] = sign * turn;
            const Quaternion q = plant::multiply(aim, plant::fromRotationVector(delta));
            const simulation::StepOutputs out = stepOnce(q, in2, in4, in5, mode);
            const double gain = mode == 1.0 && axis == 1 ? 2.0 : 1.0;
            for (int k = 0; k < 3; ++k) {
                const double angle = out[6 + static_cast<std::size_t>(k)];
                EXPECT_NEAR(angle, k == axis ? -gain * delta[axis] : 0.0, 2e-6)
                    << "mode " << mode << ", turn about body axis " << axis << ", angle " << k;
            }
            const double command = out[static_cast<std::size_t>(axis)];
            EXPECT_LT(command * delta[axis], 0.0) << "mode " << mode << ", axis " << axis;
        }
    }
    // On the aim itself the angles vanish.
    restoreFreshLoad();
    const simulation::StepOutputs out = stepOnce(aim, in2, in4, in5, mode);
    for (int k = 6; k < 9; ++k) EXPECT_NEAR(out[static_cast<std::size_t>(k)], 0.0, 1e-12);
}

TEST(Conventions, ModeTwoAimsTheBodyAtTheFrameOfIn4AndIn5) {
    // LVLH from a position and velocity: z to nadir, y against the orbit normal.
    const Vector3 r(4.1e6, -3.2e6, 4.4e6), v(-4.9e3, 1.3e3, 4.7e3);
    const Vector3 in4 = plant::unit(v), in5 = plant::unit(r);
    const Quaternion aim = plant::mode2Attitude(in4, in5);
    EXPECT_LT(plant::norm(plant::toInertial(aim, Vector3::UnitZ()) + plant::unit(r)), 1e-15);
    expectRestoring(2.0, aim, Vector3(0.3, -0.8, 0.52), in4, in5);
}

TEST(Conventions, ModeOneTurnsBodyMinusZOntoIn2WithBodyXTowardsInertialZ) {
    const Vector3 in2 = plant::unit(Vector3(0.3, -0.8, 0.52));
    const Quaternion aim = plant::mode1Attitude(in2);
    expectRestoring(1.0, aim, in2, Vector3(0.6, 0.0, 0.8), Vector3(0.0, 1.0, 0.0));
    // The block maps in2 with the attitude matrix the plant uses: aimed,
    // in2 lies along body -z.
    EXPECT_LT(plant::norm(plant::toBody(aim, in2) + Vector3::UnitZ()), 1e-15);
}

TEST(Conventions, ModeZeroDipoleTorqueOpposesTheSpin) {
    // The body spins about an axis at an angle to a fixed field; two mode-0
    // steps one control period apart. m = k_m out0 (k_m > 0) gives m × B
    // against the spin's part at right angles to B: -1024 T |B| k_m ω⊥.
    const double period = 0.2, km = 2.0;
    const Vector3 field(1e-5, -2e-5, 2.5e-5);  // inertial, T
    const Vector3 rate(0.02, -0.05, 0.03);      // body, rad/s
    const Quaternion q0 = plant::normalised(Quaternion(0.7, -0.1, 0.3, 0.6));
    const Quaternion q1 = plant::multiply(q0, plant::fromRotationVector(period * rate));
    restoreFreshLoad();
    simulation::StepPorts p;
    const Vector3 b0 = plant::toBody(q0, field), b1 = plant::toBody(q1, field);
    simulation::StepOutputs out{};
    for (int k = 0; k < 3; ++k) p.port(0)[k] = b0[k];
    simulation::stepDirect(p, out);
    for (int k = 0; k < 3; ++k) p.port(0)[k] = b1[k];
    simulation::stepDirect(p, out);
    const Vector3 m = km * Vector3(out[0], out[1], out[2]);
    const Vector3 torque = plant::cross(m, b1);
    const Vector3 along = plant::unit(b1);
    const Vector3 perpendicular = rate - plant::dot(rate, along) * along;
    EXPECT_LT(plant::dot(torque, rate), 0.0);
    const Vector3 expected = -1024.0 * period * plant::norm(b1) * km * perpendicular;
    EXPECT_LT(plant::norm(torque - expected), 0.02 * plant::norm(expected));
}

}  // namespace
}  // namespace vesperlanthorn::flight

// The built-in laws' default gains around the default spacecraft's rigid
// body (plant/), against the linear analysis of docs/laws.md: the signs, the
// proportional gain's stiffness, the integral's removal of a constant
// disturbance, a large slew past the integral's window, and B-dot's decay
// of the rate across the field with time constant J / gain. Both forms fly
// alike (fault-free they are the same law bit for bit).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kit/law.h"
#include "plant/algebra.h"
#include "plant/rigid_body.h"

namespace vesperlanthorn::kit {
namespace {

using plant::Quaternion;
using plant::Vector3;

constexpr double period = 0.2;

plant::Matrix3 defaultInertia() {
    plant::Matrix3 j;
    j << 2.4, 0.05, -0.03, 0.05, 2.8, 0.02, -0.03, 0.02, 3.1;
    return j;
}

std::unique_ptr<Law> make(std::string_view name, Form form) {
    for (const BuiltinLaw& b : builtinLaws()) {
        if (b.name == name) return b.make(form);
    }
    return nullptr;
}

struct Pointing {
    double angle;      // rad, from the target (identity) at the end
    double largest;    // the largest torque command seen, N m
};

// The wheels' law from a turn `start` off the target, with a constant
// disturbance torque on the body, for `seconds`.
Pointing point(Form form, const Vector3& start, const Vector3& disturbance, double seconds, double ki) {
    const plant::RigidBody body(defaultInertia());
    const auto law = make("quaternion_pd", form);
    std::string error;
    EXPECT_TRUE(law->setParameter("ki_Nm_per_rad_s", ki, error)) << error;
    plant::BodyState s;
    s.attitude = plant::fromRotationVector(start);
    double largest = 0.0;
    for (int k = 0; k < static_cast<int>(seconds / period); ++k) {
        LawInputs in;
        for (int i = 0; i < 3; ++i) in.rate_radps[i] = s.rate[i];
        for (int i = 0; i < 4; ++i) in.q_BN[i] = s.attitude[i];
        in.period_s = period;
        in.mode = 2;
        LawOutputs out;
        law->step(in, out);
        EXPECT_EQ(Actuator::wheels, out.actuator);
        plant::Actuation a;
        for (int i = 0; i < 3; ++i) {
            a.wheelTorque[i] = out.command[i] + disturbance[i];  // a disturbance acts like a torque
            largest = std::max(largest, std::fabs(out.command[i]));
        }
        s = body.advance(s, a, period, 4);
    }
    return {plant::rotationAngle(s.attitude), largest};
}

TEST(KitClosedLoop, QuaternionPdSettlesASmallTurn) {
    for (Form form : {Form::single, Form::triple}) {
        // Pair about 0.1 rad/s with damping 0.74 to 0.86, the integral's pole
        // at 83 s: 900 s is eleven of its time constants (at 600 s the error
        // is still 1e-5 rad).
        const Pointing p = point(form, Vector3(0.03, -0.02, 0.04), Vector3::Zero(), 900.0, 3e-4);
        EXPECT_LT(p.angle, 1e-5) << static_cast<int>(form);
        EXPECT_LT(p.largest, 0.01);  // a 3° turn never asks for the limit
    }
}

TEST(KitClosedLoop, QuaternionPdIntegralRemovesAConstantDisturbance) {
    const Vector3 disturbance(2e-5, 0.0, 0.0);
    // Without the integral the body settles where kp θ holds the
    // disturbance: θ = 2e-5 / 0.03 rad (the
    // inertia plays no part at rest; 2 sin(θ/2) for θ, a part in 1e8).
    const Pointing stiff = point(Form::triple, Vector3(0.01, 0.0, 0.0), disturbance, 600.0, 0.0);
    EXPECT_NEAR(2e-5 / 0.03, stiff.angle, 1e-6 * 2e-5 / 0.03);
    // With it, the error goes.
    const Pointing held = point(Form::triple, Vector3(0.01, 0.0, 0.0), disturbance, 1500.0, 3e-4);
    EXPECT_LT(held.angle, 1e-7);
}

TEST(KitClosedLoop, QuaternionPdSlewsALargeTurnAtTheLimit) {
    // 100°: the torque sits at the wheels' limit and the integral stays out
    // until the last 6°, so the turn ends without winding up.
    const Pointing p = point(Form::triple, Vector3(0.0, 1.2, -1.2), Vector3::Zero(), 900.0, 3e-4);
    EXPECT_LT(p.angle, 1e-4);
    EXPECT_NEAR(0.01, p.largest, 1e-15);
}

TEST(KitClosedLoop, BdotDampsTheRateAcrossTheFieldWithTimeConstantJOverGain) {
    // A spin about the body's major axis, across a fixed field: the rate
    // falls as exp(-t gain / J). The major principal moment is 3.1023 kg m².
    const plant::RigidBody body(defaultInertia());
    for (Form form : {Form::single, Form::triple}) {
        const auto law = make("bdot", form);
        plant::BodyState s;
        s.rate = Vector3(0.0, 0.0, 0.01);
        const Vector3 field(3e-5, 0.0, 0.0);
        double largest = 0.0;
        for (int k = 0; k < 1500; ++k) {  // 300 s
            const Vector3 b = plant::toBody(s.attitude, field);
            LawInputs in;
            for (int i = 0; i < 3; ++i) in.field_T[i] = b[i];
            in.period_s = period;
            LawOutputs out;
            law->step(in, out);
            EXPECT_EQ(Actuator::magnetorquers, out.actuator);
            plant::Actuation a;
            a.magnetic = true;
            a.fieldStart = a.fieldEnd = field;
            for (int i = 0; i < 3; ++i) {
                a.dipole[i] = out.command[i];
                largest = std::max(largest, std::fabs(out.command[i]));
            }
            s = body.advance(s, a, period, 4);
        }
        const double expected = 0.01 * std::exp(-300.0 * 0.0105 / 3.1023);
        EXPECT_NEAR(expected, s.rate.norm(), 0.01 * expected) << static_cast<int>(form);
        EXPECT_LT(largest, 10.0);  // within the dipole's limit all along
        EXPECT_GT(largest, 3.0);   // 0.0105 x 0.01 / 3e-5 = 3.5 A m² at the start
    }
}

}  // namespace
}  // namespace vesperlanthorn::kit

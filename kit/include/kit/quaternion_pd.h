// Quaternion feedback with rate damping and an integral term, wheel torque
// out: torque = -(kp theta + ki integral(theta) + kd rate), theta the
// rotation from the target attitude to the estimate (twice the error
// quaternion's vector part, the short way round). An axis integrates only
// while its angle is within the window, and its integral is held within a
// limit, so a large slew does not wind it up; the torque keeps its
// direction when it is scaled down to the wheels' limit.
#pragma once

#include <string_view>

#include "kit/copies.h"
#include "kit/element.h"
#include "kit/law.h"

namespace vesperlanthorn::kit {

template <class P>
struct QuaternionPd {
    static constexpr std::string_view name = "quaternion_pd";
    static constexpr std::string_view summary =
        "quaternion feedback PD with an integral term, reaction wheels";

    Vector<P> rate;            // input: the gyro, rad/s, B against N in B
    Quaternion<P> attitude;    // input: q_BN, the estimate
    Quaternion<P> target;      // input: the attitude aimed for
    Scalar<P> period;          // input: the control period, s
    Vector<P> integral;        // state: the integral of theta, rad s
    Scalar<P> kp;              // parameter: N m/rad
    Scalar<P> kd;              // parameter: N m s/rad
    Scalar<P> ki;              // parameter: N m/(rad s)
    Scalar<P> window;          // parameter: rad, |theta| below which an axis integrates
    Scalar<P> integralLimit;   // parameter: rad s, per axis
    Scalar<P> maxTorque;       // parameter: N m, per axis
    Vector<P> torque;          // output: the command, B, N m

    QuaternionPd() {
        kp.fill(0.03);
        kd.fill(0.45);
        ki.fill(3e-4);
        window.fill(0.1);
        integralLimit.fill(10.0);
        maxTorque.fill(0.01);
    }

    template <class V>
    void visit(V&& v) {
        v(rate, "rate_radps", Role::input);
        v(attitude, "q_BN", Role::input);
        v(target, "q_target_BN", Role::input);
        v(period, "period_s", Role::input);
        v(integral, "integral_rad_s", Role::state);
        v(kp, "kp_Nm_per_rad", Role::parameter);
        v(kd, "kd_Nms_per_rad", Role::parameter);
        v(ki, "ki_Nm_per_rad_s", Role::parameter);
        v(window, "integral_window_rad", Role::parameter);
        v(integralLimit, "integral_limit_rad_s", Role::parameter);
        v(maxTorque, "max_torque_Nm", Role::parameter);
        v(torque, "torque_Nm", Role::output);
    }

    static std::string_view refuse(std::string_view, double value) {
        return value < 0.0 ? "must not be negative" : "";
    }

    void reset() {
        integral = {};
        torque = {};
    }

    void read(const LawInputs& in) {
        rate.fill(in.rate_radps);
        attitude.fill(in.q_BN);
        target.fill(in.q_target_BN);
        period.fill(in.period_s);
    }

    void run() {
        const Copies<P> t0 = target[0], t1 = target[1], t2 = target[2], t3 = target[3];
        const Copies<P> q0 = attitude[0], q1 = attitude[1], q2 = attitude[2], q3 = attitude[3];
        // The error quaternion conj(target) ⊗ attitude, copy by copy; vote
        // point: each of its components.
        const Voted<P> e[4] = {
            meet(((t0 * q0 + t1 * q1) + t2 * q2) + t3 * q3),
            meet(((t0 * q1 - q0 * t1) - t2 * q3) + t3 * q2),
            meet(((t0 * q2 - q0 * t2) - t3 * q1) + t1 * q3),
            meet(((t0 * q3 - q0 * t3) - t1 * q2) + t2 * q1),
        };
        // The short way round: q and -q are the same attitude.
        const Voted<P> twice = select(e[0] < 0.0, -2.0, 2.0);
        const Voted<P> dt = meet(period.value());
        const Voted<P> gp = meet(kp.value());
        const Voted<P> gd = meet(kd.value());
        const Voted<P> gi = meet(ki.value());
        const Voted<P> near = meet(window.value());
        const Voted<P> limit = meet(integralLimit.value());
        Voted<P> u[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const Voted<P> theta = twice * e[k + 1];
            // Vote point: the integral as kept, so a wrong copy of it is
            // outvoted and overwritten in the same step.
            const Voted<P> held = meet(integral[k]);
            const Voted<P> sum = select(abs(theta) < near, clamp(held + theta * dt, limit), held);
            integral.set(k, sum);
            u[k] = -((gp * theta + gi * sum) + gd * meet(rate[k]));
        }
        // Scaled down as a whole, so the torque keeps its direction.
        const Voted<P> largest = max(max(abs(u[0]), abs(u[1])), abs(u[2]));
        const Voted<P> most = meet(maxTorque.value());
        const Voted<P> scale = select(largest > most, most / largest, 1.0);
        for (std::size_t k = 0; k < 3; ++k) torque.set(k, u[k] * scale);
    }

    void write(LawOutputs& out) const {
        out.actuator = Actuator::wheels;
        for (std::size_t k = 0; k < 3; ++k) out.command[k] = torque.voted(k);
    }
};

}  // namespace vesperlanthorn::kit

// The worked example of docs/laws.md, compiled and put through the same
// property tests as the built-in laws: wheel torque against the rate.
#pragma once

#include <string_view>

#include "kit/copies.h"
#include "kit/element.h"
#include "kit/law.h"

namespace vesperlanthorn::kit::testing {

template <class P>
struct RateDamper {
    static constexpr std::string_view name = "rate_damper";
    static constexpr std::string_view summary = "wheel torque against the rate";

    Vector<P> rate;       // input: the gyro, rad/s
    Vector<P> filtered;   // state: the rate, smoothed, rad/s
    Scalar<P> kd;         // parameter: N m s/rad
    Scalar<P> smoothing;  // parameter: the new rate's weight, 0 to 1
    Scalar<P> maxTorque;  // parameter: N m, per axis
    Vector<P> torque;     // output: N m

    RateDamper() {
        kd.fill(0.3);
        smoothing.fill(0.5);
        maxTorque.fill(0.01);
    }

    template <class V>
    void visit(V&& v) {
        v(rate, "rate_radps", Role::input);
        v(filtered, "filtered_radps", Role::state);
        v(kd, "kd_Nms_per_rad", Role::parameter);
        v(smoothing, "smoothing", Role::parameter);
        v(maxTorque, "max_torque_Nm", Role::parameter);
        v(torque, "torque_Nm", Role::output);
    }

    static std::string_view refuse(std::string_view key, double value) {
        if (value < 0.0) return "must not be negative";
        if (key == "smoothing" && value > 1.0) return "must be at most 1";
        return "";
    }

    void reset() {
        filtered = {};
        torque = {};
    }

    void read(const LawInputs& in) { rate.fill(in.rate_radps); }

    void run() {
        const Copies<P> a = meet(smoothing.value());
        for (std::size_t k = 0; k < 3; ++k) {
            // Vote point: the state as kept, so a wrong copy lives one step.
            const Copies<P> f = meet(filtered[k]) + a * (rate[k] - meet(filtered[k]));
            filtered.set(k, f);
            // Each copy goes on alone from here to the output's vote.
            torque.set(k, clamp(-(kd.value() * f), maxTorque.value()));
        }
    }

    void write(LawOutputs& out) const {
        out.actuator = Actuator::wheels;
        for (std::size_t k = 0; k < 3; ++k) out.command[k] = torque.voted(k);
    }
};

}  // namespace vesperlanthorn::kit::testing

// B-dot detumble: a dipole against the turning of the field's direction,
// scaled by the inverse of the field's magnitude, so that the torque
// m x B = -gain * (the rate across the field) does not depend on how strong
// the field is. The dipole keeps its direction when it is scaled down to
// the magnetorquers' limit.
#pragma once

#include <string_view>

#include "kit/copies.h"
#include "kit/element.h"
#include "kit/law.h"

namespace vesperlanthorn::kit {

template <class P>
struct Bdot {
    static constexpr std::string_view name = "bdot";
    static constexpr std::string_view summary =
        "B-dot detumble: dipole against the turning of the field, magnetorquers";

    Vector<P> field;          // input: the magnetometer, B, T
    Scalar<P> period;         // input: the control period, s
    Vector<P> lastDirection;  // state: the field's unit vector at the last step, B
    Scalar<P> primed;         // state: 1 once a step has run, 0 before
    Scalar<P> gain;           // parameter: N m s (torque per rate across the field)
    Scalar<P> maxDipole;      // parameter: A m², per axis
    Scalar<P> fieldFloor;     // parameter: T, the smallest magnitude divided by
    Vector<P> dipole;         // output: the command, B, A m²

    Bdot() {
        gain.fill(0.0105);
        maxDipole.fill(10.0);
        fieldFloor.fill(1e-9);
    }

    template <class V>
    void visit(V&& v) {
        v(field, "field_T", Role::input);
        v(period, "period_s", Role::input);
        v(lastDirection, "last_direction", Role::state);
        v(primed, "primed", Role::state);
        v(gain, "gain_Nms", Role::parameter);
        v(maxDipole, "max_dipole_Am2", Role::parameter);
        v(fieldFloor, "field_floor_T", Role::parameter);
        v(dipole, "dipole_Am2", Role::output);
    }

    static std::string_view refuse(std::string_view key, double value) {
        // A floor of zero would divide a zero field by zero.
        if (key == "field_floor_T" && !(value > 0.0)) return "must be positive";
        return value < 0.0 ? "must not be negative" : "";
    }

    void reset() {
        lastDirection = {};
        primed.fill(0.0);
        dipole = {};
    }

    void read(const LawInputs& in) {
        field.fill(in.field_T);
        period.fill(in.period_s);
    }

    void run() {
        const Copies<P> x0 = field[0];
        const Copies<P> x1 = field[1];
        const Copies<P> x2 = field[2];
        // Vote point: the squared magnitude.
        const Voted<P> r = max(sqrt(meet((x0 * x0 + x1 * x1) + x2 * x2)), meet(fieldFloor.value()));
        const Voted<P> gainOverR = meet(gain.value()) / r;
        const Voted<P> dt = meet(period.value());
        // Until a step has run there is no direction to difference against.
        const auto going = meet(primed.value()) != 0.0;
        Voted<P> m[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const Copies<P> b = field[k] / r;
            // Vote point, per axis: the turning of the direction (the last
            // direction voted first, so a wrong copy of it lives one step).
            const Voted<P> bdot = meet((b - meet(lastDirection[k])) / dt);
            m[k] = select(going, -(gainOverR * bdot), 0.0);
            lastDirection.set(k, b);
        }
        primed.fill(1.0);
        // Scaled down as a whole, so the torque keeps its direction.
        const Voted<P> largest = max(max(abs(m[0]), abs(m[1])), abs(m[2]));
        const Voted<P> limit = meet(maxDipole.value());
        const Voted<P> scale = select(largest > limit, limit / largest, 1.0);
        for (std::size_t k = 0; k < 3; ++k) dipole.set(k, m[k] * scale);
    }

    void write(LawOutputs& out) const {
        out.actuator = Actuator::magnetorquers;
        for (std::size_t k = 0; k < 3; ++k) out.command[k] = dipole.voted(k);
    }
};

}  // namespace vesperlanthorn::kit

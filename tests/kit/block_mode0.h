// The block's mode 0 written with the kit: the same operations in the same
// order and the same two vote points, so its triple form must give the
// block's mode-0 outputs bit for bit. It shows the kit can express the
// block's own redundancy, and it flies through the property tests beside
// the built-in laws.
#pragma once

#include <string_view>

#include "control/canonical_nan.h"
#include "control/mode0.h"
#include "kit/copies.h"
#include "kit/element.h"
#include "kit/law.h"

namespace vesperlanthorn::kit::testing {

template <class P>
struct BlockMode0 {
    static constexpr std::string_view name = "block_mode0";
    static constexpr std::string_view summary = "the block's mode 0 through the kit";

    Vector<P> field;     // input: in0
    Vector<P> previous;  // state: the field at the last step, copy by copy (not voted)
    Vector<P> passed;    // output: out1, the field passed through copy by copy
    Vector<P> command;   // output: out0

    template <class V>
    void visit(V&& v) {
        v(field, "in0", Role::input);
        v(previous, "prev_in0", Role::state);
        v(passed, "out1", Role::output);
        v(command, "out0", Role::output);
    }

    void reset() {
        previous = {};
        passed = {};
        command = {};
    }

    void read(const LawInputs& in) { field.fill(in.field_T); }

    void run() {
        Copies<P> d[3];
        for (std::size_t k = 0; k < 3; ++k) {
            passed.set(k, field[k]);
            d[k] = field[k] - previous[k];
            previous.set(k, field[k]);
        }
        const Copies<P> x0 = field[0];
        const Copies<P> x1 = field[1];
        const Copies<P> x2 = field[2];
        Copies<P> r = sqrt(meet((x0 * x0 + x1 * x1) + x2 * x2));
        r = select(r == 0.0, mode0MagnitudeFloor, r);
        Copies<P> u[3];
        for (std::size_t k = 0; k < 3; ++k) u[k] = (meet(d[k]) * mode0Gain) / r;
        const auto canonical = [](double x) { return canonicalised(x); };
        command.set(0, alone(canonical, (u[0] + 0.0) + 0.0));
        command.set(1, alone(canonical, (0.0 + u[1]) + 0.0));
        command.set(2, alone(canonical, (0.0 + 0.0) + u[2]));
    }

    void write(LawOutputs& out) const {
        out.actuator = Actuator::magnetorquers;
        for (std::size_t k = 0; k < 3; ++k) out.command[k] = command.voted(k);
    }
};

}  // namespace vesperlanthorn::kit::testing

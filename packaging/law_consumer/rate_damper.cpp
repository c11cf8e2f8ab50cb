// An example law for `fly --law`: a rate damper. In mode 0 the
// magnetorquers give m = gain_dipole (w x B), whose torque m x B opposes the
// rate across the field; in modes 1 and 2 the wheels give
// tau = -gain_torque w. The rate is smoothed first: f += smoothing (w - f).
// The triple form keeps three copies of the smoothed rate and of each
// parameter, steps each copy, and votes the command.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/triple.h"
#include "kit/plugin.h"

namespace {

using vesperlanthorn::kit::Actuator;
using vesperlanthorn::kit::ElementView;
using vesperlanthorn::kit::Form;
using vesperlanthorn::kit::LawInputs;
using vesperlanthorn::kit::LawOutputs;
using vesperlanthorn::kit::Role;

constexpr double defaultGainDipole = 4e6;  // A m² per (rad/s T)
constexpr double defaultGainTorque = 0.05;  // N m per rad/s
constexpr double defaultSmoothing = 1.0;    // 0 < s <= 1

// The element views point straight into this object's own arrays, so they hold only while the
// object lives at the same address.
class RateDamper final : public vesperlanthorn::kit::Law {
public:
    explicit RateDamper(Form form) : form_(form), copies_(form == Form::triple ? 3 : 1) {
        const std::string_view names[] = {"gain_dipole", "gain_torque", "smoothing"};
        for (std::size_t p = 0; p < parameterCount; ++p) {
            // Slot 0 is the smoothed rate, slots 1 to 3 the parameters in the order of names, and
            // slot 4 the command.
            ElementView& v = views_[1 + p];
            v.name = names[p];
            v.role = Role::parameter;
            v.doubles = 1;
            v.copies = copies_;
            for (std::size_t c = 0; c < copies_; ++c) v.copy[c] = &parameters_[c][p];
        }
        ElementView& state = views_[0];
        state.name = "smoothed_rate";
        state.role = Role::state;
        state.doubles = 3;
        state.copies = copies_;
        for (std::size_t c = 0; c < copies_; ++c) state.copy[c] = smoothed_[c];
        ElementView& out = views_[1 + parameterCount];
        out.name = "command";
        out.role = Role::output;
        out.doubles = 3;
        out.copies = 1;
        out.copy[0] = command_;
        // All three rows are filled even in the single form, which reads row 0 alone.
        for (std::size_t c = 0; c < 3; ++c) {
            parameters_[c][0] = defaultGainDipole;
            parameters_[c][1] = defaultGainTorque;
            parameters_[c][2] = defaultSmoothing;
        }
        reset();
    }

    std::string_view name() const override { return "rate-damper"; }
    Form form() const override { return form_; }

    // A refused key or value sets error and leaves the parameters as they were; an accepted one
    // goes to all three copies at once, so they stay equal.
    bool setParameter(std::string_view key, double value, std::string& error) override {
        std::size_t p = 0;
        if (key == "gain_dipole") {
            p = 0;
        } else if (key == "gain_torque") {
            p = 1;
        } else if (key == "smoothing") {
            p = 2;
            // Written as a negated test so that NaN is refused too. Zero is excluded because the
            // smoothed rate would then never move from its start.
            if (!(value > 0.0 && value <= 1.0)) {
                error = "must be above 0 and at most 1";
                return false;
            }
        } else {
            error = "not a parameter of rate-damper (gain_dipole, gain_torque, smoothing)";
            return false;
        }
        if (!(value >= 0.0)) {
            error = "must be 0 or more";
            return false;
        }
        for (std::size_t c = 0; c < 3; ++c) parameters_[c][p] = value;
        return true;
    }

    std::vector<std::pair<std::string, double>> parameters() const override {
        return {{"gain_dipole", parameters_[0][0]},
                {"gain_torque", parameters_[0][1]},
                {"smoothing", parameters_[0][2]}};
    }

    // Clears the smoothed rate and the last command but keeps the parameters, so gains already set
    // survive a reset.
    void reset() override {
        for (auto& s : smoothed_) s[0] = s[1] = s[2] = 0.0;
        command_[0] = command_[1] = command_[2] = 0.0;
    }

    void step(const LawInputs& in, LawOutputs& out) override {
        const double* w = in.rate_radps;
        const double* b = in.field_T;
        double each[3][3];
        for (std::size_t c = 0; c < copies_; ++c) {
            double* f = smoothed_[c];
            const double* p = parameters_[c];
            // With smoothing 0.25 and a steady rate of 0.08 from rest, f goes 0.02, then 0.035;
            // with the default 1 it equals the rate at each step.
            for (int k = 0; k < 3; ++k) f[k] = f[k] + p[2] * (w[k] - f[k]);
            if (in.mode == 0) {
                // For f = (0.01, 0, 0) rad/s, B = (0, 0, 3e-5) T and gain 4e6, m is (0, -1.2, 0) A
                // m², and m x B is -3.6e-5 N m about x, against the rate.
                each[c][0] = p[0] * (f[1] * b[2] - f[2] * b[1]);
                each[c][1] = p[0] * (f[2] * b[0] - f[0] * b[2]);
                each[c][2] = p[0] * (f[0] * b[1] - f[1] * b[0]);
            } else {
                for (int k = 0; k < 3; ++k) each[c][k] = -p[1] * f[k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            // In the single form only each[0] has been written, so the other two rows must not be
            // read.
            command_[k] = copies_ == 3 ? vesperlanthorn::vote(each[0][k], each[1][k], each[2][k])
                                       : each[0][k];
            // The command is also kept in the member because the output view points there.
            out.command[k] = command_[k];
        }
        out.actuator = in.mode == 0 ? Actuator::magnetorquers : Actuator::wheels;
    }

    std::span<const ElementView> elements() override { return views_; }

    // The vote in step leaves the copies themselves untouched, so a parameter copy that differs
    // stays different until this writes the voted value back. The command needs no such care: it
    // has one copy, and step rewrites it.
    void scrub() override {
        if (copies_ != 3) return;
        for (int k = 0; k < 3; ++k) {
            const double v = vesperlanthorn::vote(smoothed_[0][k], smoothed_[1][k], smoothed_[2][k]);
            for (auto& s : smoothed_) s[k] = v;
        }
        for (std::size_t p = 0; p < parameterCount; ++p) {
            const double v = vesperlanthorn::vote(parameters_[0][p], parameters_[1][p], parameters_[2][p]);
            for (auto& q : parameters_) q[p] = v;
        }
    }

private:
    static constexpr std::size_t parameterCount = 3;
    Form form_;
    std::size_t copies_;
    double smoothed_[3][3] = {};
    // Rows are copies, columns parameters; the column order is shared by the constructor,
    // setParameter, parameters and step, and must change in all of them together.
    double parameters_[3][parameterCount] = {};
    double command_[3] = {};
    ElementView views_[2 + parameterCount];
};

// Gives null for a form it does not know; otherwise the caller receives a new object that nothing
// here deletes.
vesperlanthorn::kit::Law* makeRateDamper(Form form) {
    if (form != Form::single && form != Form::triple) return nullptr;
    return new RateDamper(form);
}

}  // namespace

VESPERLANTHORN_LAW_PLUGIN("rate-damper", "damps the body rate: magnetorquers in mode 0, wheels in modes 1 and 2",
                          makeRateDamper)

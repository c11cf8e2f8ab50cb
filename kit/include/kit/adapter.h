// Any kit law as a `kit::Law`, in either form.
//
// A kit law is a class template over the policy P (`Single` or `Tripled`)
// with
//   static constexpr std::string_view name, summary;
//   its elements as members (`Scalar<P>`, `Vector<P>`, `Element<P, N>`),
//   template <class V> void visit(V&& v)   v(element, "name", Role) for each,
//                                          in a fixed order;
//   void reset()                           the state to its initial values;
//   void read(const LawInputs&)            the input elements filled;
//   void run()                             one step;
//   void write(LawOutputs&) const          the outputs voted out;
// and, when some values of a parameter make no sense,
//   static std::string_view refuse(std::string_view key, double value)
//                                          why not, or empty.
// Its constructor sets the parameters' defaults. Parameters are scalars.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/triple.h"
#include "kit/element.h"
#include "kit/law.h"

namespace vesperlanthorn::kit {

template <template <class> class L, class P>
class KitLaw final : public Law {
public:
    KitLaw() {
        law_.reset();
        law_.visit([this](auto& element, std::string_view name, Role role) {
            ElementView v;
            v.name = name;
            v.role = role;
            v.doubles = element.size;
            v.copies = P::copies;
            for (std::size_t c = 0; c < P::copies; ++c) v.copy[c] = element.copy[c];
            views_.push_back(v);
        });
    }
    KitLaw(const KitLaw&) = delete;
    KitLaw& operator=(const KitLaw&) = delete;

    std::string_view name() const override { return L<P>::name; }
    Form form() const override { return P::form; }

    bool setParameter(std::string_view key, double value, std::string& error) override {
        for (const ElementView& v : views_) {
            if (v.role != Role::parameter || v.name != key) continue;
            std::string_view why;
            if (!std::isfinite(value)) {
                why = "must be a finite number";
            } else if constexpr (requires { L<P>::refuse(key, value); }) {
                why = L<P>::refuse(key, value);
            }
            if (!why.empty()) {
                error = "parameter \"" + std::string(key) + "\" of law " + std::string(name()) +
                        " " + std::string(why);
                return false;
            }
            for (std::size_t c = 0; c < v.copies; ++c) v.copy[c][0] = value;
            return true;
        }
        error = "law " + std::string(name()) + " has no parameter \"" + std::string(key) +
                "\" (it has";
        const char* sep = " ";
        for (const ElementView& v : views_) {
            if (v.role != Role::parameter) continue;
            error += sep + std::string(v.name);
            sep = ", ";
        }
        error += ")";
        return false;
    }

    std::vector<std::pair<std::string, double>> parameters() const override {
        std::vector<std::pair<std::string, double>> out;
        for (const ElementView& v : views_) {
            if (v.role != Role::parameter) continue;
            const double value =
                P::copies == 3 ? vesperlanthorn::vote(v.copy[0][0], v.copy[1][0], v.copy[2][0])
                               : v.copy[0][0];
            out.emplace_back(std::string(v.name), value);
        }
        return out;
    }

    void reset() override { law_.reset(); }

    // The step in its three stages, so that a test can reach the copies
    // between them as an upset would: inputs into every copy, the law, the
    // outputs voted out.
    void load(const LawInputs& in) { law_.read(in); }
    void compute() { law_.run(); }
    void deliver(LawOutputs& out) const { law_.write(out); }

    // Inlined whole, the law's run with it: the inputs just stored into
    // every copy go on from registers instead of being read back.
    [[gnu::flatten]] void step(const LawInputs& in, LawOutputs& out) override {
        load(in);
        compute();
        deliver(out);
    }

    std::span<const ElementView> elements() override { return views_; }

    void scrub() override {
        if constexpr (P::copies == 3) {
            for (const ElementView& v : views_) {
                for (std::size_t k = 0; k < v.doubles; ++k) {
                    const double w = vesperlanthorn::vote(v.copy[0][k], v.copy[1][k], v.copy[2][k]);
                    for (std::size_t c = 0; c < 3; ++c) v.copy[c][k] = w;
                }
            }
        }
    }

    L<P>& law() { return law_; }

private:
    L<P> law_;
    std::vector<ElementView> views_;
};

template <template <class> class L>
std::unique_ptr<Law> makeLaw(Form form) {
    if (form == Form::triple) return std::make_unique<KitLaw<L, Tripled>>();
    return std::make_unique<KitLaw<L, Single>>();
}

}  // namespace vesperlanthorn::kit

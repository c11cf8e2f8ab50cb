// What the kit promises of every law written with it, checked on each
// built-in law, on the block's mode 0 written with the kit and on the
// manual's worked example, over a few hundred varied steps: without faults the triple form is the single form
// bit for bit (every copy of every element too); one flipped copy of any
// element is outvoted; the same flip in two copies gets through, exactly
// as that flip in the single form's one copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "block_mode0.h"
#include "kit/adapter.h"
#include "kit/bdot.h"
#include "kit/quaternion_pd.h"
#include "rate_damper.h"
#include "test_support/bits.h"

namespace vesperlanthorn::kit {
namespace {

using vesperlanthorn::testing::sameBits;

template <template <class> class L>
struct LawCase {
    using Single1 = KitLaw<L, Single>;
    using Triple3 = KitLaw<L, Tripled>;
    static constexpr std::string_view name = L<Single>::name;
};

constexpr int stepCount = 300;
constexpr int flipStep = 137;

// Smooth signals with a little noise, through the laws' corners: the first
// step, a tumble fast enough to saturate, a field of zero for a step, an
// attitude near its target (the integral window) and its sign flipped,
// and a period that changes.
std::vector<LawInputs> variedInputs() {
    std::vector<LawInputs> steps(stepCount);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto noise = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    };
    for (int i = 0; i < stepCount; ++i) {
        LawInputs& in = steps[static_cast<std::size_t>(i)];
        const double t = 0.2 * i;
        const double spin = i < 100 ? 0.08 : 0.004;
        in.field_T[0] = 3e-5 * std::cos(spin * t) + 1e-8 * noise();
        in.field_T[1] = 2e-5 * std::sin(spin * t) + 1e-8 * noise();
        in.field_T[2] = -1.5e-5 + 1e-7 * t + 1e-8 * noise();
        if (i == 60) in.field_T[0] = in.field_T[1] = in.field_T[2] = 0.0;
        for (int k = 0; k < 3; ++k) in.rate_radps[k] = spin * (k == 1 ? -0.7 : 0.5) + 1e-3 * noise();
        // Far from the target at first, then within a few hundredths of a radian.
        const double angle = i < 150 ? 1.2 - 0.006 * i : 0.05 * std::sin(0.05 * t) + 0.002 * noise();
        const double half = 0.5 * angle;
        const double sign = (i / 40) % 2 == 0 ? 1.0 : -1.0;
        in.q_BN[0] = sign * std::cos(half);
        in.q_BN[1] = sign * std::sin(half) * 0.6;
        in.q_BN[2] = sign * std::sin(half) * 0.0;
        in.q_BN[3] = sign * std::sin(half) * 0.8;
        in.q_target_BN[0] = 1.0;
        in.q_target_BN[1] = in.q_target_BN[2] = in.q_target_BN[3] = 0.0;
        if (i >= 200) {  // a target of its own, slightly off identity
            in.q_target_BN[0] = std::cos(0.01);
            in.q_target_BN[2] = std::sin(0.01);
        }
        in.period_s = i < 250 ? 0.2 : 0.1;
        in.mode = 0;
    }
    return steps;
}

// One step's outputs as the flight sees them, and every output element
// voted (what a law passes on beside its command).
struct Seen {
    Actuator actuator;
    std::vector<double> values;
};

template <class Form>
Seen seen(Form& law, const LawOutputs& out) {
    Seen s{out.actuator, {out.command[0], out.command[1], out.command[2]}};
    for (const ElementView& v : law.elements()) {
        if (v.role != Role::output) continue;
        for (std::size_t k = 0; k < v.doubles; ++k) {
            s.values.push_back(v.copies == 3 ? vote(v.copy[0][k], v.copy[1][k], v.copy[2][k])
                                             : v.copy[0][k]);
        }
    }
    return s;
}

// A flip of one bit of double `index` of element `element`, in the copies
// listed, at step `step`: inputs, state and parameters after the inputs are
// loaded (where an upset of the step meets them), outputs before they are
// voted out.
struct Flip {
    std::size_t element = 0;
    std::size_t index = 0;
    int bit = 0;
    std::vector<std::size_t> copies;
    int step = flipStep;
};

void apply(const ElementView& v, const Flip& f) {
    for (std::size_t c : f.copies) {
        double& x = v.copy[c][f.index];
        x = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ (std::uint64_t{1} << f.bit));
    }
}

template <class Form>
std::vector<Seen> run(const std::vector<LawInputs>& inputs, std::span<const Flip> flips = {}) {
    Form law;
    std::vector<Seen> all;
    for (int i = 0; i < stepCount; ++i) {
        law.load(inputs[static_cast<std::size_t>(i)]);
        for (const Flip& f : flips) {
            const ElementView& v = law.elements()[f.element];
            if (f.step == i && v.role != Role::output) apply(v, f);
        }
        law.compute();
        for (const Flip& f : flips) {
            const ElementView& v = law.elements()[f.element];
            if (f.step == i && v.role == Role::output) apply(v, f);
        }
        LawOutputs out;
        law.deliver(out);
        all.push_back(seen(law, out));
    }
    return all;
}

template <class Form>
std::vector<Seen> run(const std::vector<LawInputs>& inputs, const Flip& flip) {
    return run<Form>(inputs, std::span<const Flip>(&flip, 1));
}

::testing::AssertionResult sameRuns(const std::vector<Seen>& expected, const std::vector<Seen>& actual) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].actuator != actual[i].actuator) {
            return ::testing::AssertionFailure() << "step " << i << ": another actuator";
        }
        for (std::size_t k = 0; k < expected[i].values.size(); ++k) {
            const auto same = sameBits(expected[i].values[k], actual[i].values[k]);
            if (!same) return ::testing::AssertionFailure() << "step " << i << " value " << k << ": " << same.message();
        }
    }
    return ::testing::AssertionSuccess();
}

template <class C>
class LawProperties : public ::testing::Test {};

using Laws = ::testing::Types<LawCase<Bdot>, LawCase<QuaternionPd>, LawCase<testing::BlockMode0>,
                              LawCase<testing::RateDamper>>;
TYPED_TEST_SUITE(LawProperties, Laws);

// Mantissa bits low and high, the lowest and the highest exponent bit. Not
// the sign: a flipped zero compares equal to the zero it was, and the vote
// may pass it on (as the block's vote does).
constexpr int flipBits[] = {0, 30, 51, 52, 62};

TYPED_TEST(LawProperties, FaultFreeTripleFormIsTheSingleFormBitForBit) {
    const std::vector<LawInputs> inputs = variedInputs();
    typename TypeParam::Single1 one;
    typename TypeParam::Triple3 three;
    ASSERT_EQ(one.elements().size(), three.elements().size());
    for (int i = 0; i < stepCount; ++i) {
        LawOutputs a, b;
        one.step(inputs[static_cast<std::size_t>(i)], a);
        three.step(inputs[static_cast<std::size_t>(i)], b);
        ASSERT_EQ(a.actuator, b.actuator);
        for (int k = 0; k < 3; ++k) ASSERT_SAME_BITS(a.command[k], b.command[k]) << "step " << i;
        // Every copy of every element is the single form's one copy.
        for (std::size_t e = 0; e < one.elements().size(); ++e) {
            const ElementView& s = one.elements()[e];
            const ElementView& t = three.elements()[e];
            ASSERT_EQ(s.name, t.name);
            ASSERT_EQ(1u, s.copies);
            ASSERT_EQ(3u, t.copies);
            for (std::size_t k = 0; k < s.doubles; ++k) {
                for (std::size_t c = 0; c < 3; ++c) {
                    ASSERT_SAME_BITS(s.copy[0][k], t.copy[c][k]) << "step " << i << " " << s.name << "[" << k << "] copy " << c;
                }
            }
        }
    }
}

template <class Form>
std::vector<Flip> everyFlip(std::vector<std::size_t> copies, std::span<const int> bits = flipBits) {
    Form law;
    std::vector<Flip> flips;
    for (std::size_t e = 0; e < law.elements().size(); ++e) {
        for (std::size_t k = 0; k < law.elements()[e].doubles; ++k) {
            for (int bit : bits) flips.push_back({e, k, bit, copies});
        }
    }
    return flips;
}

template <class Form>
std::string where(const Flip& f) {
    Form law;
    std::string s = std::string(law.elements()[f.element].name) + "[" + std::to_string(f.index) +
                    "] bit " + std::to_string(f.bit) + " copies";
    for (std::size_t c : f.copies) s += " " + std::to_string(c + 1);
    return s;
}

TYPED_TEST(LawProperties, OneFlippedCopyOfAnyElementIsOutvoted) {
    using Triple3 = typename TypeParam::Triple3;
    const std::vector<LawInputs> inputs = variedInputs();
    const std::vector<Seen> twin = run<typename TypeParam::Single1>(inputs);
    for (std::size_t c = 0; c < 3; ++c) {
        for (const Flip& f : everyFlip<Triple3>({c})) {
            EXPECT_TRUE(sameRuns(twin, run<Triple3>(inputs, f))) << where<Triple3>(f);
        }
    }
}

TYPED_TEST(LawProperties, TheSameFlipInTwoCopiesGetsThrough) {
    using Single1 = typename TypeParam::Single1;
    using Triple3 = typename TypeParam::Triple3;
    const std::vector<LawInputs> inputs = variedInputs();
    const std::vector<Seen> twin = run<Single1>(inputs);
    int cases = 0;
    int changed = 0;
    // Copies 1 and 3 agreeing on a NaN lose to copy 2 under the vote (a NaN
    // equals nothing), so that pair takes only the flips that keep ordinary
    // values finite: the mantissa and the lowest exponent bit.
    constexpr int finiteBits[] = {0, 30, 51, 52};
    for (const std::vector<std::size_t>& pair :
         std::vector<std::vector<std::size_t>>{{0, 1}, {0, 2}, {1, 2}}) {
        const std::span<const int> bits = pair[1] - pair[0] == 2 ? std::span<const int>(finiteBits)
                                                                 : std::span<const int>(flipBits);
        for (const Flip& f : everyFlip<Triple3>(pair, bits)) {
            Flip inOne = f;
            inOne.copies = {0};
            const std::vector<Seen> expected = run<Single1>(inputs, inOne);
            EXPECT_TRUE(sameRuns(expected, run<Triple3>(inputs, f))) << where<Triple3>(f);
            ++cases;
            if (!sameRuns(twin, expected)) ++changed;
        }
    }
    // The flips must mostly matter, or getting through would show nothing.
    EXPECT_GT(2 * changed, cases) << changed << " of " << cases;
}

// What a law keeps between steps is voted (or rewritten) each step, so a
// wrong copy of it lives one step: copy 1, then copy 2, then copy 3 of the
// same value hit in three steps running are all outvoted.
TYPED_TEST(LawProperties, AWrongCopyOfTheStateLivesOneStep) {
    using Triple3 = typename TypeParam::Triple3;
    const std::vector<LawInputs> inputs = variedInputs();
    const std::vector<Seen> twin = run<typename TypeParam::Single1>(inputs);
    int states = 0;
    for (const Flip& f : everyFlip<Triple3>({0})) {
        if (Triple3().elements()[f.element].role != Role::state) continue;
        ++states;
        Flip later = f;
        later.copies = {1};
        later.step = f.step + 1;
        Flip last = f;
        last.copies = {2};
        last.step = f.step + 2;
        const Flip flips[] = {f, later, last};
        EXPECT_TRUE(sameRuns(twin, run<Triple3>(inputs, flips))) << where<Triple3>(f) << ", then 2, then 3";
    }
    EXPECT_LT(0, states);
}

// Every built-in law is among the laws above, and its factory gives the
// form asked for, with its elements in one or three copies.
TEST(BuiltinLaws, AreAllCheckedAndMadeInTheFormAskedFor) {
    const std::set<std::string_view> checked{LawCase<Bdot>::name, LawCase<QuaternionPd>::name};
    ASSERT_EQ(checked.size(), builtinLaws().size());
    for (const BuiltinLaw& b : builtinLaws()) {
        EXPECT_TRUE(checked.count(b.name)) << b.name;
        EXPECT_FALSE(b.summary.empty());
        for (Form form : {Form::single, Form::triple}) {
            const auto law = b.make(form);
            ASSERT_NE(nullptr, law);
            EXPECT_EQ(b.name, law->name());
            EXPECT_EQ(form, law->form());
            ASSERT_FALSE(law->elements().empty());
            for (const ElementView& v : law->elements()) {
                EXPECT_EQ(static_cast<std::size_t>(form), v.copies) << v.name;
                for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(c < v.copies, v.copy[c] != nullptr) << v.name;
            }
        }
    }
}

// Parameters by name, in every copy; refused with a message naming the
// problem; the state back to its start by reset, parameters kept.
TEST(BuiltinLaws, TakeParametersByNameAndRefuseBadOnes) {
    const auto law = makeLaw<QuaternionPd>(Form::triple);
    std::string error;
    ASSERT_TRUE(law->setParameter("kp_Nm_per_rad", 0.5, error)) << error;
    for (const ElementView& v : law->elements()) {
        if (v.name != "kp_Nm_per_rad") continue;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_SAME_BITS(0.5, v.copy[c][0]);
    }
    const auto params = law->parameters();
    ASSERT_EQ(6u, params.size());
    EXPECT_EQ("kp_Nm_per_rad", params[0].first);
    EXPECT_SAME_BITS(0.5, params[0].second);

    struct Bad {
        const char* key;
        double value;
        const char* message;
    };
    const Bad bad[] = {
        {"kp", 1.0, "law quaternion_pd has no parameter \"kp\" (it has kp_Nm_per_rad, kd_Nms_per_rad, "
                    "ki_Nm_per_rad_s, integral_window_rad, integral_limit_rad_s, max_torque_Nm)"},
        {"kd_Nms_per_rad", -1.0, "parameter \"kd_Nms_per_rad\" of law quaternion_pd must not be negative"},
        {"ki_Nm_per_rad_s", std::nan(""), "parameter \"ki_Nm_per_rad_s\" of law quaternion_pd must be a finite number"},
        {"max_torque_Nm", INFINITY, "parameter \"max_torque_Nm\" of law quaternion_pd must be a finite number"},
        {"integral_rad_s", 1.0, "law quaternion_pd has no parameter \"integral_rad_s\" (it has kp_Nm_per_rad, "
                                "kd_Nms_per_rad, ki_Nm_per_rad_s, integral_window_rad, integral_limit_rad_s, "
                                "max_torque_Nm)"},
    };
    for (const Bad& b : bad) {
        error.clear();
        EXPECT_FALSE(law->setParameter(b.key, b.value, error)) << b.key;
        EXPECT_EQ(b.message, error);
    }
    EXPECT_SAME_BITS(0.5, law->parameters()[0].second);

    // A step winds the integral up; reset takes it back to zero.
    LawInputs in;
    in.q_BN[0] = std::cos(0.01);
    in.q_BN[1] = std::sin(0.01);
    in.period_s = 0.2;
    LawOutputs out;
    law->step(in, out);
    const ElementView& integral = law->elements()[4];
    ASSERT_EQ("integral_rad_s", integral.name);
    EXPECT_NE(0.0, integral.copy[2][0]);
    law->reset();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_SAME_BITS(0.0, integral.copy[c][0]);
    EXPECT_SAME_BITS(0.5, law->parameters()[0].second);
}

TEST(BuiltinLaws, RefuseAFieldFloorOfZero) {
    const auto law = makeLaw<Bdot>(Form::single);
    std::string error;
    EXPECT_FALSE(law->setParameter("field_floor_T", 0.0, error));
    EXPECT_EQ("parameter \"field_floor_T\" of law bdot must be positive", error);
    EXPECT_FALSE(law->setParameter("gain_Nms", -0.1, error));
    EXPECT_TRUE(law->setParameter("gain_Nms", 0.0, error)) << error;
    EXPECT_TRUE(law->setParameter("field_floor_T", 1e-12, error)) << error;
}

// A scrub votes every element and writes the winner into all its copies.
TEST(BuiltinLaws, ScrubWritesTheVoteIntoEveryCopy) {
    const auto law = makeLaw<Bdot>(Form::triple);
    const ElementView& v = law->elements()[2];
    ASSERT_EQ("last_direction", v.name);
    v.copy[0][1] = 1.0;  // outvoted
    v.copy[1][2] = 2.0;  // outvoted
    v.copy[0][0] = 3.0;  // copies 1 and 3 agree and win
    v.copy[2][0] = 3.0;
    law->scrub();
    const double expected[] = {3.0, 0.0, 0.0};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_SAME_BITS(expected[k], v.copy[c][k]) << k << " " << c;
    }
}

}  // namespace
}  // namespace vesperlanthorn::kit

// Modes 1 and 2 through the whole step: masking of single wrong copies,
// frozen states across mode switches, and a long mixed run with random
// faults against a fault-free twin.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "control/attitude_error.h"
#include "control/mode1.h"
#include "control/mode2.h"
#include "core/step/mode_steps.h"
#include "core/snapshot.h"
#include "core/step/step.h"
#include "core/stores.h"
#include "faults/injector.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn {
namespace {

using testing::bitsOf;
using testing::runStep;
using testing::StepInputs;
using testing::StepOutputs;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Inputs from a continuous distribution: no voted quantity of either law
// comes out zero, so a wrong copy 1 can never decide the sign of a zero.
class RandomInputs {
public:
    // A fixed seed repeats the same sequence with a given standard library. The distribution's
    // algorithm is left to the implementation, so another library may give other numbers.
    explicit RandomInputs(std::uint64_t seed) : engine_(seed) {}

    // Draws all six input arrays whatever the mode. The order of the draws is part of the
    // sequence: reordering these loops changes the inputs of every seeded test.
    StepInputs next(double mode) {
        StepInputs in;
        for (double& x : in.in0) x = component();
        for (double& x : in.in1) x = component();
        for (double& x : in.in2) x = component();
        for (double& x : in.in3) x = component();
        for (double& x : in.in4) x = component();
        for (double& x : in.in5) x = component();
        in.mode = mode;
        return in;
    }
    // Uniform enough over 0 to n - 1, as the bias of the remainder is negligible for such small n.
    // n must be positive.
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    double wrongValue() {
        // The array is built before the pick, so every call draws a component even when another
        // entry is returned. The argument of below must match the number of entries.
        const double values[] = {7.0, 21.0, -0.5, 1e6, nan, inf, -inf, component()};
        return values[below(8)];
    }

private:
    double component() {
        double x;
        // Rejects about one draw in a thousand, so that no input is zero or close to it.
        do {
            x = std::uniform_real_distribution<double>(-1.0, 1.0)(engine_);
        } while (std::fabs(x) < 1e-3);
        return x;
    }
    std::mt19937_64 engine_;
};

// Compares bit patterns, so +0.0 and -0.0 differ and a NaN equals one with the same bits. With ==
// a NaN output would never match itself.
bool sameOutputs(const StepOutputs& a, const StepOutputs& b) {
    for (int k = 0; k < 3; ++k) {
        if (bitsOf(a.out0[k]) != bitsOf(b.out0[k]) || bitsOf(a.out1[k]) != bitsOf(b.out1[k]) ||
            bitsOf(a.out2[k]) != bitsOf(b.out2[k])) {
            return false;
        }
    }
    return true;
}

// The voted arguments of the angle stage for the step's inputs, all copies
// equal, as the law forms them.
AttitudeAngles twinAngles(const StepInputs& in) {
    const auto q = [](const auto& a) { return copiesOf(Quaternion{{a[0], a[1], a[2], a[3]}}); };
    const auto v = [](const auto& a) { return copiesOf(Vector3{{a[0], a[1], a[2]}}); };
    // Mode 1 builds its error from in1 and in2, the other path from in3, in4 and in5. Any mode but
    // 1 takes the second path, so callers pass 1 or 2.
    if (in.mode == 1.0) {
        const Mode1Parameters p = mode1Parameters();
        return attitudeAngles(
            mode1SecondaryStage(mode1PrimaryStage(q(in.in1), v(in.in2), p), p.secondaryAxis)
                .errorQuaternion);
    }
    return attitudeAngles(
        mode2ErrorStage(q(in.in3), mode2ReferenceStage(v(in.in4), v(in.in5)).reference)
            .errorQuaternion);
}

bool noVotedZero(const AttitudeAngles& a) {
    const double voted[] = {a.normalised.n,   a.angle0Numerator, a.angle0Denominator,
                            a.angle1Argument, a.angle2Numerator, a.angle2Denominator};
    for (double x : voted) {
        // Written as a negated comparison so that NaN is rejected too: fabs(NaN) > 1e-12 is false.
        if (!(std::fabs(x) > 1e-12)) return false;
    }
    return true;
}

// The element is the enumerator within its own store, held as an int so that one type covers three
// enumerations.
struct Target {
    enum Store { input, state, parameter } store;
    int element;
};

// Lists every element whose copy 1 may be spoiled for a mode: 24 for mode 1 and 17 for mode 2. A
// law that starts to read another element needs it added here, or the masking test will not cover
// it.
std::vector<Target> elementsReadBy(double mode) {
    std::vector<Target> t;
    const auto range = [&t](Target::Store s, int first, int last) {
        for (int e = first; e <= last; ++e) t.push_back({s, e});
    };
    t.push_back({Target::input, modeInput});
    if (mode == 1.0) {
        // Ranges span neighbouring groups in enumerator order: this one covers in1Elem0 to
        // in2Elem2, elements 3 to 9. Reordering the enumeration would silently change what is
        // tested.
        range(Target::input, in1Elem0, in2Elem2);
        range(Target::parameter, fixedPairParallelGap, fixedPairParallelGap);
        // Elements 9 to 11; param8 lies between the two parameter ranges and is left out.
        range(Target::parameter, fixedPairOppositeGap, primaryAxisNormSq);
        range(Target::parameter, primaryFlipAxis0, primaryFlipAxis2);
        range(Target::parameter, secondaryAxis0, secondaryAxis2);
        range(Target::state, mode1Delay0, mode1Integrator2);
    } else {
        range(Target::input, in3Elem0, in5Elem2);
        range(Target::state, mode2Delay0, mode2Integrator2);
    }
    return t;
}

double& copy1Of(const Target& t) {
    switch (t.store) {
        case Target::input: return inputStore[static_cast<InputElement>(t.element)].copy[0];
        case Target::state: return stateStore[static_cast<StateElement>(t.element)].copy[0];
        // The parameter case is the default, so every path returns a reference into a live store.
        default: return parameterStore[static_cast<ParameterElement>(t.element)].copy[0];
    }
}

// Integrators need their own treatment because a wrong copy stays wrong there, while a wrong delay
// copy is rewritten in the same step.
bool isIntegrator(const Target& t) {
    return t.store == Target::state &&
           ((t.element >= mode2Integrator0 && t.element <= mode2Integrator2) ||
            (t.element >= mode1Integrator0 && t.element <= mode1Integrator2));
}

// One step with copy 1 of the target overwritten at the fault point.
StepOutputs stepWithWrongCopy1(const StepInputs& in, const Target* target, double wrong) {
    stepBegin(in.in0.data(), in.in1.data(), in.in2.data(), in.in3.data(), in.in4.data(),
              in.in5.data(), in.mode);
    // The overwrite has to sit between the two calls: before stepBegin the fresh inputs would
    // replace a wrong input copy, and after modelStep the law would already have read the good
    // one. A null target gives the fault-free twin.
    if (target != nullptr) copy1Of(*target) = wrong;
    modelStep();
    StepOutputs out;
    stepVoteOutputs(out.out0.data(), out.out1.data(), out.out2.data());
    return out;
}

class AttitudeModes : public ::testing::Test {
protected:
    void SetUp() override { testing::freshStores(); }
};

TEST_F(AttitudeModes, OneWrongCopy1OfAnyElementReadIsMasked) {
    RandomInputs random(20261221);
    int checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        testing::freshStores();
        const double mode = trial % 2 == 0 ? 1.0 : 2.0;
        // Three steps fill the delays and integrators of the mode under test and take the stores
        // past their first-step initialisation.
        for (int warm = 0; warm < 3; ++warm) runStep(random.next(mode));  // non-zero state
        const StepInputs in = random.next(mode);
        // Drops a trial whose voted arguments come too close to zero, where a wrong copy 1 could
        // legitimately change the sign of a zero.
        if (!noVotedZero(twinAngles(in))) continue;

        // Twin and faulty step both start from this snapshot, so any difference between them comes
        // from the planted copy.
        const StoreSnapshot before = takeSnapshot();
        const StepOutputs twin = stepWithWrongCopy1(in, nullptr, 0.0);
        // Copied out now, because the restore below overwrites the live store.
        const StateStore twinState = stateStore;
        const std::vector<Target> targets = elementsReadBy(mode);
        const Target& target = targets[static_cast<std::size_t>(random.below(
            static_cast<int>(targets.size())))];
        const double wrong = random.wrongValue();

        restoreSnapshot(before);
        const StepOutputs faulty = stepWithWrongCopy1(in, &target, wrong);
        ++checked;
        EXPECT_TRUE(sameOutputs(twin, faulty))
            << "trial " << trial << " element " << target.element << " store " << target.store;
        // Every axis-law state is unchanged, except the wrong integrator copy
        // itself, which keeps its offset.
        for (int e = mode2Delay0; e <= mode1Integrator2; ++e) {
            // Covers elements 0 to 11, the states of both laws, so a fault that leaked into the
            // idle law would show as well.
            for (int c = 0; c < 3; ++c) {
                if (isIntegrator(target) && e == target.element && c == 0) continue;
                EXPECT_SAME_BITS(twinState.elem[e].copy[c], stateStore.elem[e].copy[c])
                    << "trial " << trial << " state " << e;
            }
        }
    }
    // Keeps the test from passing on skipped trials: at most 49 of the 300 may be dropped.
    EXPECT_GT(checked, 250);
}

TEST_F(AttitudeModes, WrongIntegratorCopy1ShiftsOnlyCopy1OfItsAxisForGood) {
    // Each row gives the mode, the injector's site number and the axis it hits. Site numbers are
    // not StateElement values: mode1Integrator1 is element 10 but site 8. The site number is also
    // the size of the offset expected in copy 1, so 8 and 6 here.
    for (const auto& [mode, site, axis] :
         {std::tuple{1.0, 8u, 1}, std::tuple{2.0, 6u, 2}}) {  // mode1Integrator1, mode2Integrator2
        RandomInputs random(7);
        testing::freshStores();
        // One step before the snapshot gets the first-step initialisation over with; otherwise it
        // would zero the StateStore and wipe out the injected fault.
        runStep(random.next(mode));
        const StoreSnapshot before = takeSnapshot();
        std::vector<StepInputs> inputs;
        for (int i = 0; i < 20; ++i) inputs.push_back(random.next(mode));

        std::vector<StepOutputs> twin;
        std::vector<double> twinResult;
        for (const StepInputs& in : inputs) {
            twin.push_back(runStep(in));
            // Records copy 2, which the fault leaves alone, as the reference for all three copies
            // of the faulty run.
            twinResult.push_back(signalStore.copy(static_cast<SignalElement>(out0ResultElem0 + axis), 1));
        }
        restoreSnapshot(before);
        // Injected once, before the 20 steps, so that the checks in every later step show the
        // offset lasting.
        injectStateFault(site);
        const SignalElement result = static_cast<SignalElement>(out0ResultElem0 + axis);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // Copies 2 and 3 agree, so the vote hides the shifted copy 1 and the outputs match bit
            // for bit, although the stored results below do not.
            EXPECT_TRUE(sameOutputs(twin[i], runStep(inputs[i])));
            EXPECT_SAME_BITS(twinResult[i], signalStore.copy(result, 1));
            EXPECT_SAME_BITS(twinResult[i], signalStore.copy(result, 2));
            // Near, not equal: adding the offset inside the integrator rounds differently from
            // adding it to the finished result.
            EXPECT_NEAR(twinResult[i] + static_cast<double>(site), signalStore.copy(result, 0), 1e-9);
            for (int k = 0; k < 3; ++k) {
                if (k == axis) continue;
                const SignalElement other = static_cast<SignalElement>(out0ResultElem0 + k);
                EXPECT_SAME_BITS(signalStore.copy(other, 1), signalStore.copy(other, 0));
            }
        }
    }
}

TEST_F(AttitudeModes, SwitchingModesFreezesTheOtherLawsState) {
    RandomInputs random(99);
    std::vector<StepInputs> mode1Inputs;
    for (int i = 0; i < 10; ++i) mode1Inputs.push_back(random.next(1.0));

    // Twin: mode 1 only.
    std::vector<StepOutputs> twin;
    // This run starts from the fixture's fresh stores; the second one below resets them so that
    // both begin alike.
    for (const StepInputs& in : mode1Inputs) twin.push_back(runStep(in));

    testing::freshStores();
    // The first six of the ten inputs. The last four are kept back for after the interruption.
    for (std::size_t i = 0; i < 6; ++i) runStep(mode1Inputs[i]);
    const StateStore frozen1 = stateStore;

    StateStore frozen2{};
    StepOutputs lastMode2{};
    // Starts with mode 2 so that frozen2 and lastMode2 are filled before they are compared. Mode 3
    // selects no law, and the late 2.0 checks that mode 2 can be left a second time.
    for (double mode : {2.0, 2.0, 2.0, 0.0, 0.0, 3.0, 2.0, 0.0, 3.0}) {
        const StepOutputs out = runStep(random.next(mode));
        for (int e = mode1Delay0; e <= mode1Integrator2; ++e) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_IDENTICAL_BITS(frozen1.elem[e].copy[c], stateStore.elem[e].copy[c]);
            }
        }
        // Mode 2 moves its own state, so here the reference is renewed instead of checked. The
        // mode 1 check above still applies to all nine steps.
        if (mode == 2.0) {
            frozen2 = stateStore;
            lastMode2 = out;
            continue;
        }
        for (int e = mode2Delay0; e <= mode2Integrator2; ++e) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_IDENTICAL_BITS(frozen2.elem[e].copy[c], stateStore.elem[e].copy[c]);
            }
        }
        // out2 keeps the angles of the last attitude step.
        for (int k = 0; k < 3; ++k) EXPECT_IDENTICAL_BITS(lastMode2.out2[k], out.out2[k]);
    }

    // Mode 1 resumes where it stopped: out0 and out2 as if nothing else had
    // run (out1 belongs to mode 0).
    for (std::size_t i = 6; i < mode1Inputs.size(); ++i) {
        // Steps 6 to 9 continue from the frozen delays and integrators, so a single changed bit in
        // them could show up against the twin.
        const StepOutputs out = runStep(mode1Inputs[i]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_SAME_BITS(twin[i].out0[k], out.out0[k]);
            EXPECT_SAME_BITS(twin[i].out2[k], out.out2[k]);
        }
    }
}

// A long run over all three modes and the no-mode branch, with random
// faults from the injector.
class MixedRun {
public:
    explicit MixedRun(std::uint64_t seed) {
        RandomInputs random(seed);
        for (int i = 0; i < 6000; ++i) {
            const int pick = random.below(20);
            // Out of 20 picks, 6 give mode 0, 6 give mode 1, 7 give mode 2 and 1 gives mode 3.
            const double mode = pick < 6 ? 0.0 : pick < 12 ? 1.0 : pick < 19 ? 2.0 : 3.0;
            StepInputs in = random.next(mode);
            const int f = random.below(10);
            in.faultEnable = f < 8 ? 1u : 2u;  // 2 injects nothing
            // Zero to three, 1.5 on average. With faults enabled in about 4800 of the 6000 steps,
            // the counts add up to roughly 7200, well above the 5000 the test demands.
            in.faultCount = static_cast<std::uint32_t>(random.below(4));
            steps.push_back(in);
        }
    }
    std::vector<StepOutputs> run(bool faults) const {
        std::vector<StepOutputs> out;
        out.reserve(steps.size());
        // Takes each step by value, so that switching the faults off leaves the stored sequence as
        // it was.
        for (StepInputs in : steps) {
            if (!faults) in.faultEnable = 0;
            out.push_back(runStep(in));
        }
        return out;
    }
    std::vector<StepInputs> steps;
};

// Counted in a global, as the observer is a plain function and gets a null context. It has to be
// zeroed before each run that is to be counted.
std::uint64_t faultsSeen = 0;
void countFault(void*, std::uint32_t, std::uint32_t) { ++faultsSeen; }

TEST_F(AttitudeModes, LongMixedRunIsDeterministicAndMasksEveryFault) {
    const MixedRun sequence(424242);
    // The generator is built anew on each pass, so all ten steps share the same input values and
    // only the mode cycles through 0, 1 and 2.
    for (int i = 0; i < 10; ++i) runStep(RandomInputs(1).next(static_cast<double>(i % 3)));
    const StoreSnapshot start = takeSnapshot();

    const ScopedFaultObserver observer(countFault, nullptr);
    faultsSeen = 0;
    // Both faulty runs need the same std::rand seed as well as the same stores; without either one
    // they could not be expected to match.
    std::srand(1234);
    const std::vector<StepOutputs> first = sequence.run(true);
    const StoreSnapshot endFirst = takeSnapshot();
    // Saved before the counter is zeroed for the second run.
    const std::uint64_t faultsFirst = faultsSeen;

    restoreSnapshot(start);
    faultsSeen = 0;
    std::srand(1234);
    const std::vector<StepOutputs> second = sequence.run(true);
    const StoreSnapshot endSecond = takeSnapshot();

    // Shows that the injector was really at work; with few or no faults the comparisons below
    // would prove little.
    EXPECT_GT(faultsFirst, 5000u);
    EXPECT_EQ(faultsFirst, faultsSeen);
    // Store by store: the snapshot record itself has padding. The stores
    // are doubles only, compared bit for bit on purpose (-0 and NaN
    // payloads included).
    // NOLINTBEGIN(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
    EXPECT_EQ(0, std::memcmp(&endFirst.input, &endSecond.input, sizeof endFirst.input));
    EXPECT_EQ(0, std::memcmp(&endFirst.output, &endSecond.output, sizeof endFirst.output));
    EXPECT_EQ(0, std::memcmp(&endFirst.state, &endSecond.state, sizeof endFirst.state));
    EXPECT_EQ(0, std::memcmp(&endFirst.parameter, &endSecond.parameter, sizeof endFirst.parameter));
    EXPECT_EQ(0, std::memcmp(&endFirst.signal, &endSecond.signal, sizeof endFirst.signal));
    // NOLINTEND(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Stops at the first differing step, as later ones would probably differ too and flood the
        // log.
        ASSERT_TRUE(sameOutputs(first[i], second[i])) << "step " << i;
    }

    // The fault-free twin from the same state: every output of every step
    // the same, although copy 1 of many states and parameters now differs.
    restoreSnapshot(start);
    // Needs no new seed, because faultEnable is 0 in every step.
    const std::vector<StepOutputs> twin = sequence.run(false);
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_TRUE(sameOutputs(twin[i], first[i])) << "step " << i;
    }
    // Counts parameters whose copy 1 no longer matches copy 2 at the end of the first faulty run.
    // More than five shows that lasting damage was present while the voted outputs stayed equal to
    // the twin's.
    int corruptedCopies = 0;
    for (int e = 0; e < parameterElementCount; ++e) {
        corruptedCopies += bitsOf(endFirst.parameter.elem[e].copy[0]) !=
                           bitsOf(endFirst.parameter.elem[e].copy[1]);
    }
    EXPECT_GT(corruptedCopies, 5);
}

}  // namespace
}  // namespace vesperlanthorn

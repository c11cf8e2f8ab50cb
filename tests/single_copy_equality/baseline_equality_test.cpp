// The block, with all its copies and votes, must give exactly what the same
// laws computed once give, whenever no fault is injected: redundancy may
// cost time but must not change a single bit.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "single_copy/lean.h"
#include "single_copy/single_copy.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

namespace vesperlanthorn {
namespace {

using testing::StepInputs;
using testing::StepOutputs;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double halfPi = 1.5707963267948966;
// With in4 = (1, 0, 0) and in5 = (0, 0, -1) the reference is the identity;
// this attitude then puts the pitch argument one unit beyond +1 or -1.
constexpr double pitchLimitPart = 0.70710678118654657;

single_copy::Inputs toBaseline(const StepInputs& in) {
    single_copy::Inputs b;
    b.field = single_copy::Vector3(in.in0[0], in.in0[1], in.in0[2]);
    b.frame = single_copy::Quaternion(in.in1[0], in.in1[1], in.in1[2], in.in1[3]);
    b.target = single_copy::Vector3(in.in2[0], in.in2[1], in.in2[2]);
    b.attitude = single_copy::Quaternion(in.in3[0], in.in3[1], in.in3[2], in.in3[3]);
    b.first = single_copy::Vector3(in.in4[0], in.in4[1], in.in4[2]);
    b.second = single_copy::Vector3(in.in5[0], in.in5[1], in.in5[2]);
    b.mode = in.mode;
    return b;
}

template <std::size_t N>
void printPort(std::ostream& os, const char* name, const std::array<double, N>& v) {
    os << ' ' << name << '=';
    for (double x : v) {
        os << testing::describe(x) << ' ';
    }
}

std::string describeRow(std::size_t step, const StepInputs& in) {
    std::ostringstream os;
    os << "step " << step << " mode " << testing::describe(in.mode) << ':';
    printPort(os, "in0", in.in0);
    printPort(os, "in1", in.in1);
    printPort(os, "in2", in.in2);
    printPort(os, "in3", in.in3);
    printPort(os, "in4", in.in4);
    printPort(os, "in5", in.in5);
    return os.str();
}

// Computed results: same bits or both NaN. The field pass-through only
// moves values, so there the NaN payload must survive too.
::testing::AssertionResult sameOutputs(const StepOutputs& block, const single_copy::Outputs& single) {
    for (int k = 0; k < 3; ++k) {
        if (auto r = testing::sameBits(single.command[k], block.out0[k]); !r) {
            return r << " (out0[" << k << "], baseline first)";
        }
        if (auto r = testing::identicalBits(single.field[k], block.out1[k]); !r) {
            return r << " (out1[" << k << "], baseline first)";
        }
        if (auto r = testing::sameBits(single.angles[k], block.out2[k]); !r) {
            return r << " (out2[" << k << "], baseline first)";
        }
    }
    return ::testing::AssertionSuccess();
}

// Without faults every copy of a state holds the single-copy value.
::testing::AssertionResult sameStates(const single_copy::SingleCopyController& single) {
    const StateElement prev[3] = {prevIn0Elem0, prevIn0Elem1, prevIn0Elem2};
    const StateElement delay1[3] = {mode1Delay0, mode1Delay1, mode1Delay2};
    const StateElement integ1[3] = {mode1Integrator0, mode1Integrator1, mode1Integrator2};
    const StateElement delay2[3] = {mode2Delay0, mode2Delay1, mode2Delay2};
    const StateElement integ2[3] = {mode2Integrator0, mode2Integrator1, mode2Integrator2};
    for (int k = 0; k < 3; ++k) {
        const std::pair<StateElement, double> pairs[] = {
            {prev[k], single.previousField()[k]},     {delay1[k], single.mode1Law().delay[k]},
            {integ1[k], single.mode1Law().integrator[k]}, {delay2[k], single.mode2Law().delay[k]},
            {integ2[k], single.mode2Law().integrator[k]}};
        for (const auto& [element, expected] : pairs) {
            for (int c = 0; c < copyCount; ++c) {
                if (auto r = testing::sameBits(expected, stateStore[element].copy[c]); !r) {
                    return r << " (state element " << int{element} << " copy " << c + 1 << ")";
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Inputs of a plausible simulation: a slowly turning field, attitude
// quaternions of any length near one, direction vectors anywhere, runs of
// one mode at a time. Now and then a row that the laws treat specially but
// that leaves no lasting NaN in a state.
class Scenario {
public:
    explicit Scenario(std::uint64_t seed) : rng_(seed) {}

    StepInputs next() {
        if (runLeft_ == 0) {
            pickMode();
        }
        --runLeft_;
        StepInputs in;
        in.mode = mode_;
        driftField();
        in.in0 = field_;
        in.in1 = quaternion();
        in.in2 = vector();
        in.in3 = quaternion();
        in.in4 = vector();
        in.in5 = vector();
        // Only faultEnable 1 injects; any other value, whatever the count,
        // leaves the step fault-free.
        if (chance(0.05)) {
            static constexpr std::uint32_t enables[] = {0, 2, 3, 0xffffffffu};
            in.faultEnable = enables[pick(4)];
            in.faultCount = static_cast<std::uint32_t>(pick(20));
        }
        if (chance(0.06)) {
            special(in);
        }
        return in;
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    void pickMode() {
        // The usual values, and the ones the conversion truncates or rejects.
        static constexpr double values[] = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 2.0, 2.0, 2.0,
                                            0.99, -0.5, -0.0, 1.9, 4294967297.0, 2.7, 7.0,
                                            3.0, -1.0, nan, 4294967296.0};
        mode_ = values[pick(static_cast<int>(std::size(values)))];
        runLeft_ = 1 + pick(40);
    }

    void driftField() {
        for (double& x : field_) {
            if (!std::isfinite(x)) {
                x = 0.0;
            }
            x += uniform(-2e-6, 2e-6);
        }
    }

    std::array<double, 4> quaternion() {
        std::normal_distribution<double> n;
        std::array<double, 4> q{n(rng_), n(rng_), n(rng_), n(rng_)};
        double len = std::sqrt(((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3]);
        const double scale = chance(0.5) ? 1.0 : uniform(0.5, 2.0);
        for (double& x : q) {
            x = x / len * scale;
        }
        return q;
    }

    std::array<double, 3> vector() {
        return {uniform(-1.0, 1.0), uniform(-1.0, 1.0), uniform(-1.0, 1.0)};
    }

    void special(StepInputs& in) {
        const double r = 0.7071067811865476;
        switch (pick(14)) {
            case 0: in.in0 = {0.0, 0.0, 0.0}; break;             // floor magnitude
            case 1: in.in0 = field_ = {3.0, 0.0, 4.0}; break;    // then constant
            case 2: in.in0 = {nan, 1e-5, 2e-5}; break;           // NaN field, two steps
            case 3: in.in0 = {inf, 0.0, 1e-5}; break;
            case 4: in.in1 = {1.0, 0.0, 0.0, 0.0}; in.in2 = {0.0, 0.0, -2.0}; break;  // primary only
            case 5: in.in1 = {1.0, 0.0, 0.0, 0.0}; in.in2 = {0.0001, 0.0, 1.0}; break;  // near opposite
            case 6: in.in1 = {r, 0.0, r, 0.0}; in.in2 = {0.0, 1.0, 0.0}; break;  // u opposite e
            case 7: in.in1 = {2.0, 0.0, 0.0, 0.0}; in.in2 = {3.0, 0.0, 4.0}; break;
            case 8: in.in1 = {0.5, 0.5, 0.5, 0.5}; in.in2 = {1.0, 2.0, 3.0}; break;
            case 9: in.in1 = {1.0, 0.0, 0.0, 0.0}; in.in2 = {-1.0, 0.0, 0.0}; break;
            case 10:  // pitch argument just beyond +1 or -1
            case 11:
                in.in3 = {pitchLimitPart, 0.0, pick(2) ? pitchLimitPart : -pitchLimitPart, 0.0};
                in.in4 = {1.0, 0.0, 0.0};
                in.in5 = {0.0, 0.0, -1.0};
                break;
            case 12: {  // the four reference-quaternion cases
                const double s4 = pick(2) ? 0.9 : -0.9;
                const double s5 = pick(2) ? 0.9 : -0.9;
                in.in4 = {s4, 0.1, 0.2};
                in.in5 = {0.1, -0.2, s5};
                break;
            }
            case 13: in.in3 = {2.0, 0.0, 0.0, 0.0}; in.in4 = {1.0, 0.0, 0.0}; in.in5 = {0.0, 0.0, -1.0}; break;
        }
    }

    std::mt19937_64 rng_;
    double mode_ = 0.0;
    int runLeft_ = 0;
    std::array<double, 3> field_{2e-5, -1e-5, 4e-5};
};

class BlockAgainstBaseline : public ::testing::Test {
protected:
    void SetUp() override { testing::freshStores(); }

    // One row through both; true while they agree.
    ::testing::AssertionResult step(std::size_t index, const StepInputs& in) {
        const StepOutputs block = testing::runStep(in);
        single_.step(toBaseline(in));
        lastPitch_ = single_.outputs().angles[1];
        if (auto r = sameOutputs(block, single_.outputs()); !r) {
            return r << "\n at " << describeRow(index, in);
        }
        // The lean single copy of the benchmarks computes the same laws.
        lean_.step(toBaseline(in));
        if (auto r = sameOutputs(block, lean_.outputs()); !r) {
            return r << " (the lean single copy)\n at " << describeRow(index, in);
        }
        return ::testing::AssertionSuccess();
    }

    single_copy::SingleCopyController single_;
    single_copy::LeanSingleCopy lean_;
    double lastPitch_ = 0.0;
};

TEST_F(BlockAgainstBaseline, AgreesToTheBitOnALongMixedScenario) {
    Scenario scenario(20240611);
    std::size_t pitchUp = 0;
    std::size_t pitchDown = 0;
    for (std::size_t i = 0; i < 100000; ++i) {
        const StepInputs in = scenario.next();
        ASSERT_TRUE(step(i, in));
        pitchUp += lastPitch_ == halfPi;
        pitchDown += lastPitch_ == -halfPi;
        if (i % 1000 == 999) {
            ASSERT_TRUE(sameStates(single_)) << " after step " << i;
        }
    }
    ASSERT_TRUE(sameStates(single_));
    // The limit rows must have been reached for the comparison to cover them.
    EXPECT_GT(pitchUp, 0u);
    EXPECT_GT(pitchDown, 0u);
}

// Rows that leave NaN in a law's integrators for good: each gets its own
// fresh start, with ordinary steps before and after it.
struct Poison {
    const char* name;
    double mode;
    void (*apply)(StepInputs&);
};

void PrintTo(const Poison& p, std::ostream* os) { *os << p.name; }

const Poison poisons[] = {
    {"parallelDirections", 2.0, [](StepInputs& in) { in.in4 = in.in5 = {0.3, 0.4, 0.5}; }},
    {"zeroSecondDirection", 2.0, [](StepInputs& in) { in.in5 = {0.0, 0.0, 0.0}; }},
    {"zeroAttitude", 2.0, [](StepInputs& in) { in.in3 = {0.0, 0.0, 0.0, 0.0}; }},
    {"nanAttitude", 2.0, [](StepInputs& in) { in.in3[2] = nan; }},
    {"infiniteDirection", 2.0, [](StepInputs& in) { in.in4[0] = inf; }},
    {"zeroFrame", 1.0, [](StepInputs& in) { in.in1 = {0.0, 0.0, 0.0, 0.0}; }},
    {"zeroTarget", 1.0, [](StepInputs& in) { in.in2 = {0.0, 0.0, 0.0}; }},
    {"targetOppositeAxis", 1.0,
     [](StepInputs& in) {
         in.in1 = {1.0, 0.0, 0.0, 0.0};
         in.in2 = {0.0, 0.0, 2.0};
     }},
    {"nanTarget", 1.0, [](StepInputs& in) { in.in2[1] = nan; }},
    {"infiniteTarget", 1.0, [](StepInputs& in) { in.in2[0] = -inf; }},
    {"nanFrame", 1.0, [](StepInputs& in) { in.in1[0] = nan; }},
    {"nanField", 0.0, [](StepInputs& in) { in.in0 = {nan, nan, nan}; }},
};

class BlockAgainstBaselineAfter : public BlockAgainstBaseline,
                                  public ::testing::WithParamInterface<Poison> {};

TEST_P(BlockAgainstBaselineAfter, ADegenerateRow) {
    Scenario scenario(7);
    std::size_t i = 0;
    for (; i < 500; ++i) {
        ASSERT_TRUE(step(i, scenario.next()));
    }
    StepInputs row = scenario.next();
    row.mode = GetParam().mode;
    GetParam().apply(row);
    ASSERT_TRUE(step(i++, row));
    for (; i < 1500; ++i) {
        ASSERT_TRUE(step(i, scenario.next()));
    }
    EXPECT_TRUE(sameStates(single_));
}

INSTANTIATE_TEST_SUITE_P(Rows, BlockAgainstBaselineAfter, ::testing::ValuesIn(poisons),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesperlanthorn

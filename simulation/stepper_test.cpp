// The stepper's two paths take fault-script writes at the same fault point;
// the block path is whatever host the program names, moved bit for bit.
#include "simulation/stepper.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/step/fault_point.h"
#include "simulation/default_scenario.h"
#include "formats/error.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn::simulation {

using formats::ToolError;
using formats::exitFailure;

namespace {

TEST(Stepper, TheBlockPathAppliesScriptWritesAtTheFaultPoint) {
    // Two copies of the mode-1 target at one step get through the vote, and
    // a copy-1 integrator write stays as latent corruption.
    std::istringstream text(
        "step,element,copy,value\n"
        "105,in2Elem0,1,7\n105,in2Elem0,2,7\n"
        "120,mode1Integrator1,1,-0.0\n");
    const FaultScript script = FaultScript::parse(text, "script.csv");
    // Both arrays are indexed by the numeric value of the StepPath, so the direct run fills slot 0
    // and the block run slot 1.
    std::vector<StepOutputs> outputs[2];
    std::vector<std::uint64_t> stores[2];
    for (const StepPath path : {StepPath::direct, StepPath::block}) {
        // Both paths work on the same global stateStore. Without a reset, the second run would
        // start from what the first one left behind.
        testing::freshStores();
        Stepper stepper(path);
        for (std::uint64_t i = 0; i < DefaultScenario::stepCount; ++i) {
            StepPorts p = DefaultScenario::inputsAt(i);
            // Turns off the fault injection requested through the inputs, so that the script's
            // writes are the only disturbance.
            p.in7 = 0;
            StepOutputs out{};
            stepper.step(p, script.writesAt(i), out);
            outputs[static_cast<int>(path)].push_back(out);
        }
        // The script counts copies from 1 and the array from 0, so the script's copy 1 is copy[0].
        stores[static_cast<int>(path)].push_back(testing::bitsOf(stateStore[mode1Integrator1].copy[0]));
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    for (std::size_t i = 0; i < outputs[0].size(); ++i) {
        for (std::size_t k = 0; k < outputs[0][i].size(); ++k) {
            EXPECT_IDENTICAL_BITS(outputs[0][i][k], outputs[1][i][k]) << "step " << i;
        }
    }
    EXPECT_EQ(stores[0], stores[1]);
    // The writes did something: the target's two copies moved the command.
    testing::freshStores();
    Stepper twin(StepPath::direct);
    StepOutputs out{};
    // Runs steps 0 to 105 without writes, so out ends up holding the step at which the script hits
    // the target and can be set against the recorded outputs[0][105].
    for (std::uint64_t i = 0; i <= 105; ++i) {
        StepPorts p = DefaultScenario::inputsAt(i);
        p.in7 = 0;
        twin.step(p, {}, out);
    }
    EXPECT_FALSE(testing::sameBits(out[0], outputs[0][105][0]));
}

// A host of the test's own behind the interface: it keeps what its buffers
// held when it stepped, runs the fault-point hook as the block does, and
// writes outputs of its own.
struct FakeHost final : BlockPath {
    // The records are static because the Stepper owns the host and destroys it; the test can still
    // read them afterwards. They also carry over between tests, so a test that counts must reset
    // them first.
    static inline int made = 0;
    static inline int destroyed = 0;
    static inline StepPorts seen{};
    static inline bool hookWasSet = false;
    static inline StepOutputs written{};

    // Four doubles per port fit the widest inputs; narrower ports leave the rest unused.
    double in[ports::doublePortCount][4]{};
    std::uint32_t faults[2]{};
    double out[ports::outputCount][ports::outputWidth]{};

    FakeHost() { ++made; }
    ~FakeHost() override { ++destroyed; }
    double* input(int port) override { return in[port]; }
    // Maps the enable port to faults[0] and the count port to faults[1], which relies on the two
    // port numbers being consecutive.
    std::uint32_t* faultInput(int port) override { return &faults[port - ports::faultEnablePort]; }
    const double* output(int port) override { return out[port]; }
    void step() override {
        for (int p = 0; p < ports::doublePortCount; ++p) {
            for (int k = 0; k < StepPorts::width[static_cast<std::size_t>(p)]; ++k) {
                seen.port(p)[k] = in[p][k];
            }
        }
        seen.in7 = faults[0];
        seen.in8 = faults[1];
        // Recorded afresh in each step, so it tells only about the latest one.
        hookWasSet = faultPointHook.function != nullptr;
        if (hookWasSet) faultPointHook.function(faultPointHook.context);
        for (int p = 0; p < ports::outputCount; ++p) {
            for (int k = 0; k < ports::outputWidth; ++k) {
                // Uses the same flat layout, port times width plus element, in which the Stepper
                // copies the outputs back.
                out[p][k] = written[static_cast<std::size_t>(p) * static_cast<std::size_t>(ports::outputWidth) + static_cast<std::size_t>(k)];
            }
        }
    }
};

std::unique_ptr<BlockPath> makeFakeHost() { return std::make_unique<FakeHost>(); }
// Its text must turn up after the Stepper's own prefix in the refusal message.
std::unique_ptr<BlockPath> makeRefusingHost() { throw std::runtime_error("no room for a record"); }

// Names a host for one test and puts the program's back.
class NamedHost {
public:
    explicit NamedHost(BlockPathMaker make) : previous_(provideBlockPath(make)) {}
    ~NamedHost() { provideBlockPath(previous_); }
    // A copy would restore the former maker a second time, possibly after another one had been
    // named.
    NamedHost(const NamedHost&) = delete;
    NamedHost& operator=(const NamedHost&) = delete;

private:
    BlockPathMaker previous_;
};

double payloadNaN(std::uint64_t payload) {
    // The exponent bits are all set, so the payload must be nonzero, or the result is an infinity,
    // and must fit in the low 52 bits.
    return testing::fromBits(0x7ff0000000000000u | payload);
}

TEST(Stepper, TheBlockPathMovesEveryPortThroughTheNamedHostBitForBit) {
    const NamedHost named(&makeFakeHost);
    // Other tests use the same host type, so the counts start again from zero here.
    FakeHost::made = FakeHost::destroyed = 0;
    StepPorts p;
    // Indices 0, 3, 6 and so on get a NaN with the quiet bit clear, 1, 4, 7 a negative number, and
    // 2, 5, 8 a small multiple of the smallest subnormal. A copy that did arithmetic on the values
    // could change some of these bits.
    for (std::size_t i = 0; i < p.value.size(); ++i) {
        // Every value its own bits: NaN payloads, a negative zero, a subnormal.
        p.value[i] = i % 3 == 0   ? payloadNaN(0x1000u + i)
                     : i % 3 == 1 ? -static_cast<double>(i) - 0.25
                                  : std::numeric_limits<double>::denorm_min() * static_cast<double>(i);
    }
    p.value[4] = -0.0;
    // A value other than 0 or 1 shows that all 32 bits are passed on and not just a flag.
    p.in7 = 0xfffffffeu;
    p.in8 = 3;
    for (std::size_t k = 0; k < FakeHost::written.size(); ++k) {
        // Here the payload includes the quiet bit, and k + 1 keeps the NaNs distinct, so swapped
        // outputs would be noticed.
        FakeHost::written[k] = k % 2 == 0 ? payloadNaN(0x8000000000000u | (k + 1))
                                          : -1.0 / static_cast<double>(k + 3);
    }
    FakeHost::written[3] = -0.0;
    {
        // The inner scope ends the Stepper's life before the destroyed count is checked; inside it
        // that count must still be 0.
        Stepper stepper(StepPath::block);
        EXPECT_EQ(FakeHost::made, 1);
        StepOutputs out{};
        stepper.step(p, {}, out);
        for (std::size_t i = 0; i < p.value.size(); ++i) {
            EXPECT_IDENTICAL_BITS(p.value[i], FakeHost::seen.value[i]) << "input value " << i;
        }
        EXPECT_EQ(FakeHost::seen.in7, p.in7);
        EXPECT_EQ(FakeHost::seen.in8, p.in8);
        EXPECT_FALSE(FakeHost::hookWasSet) << "a step without writes runs without a hook";
        for (std::size_t k = 0; k < out.size(); ++k) {
            EXPECT_IDENTICAL_BITS(FakeHost::written[k], out[k]) << "output " << k;
        }
        EXPECT_EQ(FakeHost::destroyed, 0);
    }
    // One host per Stepper, gone with it.
    EXPECT_EQ(FakeHost::made, 1);
    EXPECT_EQ(FakeHost::destroyed, 1);
}

TEST(Stepper, TheBlockPathAppliesWritesInsideTheHostsStep) {
    const NamedHost named(&makeFakeHost);
    // The row writes at step 0 to copy 2, which is copy[1] in the store.
    std::istringstream text("step,element,copy,value\n0,mode1Integrator1,2,-0.0\n");
    const FaultScript script = FaultScript::parse(text, "script.csv");
    testing::freshStores();
    // The copy must not hold -0.0 beforehand, or finding it there after the step would prove
    // nothing.
    ASSERT_FALSE(testing::identicalBits(-0.0, stateStore[mode1Integrator1].copy[1]));
    Stepper stepper(StepPath::block);
    StepOutputs out{};
    // The fake host does no simulation of its own; the store changes only because its step calls
    // the hook that the Stepper set.
    stepper.step(DefaultScenario::inputsAt(0), script.writesAt(0), out);
    EXPECT_TRUE(FakeHost::hookWasSet);
    EXPECT_IDENTICAL_BITS(-0.0, stateStore[mode1Integrator1].copy[1]);
    EXPECT_EQ(faultPointHook.function, nullptr) << "the hook lives for the step only";
}

TEST(Stepper, TheBlockPathIsRefusedWithoutAHostOrWhenTheHostRefuses) {
    struct Case {
        BlockPathMaker make;
        std::string message;
    };
    // A null maker stands for a program without a host, and the second maker throws while the host
    // is being made. Each case needs its own message but the same exit status.
    for (const Case& c : {Case{nullptr, "the block interface is not built into this program"},
                          Case{&makeRefusingHost,
                               "the block interface refused to start: no room for a record"}}) {
        const NamedHost named(c.make);
        try {
            Stepper stepper(StepPath::block);
            ADD_FAILURE() << "no ToolError for: " << c.message;
        } catch (const ToolError& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_EQ(e.exitStatus(), exitFailure);
        }
        // The direct path needs no host.
        testing::freshStores();
        // Built while the null or refusing maker is still named, which shows that the direct path
        // does not consult it.
        Stepper direct(StepPath::direct);
        StepOutputs out{};
        direct.step(DefaultScenario::inputsAt(0), {}, out);
    }
}

}  // namespace
}  // namespace vesperlanthorn::simulation

// A law of the kit in the loop: the [controller] table and its refusals,
// what the loop hands a law and does with its command, the example rate
// damper flown (built in here through a table of the test's own), and the
// block flown exactly as before whatever the choice says.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "flight/closed_loop.h"
#include "flight/controller.h"
#include "flight/flight.h"
#include "flight/mission_toml.h"
#include "harness/error.h"
#include "kit/plugin.h"
#include "test_support/bits.h"

// The example law, compiled into this test (rate_damper.cpp).
extern "C" const vesperlanthorn_law_plugin* vesperlanthorn_law_v1();

namespace vesperlanthorn::flight {
namespace {

std::unique_ptr<kit::Law> makeDamper(kit::Form form) {
    return std::unique_ptr<kit::Law>(vesperlanthorn_law_v1()->make(static_cast<std::uint32_t>(form)));
}

// Commands each period what the step's inputs decide, and keeps the inputs.
class Probe final : public kit::Law {
public:
    std::vector<kit::LawInputs> seen;
    std::string_view name() const override { return "probe"; }
    kit::Form form() const override { return kit::Form::triple; }
    bool setParameter(std::string_view key, double value, std::string& error) override {
        if (key != "torque") {
            error = "probe has only torque";
            return false;
        }
        torque_ = value;
        return true;
    }
    std::vector<std::pair<std::string, double>> parameters() const override { return {{"torque", torque_}}; }
    void reset() override { seen.clear(); }
    void step(const kit::LawInputs& in, kit::LawOutputs& out) override {
        seen.push_back(in);
        // Mode 0: a dipole beyond the magnetorquers' limit on x; else a
        // wheel torque beyond the wheels' on y.
        out.actuator = in.mode == 0 ? kit::Actuator::magnetorquers : kit::Actuator::wheels;
        out.command[0] = in.mode == 0 ? 1e3 : -1e-4;
        out.command[1] = in.mode == 0 ? -0.25 : torque_;
        out.command[2] = 0.5e-3;
    }
    std::span<const kit::ElementView> elements() override { return {}; }
    void scrub() override {}

private:
    double torque_ = 1.0;
};

std::unique_ptr<kit::Law> makeProbe(kit::Form) { return std::make_unique<Probe>(); }

const kit::BuiltinLaw testLaws[] = {
    {"rate-damper", "the example", makeDamper},
    {"probe", "records its inputs", makeProbe},
};

Mission parse(const std::string& text) { return parseMission(text, "m.toml", "missions"); }

Controller controllerOf(const Mission& m) { return Controller::resolve(m.controller, testLaws); }

struct Recorder : FlightObserver {
    std::vector<FlightRow> rows;
    void step(const FlightRow& row) override { rows.push_back(row); }
};

const std::string detumble = R"(
[spacecraft]
rate_deg_s = [1.0, -1.5, 0.5]
[[phase]]
mode = 0
duration_s = 6000
until_detumbled = true
rate_threshold_deg_s = 0.5
hold_s = 30
)";

std::string refusal(const std::string& text) {
    try {
        controllerOf(parse(text));
    } catch (const tool::ToolError& e) {
        return e.what();
    }
    return "";
}

TEST(LawChoice, TheControllerTableIsReadAndRefusedWithFileLineAndKey) {
    const Mission none = parse(detumble);
    EXPECT_TRUE(none.controller.isBlock());
    EXPECT_TRUE(controllerOf(none).isBlock());

    const Mission m = parse("[controller]\nlaw = \"rate-damper\"\ngain_torque = 2\nsmoothing = 0.5\n" + detumble);
    const Controller c = controllerOf(m);
    EXPECT_EQ(c.name(), "rate-damper");
    const auto p = c.parameters();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_SAME_BITS(p[0].second, 4e6);  // left at its default
    EXPECT_SAME_BITS(p[1].second, 2.0);
    EXPECT_SAME_BITS(p[2].second, 0.5);

    // A plugin's relative path belongs to the mission's folder.
    EXPECT_EQ(parse("[controller]\nlaw = \"laws/mine.so\"\n" + detumble).controller.law, "missions/laws/mine.so");
    EXPECT_EQ(parse("[controller]\nlaw = \"/opt/mine.so\"\n" + detumble).controller.law, "/opt/mine.so");

    const struct {
        std::string table;
        std::string message;  // the start of it
    } cases[] = {
        {"law = 3", "m.toml:2:7: controller.law: expected a law's name"},
        {"law = \"\"", "m.toml:2:7: controller.law: expected a law's name"},
        {"law = \"damper\"", "m.toml:2:7: controller.law: no law named \"damper\"; the laws: block, rate-damper, probe"},
        {"law = \"rate-damper\"\ngain = 1", "m.toml:3:8: controller.gain: not a parameter of rate-damper"},
        {"law = \"rate-damper\"\nsmoothing = 2", "m.toml:3:13: controller.smoothing: must be above 0 and at most 1"},
        {"law = \"rate-damper\"\ngain_torque = \"big\"", "m.toml:3:15: controller.gain_torque: expected a number"},
        {"law = \"rate-damper\"\ngain_torque = nan", "m.toml:3:15: controller.gain_torque: must be finite"},
        {"law = \"rate-damper\"\n\"a\\u001bb\" = 1", "m.toml:3:14: controller.\"a\\u001Bb\": not a parameter"},
        {"gain_torque = 1", "m.toml:2:15: controller.gain_torque: the block takes no parameters here"},
        {"law = \"block\"\ngain_torque = 1", "m.toml:3:15: controller.gain_torque: the block takes no parameters"},
        {"law = \"missing/law.so\"", "m.toml:2:7: controller.law: missions/missing/law.so: no such law plugin"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal("[controller]\n" + c.table + "\n" + detumble);
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.table;
    }
}

TEST(LawChoice, AnOverridingBlockSetsTheTablesParametersAside) {
    ControllerChoice choice = parse("[controller]\nlaw = \"rate-damper\"\ngain_torque = 2\n" + detumble).controller;
    choice.law = "block";
    EXPECT_TRUE(Controller::resolve(choice, testLaws).isBlock());
}

// The law sees the magnetometer and attitude sensor as the block would, the
// body rate through the noiseless gyro and the aim as a quaternion; its
// command goes to the actuator it names, clipped, without the block's gains.
TEST(LawFlight, TheLoopHandsTheLawItsInputsAndDrivesTheNamedActuator) {
    const Mission m = parse(R"(
[spacecraft]
rate_deg_s = [0.3, -0.2, 0.1]
[[phase]]
mode = 0
duration_s = 1
[[phase]]
mode = 2
duration_s = 1
[[phase]]
mode = 1
target = "inertial"
vector = [0.3, -0.8, 0.52]
duration_s = 1
[[phase]]
mode = 3
duration_s = 1
)");
    Probe probe;
    ClosedLoop loop(m, m.noiseSeed, true, &probe);
    tool::Stepper stepper(tool::StepPath::direct);
    std::vector<FlightRow> rows;
    FlightRow row;
    while (!loop.finished()) {
        ASSERT_TRUE(loop.fly(stepper, {}, row));
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 20u);
    ASSERT_EQ(probe.seen.size(), rows.size());
    const plant::SpacecraftSpec& s = m.spacecraft;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FlightRow& r = rows[i];
        const kit::LawInputs& in = probe.seen[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_SAME_BITS(r.inputs.port(0)[k], in.field_T[k]);
            EXPECT_SAME_BITS(r.rate[k] + 0.0, in.rate_radps[k]);  // the gyro adds its zero bias
        }
        for (int k = 0; k < 4; ++k) EXPECT_SAME_BITS(r.inputs.port(1)[k], in.q_BN[k]);
        EXPECT_SAME_BITS(in.period_s, s.period);
        EXPECT_EQ(in.mode, r.mode);
        EXPECT_EQ(r.inputs.in7, 0u);  // the injector is the block's
        const auto port = [&](int p) {
            return plant::Vector3(r.inputs.port(p)[0], r.inputs.port(p)[1], r.inputs.port(p)[2]);
        };
        const plant::Quaternion aim =
            r.mode == 0 || r.mode == 3 ? plant::Quaternion(1, 0, 0, 0)
            : r.mode == 2 ? plant::fromAttitudeMatrix(plant::mode2Aim(port(4), port(5)))
                          : plant::fromAttitudeMatrix(plant::mode1Aim(port(2)));
        for (int k = 0; k < 4; ++k) EXPECT_SAME_BITS(aim[k], in.q_target_BN[k]);
        if (r.mode == 3) {  // no law: both actuators off
            EXPECT_TRUE(r.dipole == plant::Vector3::Zero() && r.wheelTorque == plant::Vector3::Zero());
        } else if (r.mode == 0) {
            EXPECT_SAME_BITS(r.dipole[0], s.magnetorquers.maxDipole);
            EXPECT_SAME_BITS(r.dipole[1], -0.25);
            EXPECT_SAME_BITS(r.wheelTorque[1], 0.0);
        } else {
            EXPECT_SAME_BITS(r.wheelTorque[0], -1e-4);
            EXPECT_SAME_BITS(r.wheelTorque[1], s.wheels.maxTorque);
            EXPECT_SAME_BITS(r.wheelTorque[2], 0.5e-3);
            EXPECT_SAME_BITS(r.dipole[0], 0.0);
        }
        EXPECT_SAME_BITS(r.outputs[0], r.mode == 0 ? 1e3 : -1e-4);
        EXPECT_SAME_BITS(r.outputs[3], 0.0);
    }
}

TEST(LawFlight, TheExampleDamperDetumblesBesideAnIdenticalTwinAndTheParametersReachIt) {
    const Mission m = parse("[controller]\nlaw = \"rate-damper\"\n" + detumble);
    const Controller c = controllerOf(m);
    FlightOptions o;
    o.twin = true;
    o.controller = &c;
    const FlightSummary s = fly(m, o);
    ASSERT_TRUE(s.phases[0].detumbledAfter);
    EXPECT_TRUE(s.phases[0].met);
    EXPECT_TRUE(s.failures(m).empty());
    EXPECT_FALSE(s.twin.firstStep);
    EXPECT_EQ(s.twin.comparedSteps, s.steps);
    EXPECT_EQ(s.faults.total(), 0u);

    // No gain: no torque, the tumble goes on.
    const Mission idle = parse("[controller]\nlaw = \"rate-damper\"\ngain_dipole = 0\n" + detumble);
    const Controller off = controllerOf(idle);
    o.controller = &off;
    Recorder r;
    fly(idle, o, &r);
    ASSERT_FALSE(r.rows.empty());
    // (Zero times the rate: either sign of zero.)
    for (const FlightRow& row : r.rows) EXPECT_TRUE(row.dipole == plant::Vector3::Zero()) << row.step;
}

TEST(LawFlight, ALawRefusesTheBlocksFaultScriptAndInterface) {
    const Mission m = parse("[controller]\nlaw = \"rate-damper\"\n" + detumble);
    const Controller c = controllerOf(m);
    std::istringstream rows("step,element,copy,value\n1,mode1Integrator0,1,1\n");
    const tool::FaultScript script = tool::FaultScript::parse(rows, "f.csv");
    FlightOptions o;
    o.controller = &c;
    o.faultScript = &script;
    EXPECT_THROW(fly(m, o), tool::ToolError);
    o.faultScript = nullptr;
    o.path = tool::StepPath::block;
    EXPECT_THROW(fly(m, o), tool::ToolError);
}

// The block's choice, given or not, flies the block as it always flew.
TEST(LawFlight, TheBlocksChoiceFliesBitForBitAsWithout) {
    const Mission m = parse(R"(
[[phase]]
mode = 0
duration_s = 20
faults = [{ from_s = 2, count = 2 }]
[[phase]]
mode = 2
duration_s = 20
)");
    FlightOptions o;
    o.randSeed = 5;
    Recorder plain, chosen;
    fly(m, o, &plain);
    const Controller block;
    o.controller = &block;
    fly(m, o, &chosen);
    ASSERT_EQ(plain.rows.size(), chosen.rows.size());
    for (std::size_t i = 0; i < plain.rows.size(); ++i) {
        for (std::size_t k = 0; k < plain.rows[i].outputs.size(); ++k) {
            EXPECT_IDENTICAL_BITS(plain.rows[i].outputs[k], chosen.rows[i].outputs[k]);
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_IDENTICAL_BITS(plain.rows[i].attitude[k], chosen.rows[i].attitude[k]);
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn::flight

// A law of the kit in the loop: the [controller] table and its refusals,
// what the loop hands a law and does with its command, the example rate
// damper flown (built in here through a table of the test's own), and the
// block flown exactly as before whatever the choice says.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "flight/closed_loop.h"
#include "flight/controller.h"
#include "flight/flight.h"
#include "flight/mission_toml.h"
#include "formats/error.h"
#include "kit/plugin.h"
#include "test_support/bits.h"

// The example law, compiled into this test (rate_damper.cpp).
extern "C" const vesperlanthorn_law_plugin* vesperlanthorn_law_v1();

namespace vesperlanthorn::flight {
namespace {

// Goes through the same exported table a plugin offers, so no shared library has to be loaded. The
// form crosses that interface as a plain 32-bit integer, and the returned pointer is owned here
// from then on.
std::unique_ptr<kit::Law> makeDamper(kit::Form form) {
    return std::unique_ptr<kit::Law>(vesperlanthorn_law_v1()->make(static_cast<std::uint32_t>(form)));
}

// Commands each period what the step's inputs decide, and keeps the inputs.
class Probe final : public kit::Law {
public:
    // One entry per call of step, in call order, so entry i belongs to the i-th row flown.
    std::vector<kit::LawInputs> seen;
    std::string_view name() const override { return "probe"; }
    kit::Form form() const override { return kit::Form::triple; }
    // No range check on the torque: the probe has to be able to command more than the wheels can
    // give.
    bool setParameter(std::string_view key, double value, std::string& error) override {
        if (key != "torque") {
            error = "probe has only torque";
            return false;
        }
        torque_ = value;
        return true;
    }
    std::vector<std::pair<std::string, double>> parameters() const override { return {{"torque", torque_}}; }
    // Drops the recorded inputs but keeps torque_. A reset in mid-flight would therefore show up
    // as fewer entries than rows.
    void reset() override { seen.clear(); }
    void step(const kit::LawInputs& in, kit::LawOutputs& out) override {
        seen.push_back(in);
        // Mode 0: a dipole beyond the magnetorquers' limit on x; else a
        // wheel torque beyond the wheels' on y.
        out.actuator = in.mode == 0 ? kit::Actuator::magnetorquers : kit::Actuator::wheels;
        // Each vector mixes one component beyond the actuator's limit with two that are meant to
        // pass: in mode 0, 1e3 is to be cut while -0.25 arrives untouched. This shows that the
        // loop clips each axis by itself and does not scale the whole vector.
        out.command[0] = in.mode == 0 ? 1e3 : -1e-4;
        out.command[1] = in.mode == 0 ? -0.25 : torque_;
        out.command[2] = 0.5e-3;
    }
    // No elements, so a fault script has nothing in the probe to write to.
    std::span<const kit::ElementView> elements() override { return {}; }
    void scrub() override {}

private:
    double torque_ = 1.0;
};

// The form asked for is ignored; a probe reports triple whatever it was made with.
std::unique_ptr<kit::Law> makeProbe(kit::Form) { return std::make_unique<Probe>(); }

// The order counts: the refusal of an unknown law lists these names as they stand here, after
// "block".
const kit::BuiltinLaw testLaws[] = {
    {"rate-damper", "the example", makeDamper},
    {"probe", "records its inputs", makeProbe},
};

// The name opens each expected message, and the folder is what a relative plugin path is joined
// to.
Mission parse(const std::string& text) { return parseMission(text, "m.toml", "missions"); }

// Resolves against the test's own laws. The tests that fly "bdot" call resolve without a table
// instead, since it is not listed in testLaws.
Controller controllerOf(const Mission& m) { return Controller::resolve(m.controller, testLaws); }

// Keeps a copy of each row, so a whole flight can be examined after fly has returned.
struct Recorder : FlightObserver {
    std::vector<FlightRow> rows;
    void step(const FlightRow& row) override { rows.push_back(row); }
};

// Appended after a [controller] table, whose keys end at the [spacecraft] header. The tumble
// starts at sqrt(1.0 + 2.25 + 0.25), about 1.87 deg/s, well above the 0.5 deg/s threshold, so the
// phase cannot count as detumbled at the outset.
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

// Reading and resolving share one try block, so a refusal from either is caught. An accepted table
// gives an empty string, which matches none of the expected messages; an exception of another type
// escapes and fails the test.
std::string refusal(const std::string& text) {
    try {
        controllerOf(parse(text));
    } catch (const formats::ToolError& e) {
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
    // Three entries although the table set two: parameters() also lists the one left at its
    // default. The assertion guards the indexing below.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_SAME_BITS(p[0].second, 4e6);  // left at its default
    EXPECT_SAME_BITS(p[1].second, 2.0);
    EXPECT_SAME_BITS(p[2].second, 0.5);

    // A plugin's relative path belongs to the mission's folder.
    EXPECT_EQ(parse("[controller]\nlaw = \"laws/mine.so\"\n" + detumble).controller.law, "missions/laws/mine.so");
    // An absolute path stays as written. Only parse is called here, so neither plugin has to
    // exist.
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
        {"law = \"rate-damper\"\nform = \"double\"", "m.toml:3:8: controller.form: expected \"single\""},
        {"law = \"rate-damper\"\nform = 1", "m.toml:3:8: controller.form: expected \"single\""},
        {"form = \"single\"", "m.toml:2:8: controller.form: the block flies its own three copies"},
        {"law = \"block\"\nform = \"triple\"", "m.toml:3:8: controller.form: the block flies its own"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal("[controller]\n" + c.table + "\n" + detumble);
        // Only the start is compared, so a message may go on to say more, such as the list of a
        // law's parameters.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.table;
    }
}

TEST(LawChoice, AnOverridingBlockSetsTheTablesParametersAside) {
    // The choice still carries gain_torque when its law is replaced, and it must resolve all the
    // same. A table that itself pairs "block" with gain_torque is refused, as the cases above
    // require.
    ControllerChoice choice = parse("[controller]\nlaw = \"rate-damper\"\ngain_torque = 2\n" + detumble).controller;
    choice.law = "block";
    EXPECT_TRUE(Controller::resolve(choice, testLaws).isBlock());
}

// The law sees the magnetometer and attitude sensor as the block would, the
// body rate through the noiseless gyro and the aim as a quaternion; its
// command goes to the actuator it names, clipped, without the block's gains.
TEST(LawFlight, TheLoopHandsTheLawItsInputsAndDrivesTheNamedActuator) {
    // Covers the four modes, one second each, in the order 0, 2, 1, 3. The 20 rows expected below
    // come to five steps of 0.2 s per phase. The starting rate is non-zero on each axis, so a
    // swapped or dropped component would be noticed.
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
    // The loop is driven by hand instead of through fly so that the test keeps hold of this very
    // probe. The loop is given its address, so the probe is declared first and outlives it.
    ClosedLoop loop(m, m.noiseSeed, true, &probe);
    simulation::Stepper stepper(simulation::StepPath::direct);
    std::vector<FlightRow> rows;
    FlightRow row;
    while (!loop.finished()) {
        ASSERT_TRUE(loop.fly(stepper, {}, row));
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 20u);
    // The law is stepped in mode 3 as well, although its command is not used there. Equal sizes
    // are what let row i be paired with entry i.
    ASSERT_EQ(probe.seen.size(), rows.size());
    const plant::SpacecraftSpec& s = m.spacecraft;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FlightRow& r = rows[i];
        const kit::LawInputs& in = probe.seen[i];
        for (int k = 0; k < 3; ++k) {
            EXPECT_SAME_BITS(r.inputs.port(0)[k], in.field_T[k]);
            // Adding 0.0 turns a rate of -0.0 into +0.0, as the gyro's own addition does; without
            // it a comparison of bits could fail on the sign of a zero.
            EXPECT_SAME_BITS(r.rate[k] + 0.0, in.rate_radps[k]);  // the gyro adds its zero bias
        }
        for (int k = 0; k < 4; ++k) EXPECT_SAME_BITS(r.inputs.port(1)[k], in.q_BN[k]);
        EXPECT_SAME_BITS(in.period_s, s.period);
        EXPECT_EQ(in.mode, r.mode);
        EXPECT_EQ(r.inputs.in7, 0u);  // the injector is the block's
        const auto port = [&](int p) {
            return plant::Vector3(r.inputs.port(p)[0], r.inputs.port(p)[1], r.inputs.port(p)[2]);
        };
        // Recomputes the aim from the guidance in the row's own ports: in4 and in5 for mode 2, in2
        // for mode 1. Modes 0 and 3 have no pointing aim and expect the fixed quaternion (1, 0, 0,
        // 0).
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
            // The actuator that the law did not name must stay at rest, here the wheels and in the
            // other branch the magnetorquers.
            EXPECT_SAME_BITS(r.wheelTorque[1], 0.0);
        } else {
            EXPECT_SAME_BITS(r.wheelTorque[0], -1e-4);
            // The probe's default torque of 1.0 cut to the wheels' limit, while the x and z
            // components pass unchanged.
            EXPECT_SAME_BITS(r.wheelTorque[1], s.wheels.maxTorque);
            EXPECT_SAME_BITS(r.wheelTorque[2], 0.5e-3);
            EXPECT_SAME_BITS(r.dipole[0], 0.0);
        }
        // The outputs record the command as the law gave it, before clipping: 1e3 here where the
        // dipole above is maxDipole. In mode 3 they still show -1e-4 although nothing is driven.
        EXPECT_SAME_BITS(r.outputs[0], r.mode == 0 ? 1e3 : -1e-4);
        EXPECT_SAME_BITS(r.outputs[3], 0.0);
    }
}

TEST(LawFlight, TheExampleDamperDetumblesBesideAnIdenticalTwinAndTheParametersReachIt) {
    const Mission m = parse("[controller]\nlaw = \"rate-damper\"\n" + detumble);
    const Controller c = controllerOf(m);
    FlightOptions o;
    o.twin = true;
    // The options hold only a pointer, so the controller has to live until fly returns.
    o.controller = &c;
    const FlightSummary s = fly(m, o);
    ASSERT_TRUE(s.phases[0].detumbledAfter);
    EXPECT_TRUE(s.phases[0].met);
    EXPECT_TRUE(s.failures(m).empty());
    EXPECT_FALSE(s.twin.firstStep);
    // Shows that the twin was compared over the entire flight; otherwise the absence of a first
    // differing step could mean that nothing was compared.
    EXPECT_EQ(s.twin.comparedSteps, s.steps);
    EXPECT_EQ(s.faults.total(), 0u);

    // No gain: no torque, the tumble goes on.
    const Mission idle = parse("[controller]\nlaw = \"rate-damper\"\ngain_dipole = 0\n" + detumble);
    const Controller off = controllerOf(idle);
    o.controller = &off;
    Recorder r;
    fly(idle, o, &r);
    // Without rows the loop below would pass while checking nothing.
    ASSERT_FALSE(r.rows.empty());
    // (Zero times the rate: either sign of zero.)
    for (const FlightRow& row : r.rows) EXPECT_TRUE(row.dipole == plant::Vector3::Zero()) << row.step;
}

TEST(LawFlight, ALawRefusesTheBlocksFaultScriptAndInterface) {
    const Mission m = parse("[controller]\nlaw = \"rate-damper\"\n" + detumble);
    const Controller c = controllerOf(m);
    std::istringstream rows("step,element,copy,value\n1,mode1Integrator0,1,1\n");
    const simulation::FaultScript script = simulation::FaultScript::parse(rows, "f.csv");
    FlightOptions o;
    o.controller = &c;
    o.faultScript = &script;
    EXPECT_THROW(fly(m, o), formats::ToolError);
    // The script is taken away first, so that the second refusal can come only from the step path.
    o.faultScript = nullptr;
    o.path = simulation::StepPath::block;
    EXPECT_THROW(fly(m, o), formats::ToolError);
}

// A law's fault script lands in the law's elements just before its step:
// one copy of a voted element is outvoted, two get through, an input is
// overwritten by the step's own reading.
TEST(LawFlight, AScriptsWritesAreOutvotedInOneCopyAndGetThroughInTwo) {
    const Mission m = parse("[controller]\nlaw = \"bdot\"\n" + detumble);
    const Controller c = Controller::resolve(m.controller);
    // The names come from an instance the controller makes, so that a script is checked against
    // the elements and copies of the law and form about to fly.
    const simulation::LawElements names = lawElementNames(*c.make());
    // Copies are counted from 1. Writing 1 to copy 2 alone leaves two good copies to win the vote;
    // the same value in copies 2 and 3 makes the wrong one the majority. The two flips also agree,
    // because both copies held the same bits beforehand. Copies 1 and 3 show that the pair need
    // not be adjacent.
    const struct {
        std::string rows;
        bool identical;
    } cases[] = {
        {"20,gain_Nms,2,1\n", true},
        {"20,gain_Nms,2,1\n20,gain_Nms,3,1\n", false},
        {"20,last_direction[2],1,0.5\n", true},
        {"20,last_direction[2],1,0.5\n20,last_direction[2],3,0.5\n", false},
        {"20,gain_Nms,1,flip:62\n20,gain_Nms,2,flip:62\n", false},
        {"20,field_T[0],1,1\n20,field_T[0],2,1\n", true},  // read anew by the step
    };
    for (const auto& t : cases) {
        std::istringstream rows("step,element,copy,value\n" + t.rows);
        const simulation::FaultScript script = simulation::FaultScript::parse(rows, "f.csv", &names);
        FlightOptions o;
        o.twin = true;
        o.controller = &c;
        o.faultScript = &script;
        const FlightSummary s = fly(m, o);
        // A write counts once it is made, whether or not the vote then hides it.
        EXPECT_EQ(s.scriptWrites, script.size()) << t.rows;
        if (t.identical) {
            // The dereference is evaluated only when the expectation fails, which is exactly when
            // firstStep holds a value.
            EXPECT_FALSE(s.twin.firstStep) << t.rows << *s.twin.firstStep;
            EXPECT_EQ(s.twin.comparedSteps, s.steps) << t.rows;
        } else {
            ASSERT_TRUE(s.twin.firstStep) << t.rows;
            // The script writes before the law steps, so the outputs already differ in step 20
            // itself and not one step later.
            EXPECT_EQ(*s.twin.firstStep, 20u) << t.rows;
        }
    }
}

// `form = "single"` flies the law's single form, its twin too: one copy of
// each element, so a flip the triple form outvotes gets through, and a
// script's row of copy 2 is refused.
TEST(LawFlight, TheSingleFormFliesWhenTheTableAsksForIt) {
    // The same single flip is flown in both forms, so the form alone decides whether it reaches
    // the outputs. Bit 62 is the highest exponent bit of a double, which makes the change a huge
    // one.
    const std::string rows = "step,element,copy,value\n20,gain_Nms,1,flip:62\n";
    for (const kit::Form form : {kit::Form::triple, kit::Form::single}) {
        const bool single = form == kit::Form::single;
        SCOPED_TRACE(single ? "single" : "triple");
        const Mission m =
            parse(std::string("[controller]\nlaw = \"bdot\"\n") + (single ? "form = \"single\"\n" : "") + detumble);
        // The form is followed through three stages: the choice as read, the resolved controller
        // and the instance it makes. With no form key the table means triple.
        EXPECT_EQ(m.controller.form, form);
        const Controller c = Controller::resolve(m.controller);
        EXPECT_EQ(c.form(), form);
        EXPECT_EQ(c.make()->form(), form);
        const simulation::LawElements names = lawElementNames(*c.make());
        std::istringstream in(rows);
        const simulation::FaultScript script = simulation::FaultScript::parse(in, "f.csv", &names);
        FlightOptions o;
        o.twin = true;
        o.controller = &c;
        o.faultScript = &script;
        const FlightSummary s = fly(m, o);
        EXPECT_EQ(s.twin.firstStep.has_value(), single);
        if (single) {
            EXPECT_EQ(*s.twin.firstStep, 20u);
        }
        // Copy 2 exists only in the triple form. The names taken from the instance above carry
        // that, so the parser can refuse the row before any flight.
        std::istringstream second("step,element,copy,value\n20,gain_Nms,2,1\n");
        if (single) {
            EXPECT_THROW(simulation::FaultScript::parse(second, "f.csv", &names), formats::ToolError);
        } else {
            EXPECT_NO_THROW(simulation::FaultScript::parse(second, "f.csv", &names));
        }
    }
}

// A law's flight gone non-finite names the law's command, not the block's.
TEST(LawFlight, AFlightGoneNonFiniteNamesTheLawsCommand) {
    const Mission m = parse("[controller]\nlaw = \"bdot\"\n" + detumble);
    const Controller c = Controller::resolve(m.controller);
    const simulation::LawElements names = lawElementNames(*c.make());
    // Two copies are needed, since a NaN in one would be outvoted by the other two.
    std::istringstream rows("step,element,copy,value\n5,gain_Nms,1,nan\n5,gain_Nms,2,nan\n");
    const simulation::FaultScript script = simulation::FaultScript::parse(rows, "f.csv", &names);
    FlightOptions o;
    o.controller = &c;
    o.faultScript = &script;
    const FlightSummary s = fly(m, o);
    ASSERT_TRUE(s.nonFinite);
    // Looks for the middle of the message only, leaving the numbers around it free to change.
    EXPECT_NE(s.nonFinite->message.find("rad/s at its end, after the law bdot's command = ("), std::string::npos)
        << s.nonFinite->message;
}

// Keeps one element of two values in three copies and records, at each
// step, the bits its copies hold when the step begins.
class Keeper final : public kit::Law {
public:
    // Static because the flight makes its own Keeper through makeKeeper and the test never holds
    // that instance. Instances share the record, so it must be cleared before a flight, and a
    // twin's steps would be mixed into it.
    static inline std::vector<std::array<std::uint64_t, 6>> seen;
    std::string_view name() const override { return "keeper"; }
    kit::Form form() const override { return kit::Form::triple; }
    bool setParameter(std::string_view, double, std::string& error) override {
        error = "none";
        return false;
    }
    std::vector<std::pair<std::string, double>> parameters() const override { return {}; }
    void reset() override {}
    // Records the copies and never writes them back, so a script's change stays visible in later
    // steps.
    void step(const kit::LawInputs&, kit::LawOutputs& out) override {
        std::array<std::uint64_t, 6> bits{};
        for (std::size_t c = 0; c < 3; ++c) {
            // Value k of copy c, both counted from 0, lands at c * 2 + k.
            for (std::size_t k = 0; k < 2; ++k) bits[c * 2 + k] = std::bit_cast<std::uint64_t>(kept_[c][k]);
        }
        seen.push_back(bits);
        out.actuator = kit::Actuator::magnetorquers;
        out.command[0] = out.command[1] = out.command[2] = 0.0;
    }
    std::span<const kit::ElementView> elements() override { return views_; }
    // Must stay empty: repairing the copies here could wipe out the change the test follows from
    // step to step.
    void scrub() override {}

private:
    double kept_[3][2] = {{1.5, -2.0}, {1.5, -2.0}, {1.5, -2.0}};
    // The view points into this object's own kept_, with its 2 values and 3 copies matching that
    // array. A copied Keeper would still point at the original's storage, so makeKeeper builds
    // each one in place.
    kit::ElementView views_[1] = {{"kept", kit::Role::state, 2, 3, {kept_[0], kept_[1], kept_[2]}}};
};

std::unique_ptr<kit::Law> makeKeeper(kit::Form) { return std::make_unique<Keeper>(); }
const kit::BuiltinLaw keeperLaws[] = {{"keeper", "records its element", makeKeeper}};

TEST(LawFlight, AScriptsFlipFlipsExactlyThatBitOfThatCopyJustBeforeTheStep) {
    const Mission m = parse("[controller]\nlaw = \"keeper\"\n" + detumble);
    const Controller c = Controller::resolve(m.controller, keeperLaws);
    const simulation::LawElements names = lawElementNames(*c.make());
    // Element indices count from 0 and copies from 1: kept[1] of copy 2 is entry 1 * 2 + 1 = 3 of
    // the record, and kept[0] of copy 3 is entry 2 * 2 + 0 = 4.
    std::istringstream rows("step,element,copy,value\n3,kept[1],2,flip:51\n5,kept[0],3,-0.0\n");
    const simulation::FaultScript script = simulation::FaultScript::parse(rows, "f.csv", &names);
    FlightOptions o;
    o.controller = &c;
    o.faultScript = &script;
    Keeper::seen.clear();
    const FlightSummary s = fly(m, o);
    // The loop below reads entries 0 to 6, so the flight must have at least seven steps.
    ASSERT_GE(Keeper::seen.size(), 7u);
    EXPECT_EQ(s.scriptWrites, 2u);
    const std::uint64_t a = std::bit_cast<std::uint64_t>(1.5);
    const std::uint64_t b = std::bit_cast<std::uint64_t>(-2.0);
    const std::array<std::uint64_t, 6> fresh = {a, b, a, b, a, b};
    std::array<std::uint64_t, 6> flipped = fresh;
    // Bit 51 is the top fraction bit and is clear in -2.0, so the flip turns that copy into -3.0.
    flipped[3] ^= std::uint64_t{1} << 51;
    std::array<std::uint64_t, 6> both = flipped;
    both[4] = std::bit_cast<std::uint64_t>(-0.0);
    for (std::size_t i = 0; i < 7; ++i) {
        // Steps count from 0: entries 0 to 2 are untouched, 3 and 4 carry the flip, and from 5 on
        // both changes are there. Comparing bits is what tells -0.0 from 0.0.
        EXPECT_EQ(Keeper::seen[i], i < 3 ? fresh : i < 5 ? flipped : both) << i;
    }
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
    // The same options serve both flights and only the controller changes between them, so any
    // difference must come from that.
    o.randSeed = 5;
    Recorder plain, chosen;
    fly(m, o, &plain);
    // A default-constructed Controller stands for the block.
    const Controller block;
    o.controller = &block;
    fly(m, o, &chosen);
    ASSERT_EQ(plain.rows.size(), chosen.rows.size());
    for (std::size_t i = 0; i < plain.rows.size(); ++i) {
        for (std::size_t k = 0; k < plain.rows[i].outputs.size(); ++k) {
            EXPECT_IDENTICAL_BITS(plain.rows[i].outputs[k], chosen.rows[i].outputs[k]);
        }
        // The attitude is compared besides the outputs, so that a difference in the motion itself
        // is caught too.
        for (int k = 0; k < 4; ++k) {
            EXPECT_IDENTICAL_BITS(plain.rows[i].attitude[k], chosen.rows[i].attitude[k]);
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn::flight

// Mission files: the keys with their units and defaults, and every kind of
// bad input refused with the file, line, column and key.
#include "flight/mission.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>

#include "formats/error.h"

namespace vesperlanthorn::flight {
namespace {

// Checks the mission reader from the outside: text goes in, mostly through parse, and the tests
// look at the Mission that comes out or at the message of the ToolError that is thrown. Good input
// is compared by exact equality, in SI units and control steps. Bad input is a table of small
// documents, each with the place and problem its message must name. The tests of
// missionTextWithoutFaults write a mission back to text and read it again, so reader and writer
// are tested against each other. Two tests work on real paths, one of them with a temporary file.
constexpr double degree = std::numbers::pi / 180.0;

// The name m.toml begins the messages, and the folder missions is put before relative paths in the
// text; the expectations below rely on both.
Mission parse(const std::string& text) { return parseMission(text, "m.toml", "missions"); }

TEST(Mission, DefaultsAndUnits) {
    const Mission m = parse(
        "[orbit]\naltitude_km = 600\ninclination_deg = 51.6\n"
        "[sensors.attitude]\nnoise_arcsec = 3600\n"
        "[[phase]]\nmode = 0\nduration_s = 100\n"
        "[[phase]]\nname = \"sun\"\nmode = 1\ntarget = \"inertial\"\nvector = [1, 0, 0]\n"
        "duration_s = 50\nfaults = [{ from_s = 10, count = 3 }]\n");
    const plant::SpacecraftSpec& s = m.spacecraft;
    EXPECT_EQ(s.period, 0.2);
    EXPECT_EQ(s.substeps, 4);
    EXPECT_EQ(s.inertia(1, 1), 2.8);
    EXPECT_EQ(s.inertia(0, 1), 0.05);
    EXPECT_EQ(s.orbit.altitude, 600e3);
    EXPECT_EQ(s.orbit.inclination, 51.6 * degree);
    EXPECT_EQ(s.initial.rate[1], -4.0 * degree);
    // 3600 arcsec are one degree, here in radians, and the two must agree to the last bit.
    EXPECT_EQ(s.attitudeSensor.noise, degree);
    EXPECT_EQ(s.magnetometer.noise, 20e-9);
    EXPECT_EQ(s.wheels.gain, 40.0);
    EXPECT_EQ(m.noiseSeed, 1u);
    ASSERT_EQ(m.phases.size(), 2u);
    EXPECT_EQ(m.phases[0].name, "phase 1");
    EXPECT_EQ(m.phases[0].plan.steps, 500u);  // 100 s in whole control periods
    // The default hold of 60 s at 0.2 s per step. It is counted although until_detumbled is false
    // in this phase.
    EXPECT_EQ(m.phases[0].plan.holdSteps, 300u);
    EXPECT_EQ(m.phases[0].plan.rateThreshold, 0.5 * degree);
    EXPECT_FALSE(m.phases[0].plan.untilDetumbled);
    EXPECT_EQ(m.phases[1].name, "sun");
    EXPECT_EQ(m.phases[1].target.vector, plant::VectorTarget::inertial);
    EXPECT_EQ(m.phases[1].bound, degree);
    EXPECT_EQ(m.phases[1].settle, 25.0);
    ASSERT_EQ(m.phases[1].faults.size(), 1u);
    EXPECT_EQ(m.phases[1].faults[0].to, 50.0);  // to the phase's end
    EXPECT_EQ(m.phases[1].faults[0].count, 3u);
    // 500 steps of the first phase and 250 of the second, 50 s at 0.2 s.
    EXPECT_EQ(m.maxSteps(), 750u);
    EXPECT_FALSE(m.faultScript);
    // fault_script stands before the [[phase]] header, since after it the key would belong to the
    // phase.
    const Mission scripted = parse("fault_script = \"f.csv\"\n[[phase]]\nmode = 3\nduration_s = 1\n");
    EXPECT_EQ(*scripted.faultScript, "missions/f.csv");  // beside the mission file
}

// The plausibility ranges give way to the mission's own word for it.
TEST(Mission, ImplausibleValuesFlyWhenTheMissionSaysSo) {
    // Both values break a plausibility range but not a hard limit: 60000 km against 50000 and 1e6,
    // and 2e5 kg m^2 against 1e5 and 1e9. The moments also fit a rigid body, as 3e5 is less than
    // 2e5 + 2e5.
    const Mission m = parse("[flight]\ncheck_plausible = false\n[orbit]\naltitude_km = 60000\n"
                            "[spacecraft]\ninertia_kgm2 = [2e5, 2e5, 3e5]\n"
                            "[[phase]]\nmode = 0\nduration_s = 10\n");
    EXPECT_EQ(m.spacecraft.orbit.altitude, 60000e3);
    EXPECT_EQ(m.spacecraft.inertia(2, 2), 3e5);
}

// Pins the shape of the built-in mission that the next test builds on: modes 0, 2 and 1 in that
// order, the first with until_detumbled set, and at least one fault window in each phase. Without
// the windows, taking the faults out would prove nothing.
TEST(Mission, TheBuiltInMissionReadsAndNamesItself) {
    const Mission m = builtinMission();
    EXPECT_EQ(m.source, "the built-in mission");
    ASSERT_EQ(m.phases.size(), 3u);
    EXPECT_EQ(m.phases[0].plan.mode, 0u);
    EXPECT_TRUE(m.phases[0].plan.untilDetumbled);
    EXPECT_EQ(m.phases[1].plan.mode, 2u);
    EXPECT_EQ(m.phases[2].plan.mode, 1u);
    for (const Phase& p : m.phases) EXPECT_FALSE(p.faults.empty()) << p.name;
    EXPECT_EQ(m.text, builtinMissionText());
}

// Without its faults a mission keeps everything else; written lines are
// commented out where the keys have lines of their own, else the table is
// printed anew.
TEST(Mission, WithoutFaultsKeepsTheRestAndReadsBackExactly) {
    // The phases are an inline array on one line, so the faults cannot be commented out by line
    // and the text has to be printed anew.
    const std::string inlinePhases =
        "fault_script = \"f.csv\"\nphase = [{ mode = 2, duration_s = 10, faults = [{ count = 2 }] }]\n"
        "[spacecraft]\nrate_deg_s = [0.1, 0.2, 0.3]\n";
    for (const Mission& m : {builtinMission(), parse(inlinePhases)}) {
        const std::string text = missionTextWithoutFaults(m);
        const Mission again = parse(text);
        EXPECT_FALSE(again.faultScript);
        ASSERT_EQ(again.phases.size(), m.phases.size());
        for (std::size_t i = 0; i < m.phases.size(); ++i) {
            EXPECT_TRUE(again.phases[i].faults.empty());
            EXPECT_EQ(again.phases[i].plan.steps, m.phases[i].plan.steps);
        }
        // Exact equality: the numbers in the text must read back to the same doubles, not to near
        // ones.
        EXPECT_EQ(again.spacecraft.initial.rate, m.spacecraft.initial.rate);
        EXPECT_EQ(again.spacecraft.inertia, m.spacecraft.inertia);
    }
    const std::string builtin = missionTextWithoutFaults(builtinMission());
    // The opening comment is still at position 0, so the text was edited and not printed from the
    // table, which would lose comments.
    EXPECT_EQ(builtin.find("# The built-in mission"), 0u);
    EXPECT_NE(builtin.find("\n# faults = [{ from_s = 200, to_s = 800, count = 2 }]\n"),
              std::string::npos);
    // Nothing that contains fault may remain, which covers the faults of the phase and
    // fault_script with one search.
    EXPECT_EQ(missionTextWithoutFaults(parse(inlinePhases)).find("fault"), std::string::npos);
}

// With a law the text carries the law: its [controller] table in place of
// the mission's (however that was written), the form, and every parameter
// as the law holds it, bit for bit.
TEST(Mission, WithoutFaultsCarriesTheLawItsFormAndEveryParameter) {
    const std::string phases = "[[phase]]\nmode = 0\nduration_s = 10\nfaults = [{ count = 2 }]\n";
    // No controller at all, a table with its header, an inline table and dotted keys: four forms
    // that have to give way to the law that is passed in.
    const std::string tables[] = {
        "",
        "[controller]\nlaw = \"quaternion_pd\"\nkp_Nm_per_rad = 1\n",
        "controller = { law = \"block\" }\n",
        "controller.law = \"bdot\"\ncontroller.gain_Nms = 3\n",
    };
    ControllerChoice choice;
    choice.law = "bdot";
    // Values that a careless printout would change: 0.1 + 0.2 needs 17 significant digits, 5e-324
    // is the smallest positive double, and -0.0 differs from 0.0 in its sign bit alone.
    choice.parameters = {{"gain_Nms", 0.1 + 0.2, ""}, {"field_floor_T", 5e-324, ""}, {"max_dipole_Am2", -0.0, ""}};
    const Controller bdot = Controller::resolve(choice);
    for (const std::string& table : tables) {
        for (const kit::Form form : {kit::Form::triple, kit::Form::single}) {
            SCOPED_TRACE(table);
            // The controller text goes first because dotted keys at the top level must come before
            // any table header; after [spacecraft] they would belong to that table.
            const Mission m = parse(table + "[spacecraft]\nrate_deg_s = [0.1, 0.2, 0.3]\n" + phases);
            const std::string text = missionTextWithoutFaults(m, bdot, form);
            EXPECT_EQ(text.find("\nfaults = ["), std::string::npos) << text;
            const Mission again = parse(text);
            EXPECT_TRUE(again.phases[0].faults.empty());
            EXPECT_EQ(again.spacecraft.initial.rate, m.spacecraft.initial.rate);
            EXPECT_EQ(again.controller.law, "bdot");
            EXPECT_EQ(again.controller.form, form);
            const auto flown = Controller::resolve(again.controller).parameters();
            const auto given = bdot.parameters();
            ASSERT_EQ(flown.size(), given.size()) << text;
            for (std::size_t k = 0; k < given.size(); ++k) {
                EXPECT_EQ(flown[k].first, given[k].first);
                // Compares the bits because == takes -0.0 and 0.0 for equal and would miss a lost
                // sign.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(flown[k].second), std::bit_cast<std::uint64_t>(given[k].second))
                    << given[k].first << "\n" << text;
            }
        }
    }
    // A table of its own lines is commented out, the law's appended.
    const std::string text = missionTextWithoutFaults(parse(tables[1] + phases), bdot, kit::Form::single);
    EXPECT_NE(text.find("# law = \"quaternion_pd\"\n"), std::string::npos) << text;
    // The parameters stand in an order of the writer's, not the one they were given in choice, and
    // each has just the digits that read back to the same double.
    EXPECT_NE(text.find("\n[controller]\nlaw = \"bdot\"\nform = \"single\"\ngain_Nms = 0.30000000000000004\n"
                        "max_dipole_Am2 = -0.0\nfield_floor_T = 5e-324\n"),
              std::string::npos)
        << text;
}

// One document that must be refused, with what its message has to say. where is compared with the
// start of the message and problem is looked for anywhere in it, so an empty problem accepts any
// wording.
struct BadMission {
    std::string text;
    const char* where;    // the start of the message: file, line, column, key
    const char* problem;  // a part of the rest
};

constexpr const char* phase = "[[phase]]\nmode = 0\nduration_s = 10\n";

// A bad value is blamed at the value, an unknown key at the key, and a missing key where its table
// begins. So control_period_s = "fast" gives column 20, after 16 characters of key, a space, the
// equals sign and another space, while a phase without mode gives 1:1. Many of the documents also
// lack a phase, which does not matter: the phases are read after those tables, and the first
// complaint ends the reading.
TEST(Mission, BadInputNamesTheFileLineAndKey) {
    const std::string p = phase;
    const BadMission cases[] = {
        // Unknown keys, in the document and in a table.
        {"flihgt = 1\n", "m.toml:1:1: flihgt:", "unknown key; expected one of: flight,"},
        {"[spacecraft]\ninertia = [1, 2, 3]\n", "m.toml:2:1: spacecraft.inertia:",
         "unknown key in spacecraft; expected one of: inertia_kgm2,"},
        {"[[phase]]\nmode = 0\nduration_s = 10\nmdoe = 1\n", "m.toml:4:1: phase[1].mdoe:",
         "unknown key in phase[1]"},
        {"[orbit]\n\"alt\\u001b[2J\\n\" = 1\n", "m.toml:2:1: orbit.\"alt\\u001B[2J\\n\":", "unknown key in orbit"},
        // Wrong types.
        {"[flight]\ncontrol_period_s = \"fast\"\n", "m.toml:2:20: flight.control_period_s:",
         "expected a number, found a string"},
        {"[flight]\nsubsteps = 2.5\n", "m.toml:2:12: flight.substeps:",
         "expected an integer, found a floating-point number"},
        {"[spacecraft]\nrate_deg_s = [1, 2]\n", "m.toml:2:14: spacecraft.rate_deg_s:",
         "expected an array of 3 numbers, found 2 elements"},
        {"[spacecraft]\nrate_deg_s = [1, true, 2]\n", "m.toml:2:18: spacecraft.rate_deg_s[2]:",
         "expected a number, found a boolean"},
        {"orbit = 3\n", "m.toml:1:9: orbit:", "expected a table, found an integer"},
        {"[[phase]]\nmode = 0\nduration_s = 10\nuntil_detumbled = 1\n",
         "m.toml:4:19: phase[1].until_detumbled:", "expected true or false"},
        // Missing values.
        {"[flight]\nsubsteps = 2\n", "m.toml:1:1: phase:", "missing (at least one [[phase]] table)"},
        {"[[phase]]\nduration_s = 10\n", "m.toml:1:1: phase[1].mode:", "missing"},
        {"[[phase]]\nmode = 1\n", "m.toml:1:1: phase[1].duration_s:", "missing"},
        {"[[phase]]\nmode = 1\nduration_s = 10\ntarget = \"inertial\"\n",
         "m.toml:1:1: phase[1].vector:", "missing (target = \"inertial\" needs it)"},
        // Out of range.
        {"[spacecraft]\ninertia_kgm2 = [-1, 2, 2]\n", "m.toml:2:16: spacecraft.inertia_kgm2:",
         "the moments of inertia must be positive"},
        {"[spacecraft]\ninertia_kgm2 = [[2, 3, 0], [3, 2, 0], [0, 0, 2]]\n",
         "m.toml:2:16: spacecraft.inertia_kgm2:", "the tensor must be positive definite"},
        {"[spacecraft]\ninertia_kgm2 = [[2, 0.1, 0], [0, 2, 0], [0, 0, 2]]\n",
         "m.toml:2:16: spacecraft.inertia_kgm2:", "the tensor must be symmetric"},
        {"[spacecraft]\ninertia_kgm2 = [1, 1, 3]\n", "m.toml:2:16: spacecraft.inertia_kgm2:",
         "no rigid body has these principal moments"},
        {"[spacecraft]\ninertia_kgm2 = [[2, 0, 0], [0, 2], [0, 0, 2]]\n",
         "m.toml:2:28: spacecraft.inertia_kgm2[2]:", "expected a row of 3 numbers"},
        {"[flight]\ncontrol_period_s = 0\n", "m.toml:2:20: flight.control_period_s:",
         "must be positive"},
        {"[flight]\nsubsteps = 0\n", "m.toml:2:12: flight.substeps:", "must be 1 to 1000"},
        {"[orbit]\naltitude_km = nan\n", "m.toml:2:15: orbit.altitude_km:", "must be finite"},
        {"[orbit]\ninclination_deg = 200\n", "m.toml:2:19: orbit.inclination_deg:",
         "must be 0 to 180"},
        {"[spacecraft]\nattitude = [1, 0, 0.1, 0]\n", "m.toml:2:12: spacecraft.attitude:",
         "must be a unit quaternion"},
        {"[sensors.magnetometer]\nnoise_nt = -1\n", "m.toml:2:12: sensors.magnetometer.noise_nt:",
         "must be 0 or more"},
        {"[actuators.wheels]\ngain_nm = 0\n", "m.toml:2:11: actuators.wheels.gain_nm:",
         "must be positive"},
        {"[spacecraft]\nwheel_momentum_nms = [0, 0.6, 0]\n",
         "m.toml:2:22: spacecraft.wheel_momentum_nms:", "exceeds actuators.wheels.max_momentum_nms"},
        {"[[phase]]\nmode = 5\nduration_s = 10\n", "m.toml:2:8: phase[1].mode:",
         "must be 0, 1, 2, or 3 (no law)"},
        {"[[phase]]\nmode = 0\nduration_s = 0.05\n", "m.toml:3:14: phase[1].duration_s:",
         "must last at least one control period"},
        {"[[phase]]\nmode = 2\ntarget = \"nadir\"\nduration_s = 10\n",
         "m.toml:3:10: phase[1].target:", "mode 2 targets are lvlh or inertial"},
        {"[[phase]]\nmode = 2\nduration_s = 10\nuntil_detumbled = true\n",
         "m.toml:4:19: phase[1].until_detumbled:", "applies only to mode-0 phases"},
        {"[[phase]]\nmode = 2\nduration_s = 10\nsettle_s = 10\n", "m.toml:4:12: phase[1].settle_s:",
         "must be 0 or more and less than duration_s"},
        {"[[phase]]\nmode = 2\ntarget = \"inertial\"\nx_axis = [1, 0, 0]\nz_axis = [2, 0, 0]\n"
         "duration_s = 10\n",
         "m.toml:5:10: phase[1].z_axis:", "must not be parallel to x_axis"},
        {"[[phase]]\nmode = 1\ntarget = \"inertial\"\nvector = [0, 0, 0]\nduration_s = 10\n",
         "m.toml:4:10: phase[1].vector:", "must not be the zero vector"},
        {p + "faults = [{ from_s = 5, to_s = 5 }]\n",
         "m.toml:4:32: phase[1].faults[1].to_s:", "must be after from_s"},
        {p + "faults = [{ count = 0 }]\n", "m.toml:4:21: phase[1].faults[1].count:",
         "must be 1 to 4294967295"},
        {p + "[[phase]]\nmode = 3\nduration_s = -1\n",
         "m.toml:6:14: phase[2].duration_s:", "must be positive"},
        // Implausible: in the wrong unit, most likely (the key lets them fly).
        {"[orbit]\naltitude_km = 550000\n", "m.toml:2:15: orbit.altitude_km:",
         "550000 km is outside the plausible 100 to 50000 km of a circular orbit (is it in km?); "
         "if it is meant, set [flight] check_plausible = false"},
        {"[orbit]\naltitude_km = 0.55\n", "m.toml:2:15: orbit.altitude_km:", "is outside the plausible"},
        {"[spacecraft]\ninertia_kgm2 = [24000000, 28000000, 31000000]\n", "m.toml:2:16: spacecraft.inertia_kgm2:",
         "a moment of 2.4e+07 kg m^2 is outside the plausible 1e-4 to 1e5 kg m^2 (is it in kg m^2?)"},
        {"[flight]\ncheck_plausible = 1\n", "m.toml:2:19: flight.check_plausible:", "expected"},
        // The flight steps whole control periods.
        {"[[phase]]\nmode = 0\nduration_s = 100.1\n", "m.toml:3:14: phase[1].duration_s:",
         "100.1 s is not a whole number of control periods (0.2 s): 500.5 periods"},
        {"[[phase]]\nmode = 0\nuntil_detumbled = true\nhold_s = 10.1\nduration_s = 100\n",
         "m.toml:4:10: phase[1].hold_s:", "is not a whole number of control periods"},
        // Beyond what any spacecraft has, where the first step went non-finite.
        {"[spacecraft]\ninertia_kgm2 = [1e300, 1e300, 1e300]\n", "m.toml:2:16: spacecraft.inertia_kgm2:",
         "the moments of inertia must be 1e-6 to 1e9 kg m^2"},
        {"[spacecraft]\ninertia_kgm2 = [1e-300, 1e-300, 1e-300]\n", "m.toml:2:16: spacecraft.inertia_kgm2:",
         "the moments of inertia must be 1e-6 to 1e9 kg m^2"},
        {"[spacecraft]\ninertia_kgm2 = [5e-324, 5e-324, 5e-324]\n", "m.toml:2:16: spacecraft.inertia_kgm2:",
         "the moments of inertia must be 1e-6 to 1e9 kg m^2"},
        {"[spacecraft]\ninertia_kgm2 = [[1, 0.9999995, 0], [0.9999995, 1, 0], [0, 0, 1]]\n",
         "m.toml:2:16: spacecraft.inertia_kgm2:", "the principal moments must be 1e-6 kg m^2 or more"},
        {"[spacecraft]\nrate_deg_s = [1e308, 1e308, 0]\n", "m.toml:2:14: spacecraft.rate_deg_s:",
         "each component must be within +-3600 deg/s"},
        {"[spacecraft]\nrate_deg_s = [0, -3600.5, 0]\n", "m.toml:2:14: spacecraft.rate_deg_s:",
         "each component must be within +-3600 deg/s"},
        {"[flight]\ncontrol_period_s = 1000.5\n", "m.toml:2:20: flight.control_period_s:",
         "must be positive, at most 1000 s"},
        {"[orbit]\naltitude_km = 1e308\n", "m.toml:2:15: orbit.altitude_km:",
         "must be positive, at most 1e+06 km"},
        {"[sensors.attitude]\nnoise_arcsec = 1e300\n", "m.toml:2:16: sensors.attitude.noise_arcsec:",
         "must be 0 or more, at most 648000 arcsec"},
        {"[sensors.attitude]\nbias_arcsec = [0, 0, -648001]\n", "m.toml:2:15: sensors.attitude.bias_arcsec:",
         "each component must be within +-648000 arcsec"},
        {"[actuators.magnetorquers]\nmax_dipole_am2 = 1e300\n",
         "m.toml:2:18: actuators.magnetorquers.max_dipole_am2:", "must be positive, at most 1e+05 A m^2"},
        {"[actuators.wheels]\nmax_torque_nm = 1e300\n", "m.toml:2:17: actuators.wheels.max_torque_nm:",
         "must be positive, at most 1000 N m"},
        {"[actuators.wheels]\nmax_momentum_nms = 1e300\n", "m.toml:2:20: actuators.wheels.max_momentum_nms:",
         "must be positive, at most 10000 N m s"},
        // A default that does not fit is blamed where its table begins.
        {"[flight]\ncontrol_period_s = 200\n[[phase]]\nmode = 0\nduration_s = 2000\n",
         "m.toml:3:1: phase[1].hold_s:", "the default of 60 s does not last one control period (200 s): give hold_s"},
        // Not TOML at all.
        {"[flight]\nsubsteps = 2\nsubsteps = 3\n", "m.toml:3:", "cannot redefine existing integer"},
        {"[flight\n", "m.toml:1:", ""},
    };
    // ADD_FAILURE and EXPECT let the loop go on, so one run lists all the cases that fail, each
    // with its text.
    for (const BadMission& c : cases) {
        const std::string& text = c.text;
        try {
            parse(text);
            ADD_FAILURE() << "accepted:\n" << text;
        } catch (const formats::ToolError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.exitStatus(), formats::exitBadInput);
            // The prefix carries file, line, column and key, so a right message at the wrong place
            // fails; the two cases that are not TOML give the line alone.
            EXPECT_TRUE(message.starts_with(c.where)) << message << "\nfor:\n" << text;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message << "\nfor:\n" << text;
        }
    }
}

// The message is compared whole: path and problem, with no line or column, as nothing has been
// parsed yet.
TEST(Mission, AFileThatCannotBeReadIsNamed) {
    try {
        readMission("/nonexistent/mission.toml");
        ADD_FAILURE();
    } catch (const formats::ToolError& e) {
        EXPECT_EQ(std::string(e.what()), "/nonexistent/mission.toml: cannot open the mission file");
    }
}

// A direction is any finite vector but zero: one whose squared length would
// overflow or underflow is scaled exactly by a power of two, so that long
// perpendicular axes are not taken for parallel; any other is kept as written.
TEST(Mission, DirectionsOfAnyFiniteLengthAreTakenAsDirections) {
    // Returns the target by value, so it outlives the Mission parsed here, which is gone when the
    // lambda returns.
    const auto axes = [](const std::string& x, const std::string& z) {
        return parse("[[phase]]\nmode = 2\ntarget = \"inertial\"\nx_axis = " + x + "\nz_axis = " + z +
                     "\nduration_s = 10\n")
            .phases[0]
            .target;
    };
    // The square of 1e308 overflows, so the axis is divided by 2^1023, the power of two in it, and
    // comes to about 1.11.
    const plant::PointingTarget longAxes = axes("[1e308, 0, 0]", "[0, 0, -1e308]");
    EXPECT_EQ(longAxes.xAxis, plant::Vector3(1e308 / 0x1p1023, 0.0, 0.0));
    EXPECT_EQ(longAxes.zAxis, plant::Vector3(0.0, 0.0, -1e308 / 0x1p1023));
    // Now the squares underflow to zero. 5e-324 is 2^-1074 and becomes exactly 1; 1e-300 has
    // exponent -997, so both its components are multiplied by 2^997 and come to about 1.34.
    const plant::PointingTarget shortAxes = axes("[0, 5e-324, 0]", "[1e-300, 0, 1e-300]");
    EXPECT_EQ(shortAxes.xAxis, plant::Vector3(0.0, 1.0, 0.0));
    EXPECT_EQ(shortAxes.zAxis, plant::Vector3(1e-300 * 0x1p997, 0.0, 1e-300 * 0x1p997));
    // The -1e-30 squares to 1e-60, but the whole squared length is still about 49, a normal
    // number, so nothing is scaled.
    const plant::PointingTarget asWritten = axes("[3, 0.5, 0]", "[0, -1e-30, 7]");
    EXPECT_EQ(asWritten.xAxis, plant::Vector3(3.0, 0.5, 0.0));
    EXPECT_EQ(asWritten.zAxis, plant::Vector3(0.0, -1e-30, 7.0));
    // Mode 1 takes its vector through the same path, and equal components stay equal because one
    // power of two serves the whole vector.
    const Mission sun = parse("[[phase]]\nmode = 1\ntarget = \"inertial\"\nvector = [1e308, 1e308, 0]\n"
                              "duration_s = 10\n");
    EXPECT_EQ(sun.phases[0].target.direction, plant::Vector3(1e308 / 0x1p1023, 1e308 / 0x1p1023, 0.0));
    // Long parallel axes are still parallel.
    EXPECT_THROW(axes("[1e308, 0, 0]", "[-1e300, 0, 0]"), formats::ToolError);
}

TEST(Mission, NamesAreQuotedAsTomlWouldWriteThem) {
    // The length 9 is passed because the literal holds a NUL, at which the string would otherwise
    // end. U+009B is a control character and is escaped, while the no-break space U+00A0 and the
    // accented letters go through unchanged.
    const struct {
        std::string name;
        const char* quoted;
    } cases[] = {
        {"detumble", "\"detumble\""},
        {"sun \"A\" \\ B", "\"sun \\\"A\\\" \\\\ B\""},
        {std::string("de\0tumble", 9), "\"de\\u0000tumble\""},
        {"\x1b[31mred\x1b[0m", "\"\\u001B[31mred\\u001B[0m\""},
        {"two\nlines\r\tand\b\f", "\"two\\nlines\\r\\tand\\b\\f\""},
        {"del\x7f csi\xc2\x9b nbsp\xc2\xa0 \xc3\xa9t\xc3\xa9", "\"del\\u007F csi\\u009B nbsp\xc2\xa0 \xc3\xa9t\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quotedName(c.name), c.quoted);
        // And it reads back as the name.
        EXPECT_EQ(parse("[[phase]]\nname = " + quotedName(c.name) + "\nmode = 3\nduration_s = 1\n")
                      .phases[0]
                      .name,
                  c.name);
    }
}

// An endless input stops at the limit with a message instead of taking all
// memory; a file of exactly the limit is read.
TEST(Mission, AFileLongerThanTheLimitIsRefusedWithItsName) {
    try {
        // /dev/zero has no end, so this call comes back at all only if the reading stops at the
        // limit.
        readMission("/dev/zero");
        ADD_FAILURE() << "accepted /dev/zero";
    } catch (const formats::ToolError& e) {
        EXPECT_EQ(e.exitStatus(), formats::exitBadInput);
        EXPECT_EQ(std::string(e.what()), "/dev/zero: the mission file is longer than 1048576 bytes "
                                         "(1 MiB), the most a mission file may hold");
    }
    const std::string path = testing::TempDir() + "mission_limit.toml";
    // The # opens a comment that the padding x then fills, so the document stays valid TOML with
    // one phase at any length.
    std::string text = std::string(phase) + "#";
    text.resize(maxMissionBytes, 'x');  // a comment to the limit
    for (const std::size_t size : {maxMissionBytes, maxMissionBytes + 1}) {
        text.resize(size, 'x');
        // Binary keeps the byte count exact on platforms that translate line ends. The stream is a
        // temporary, so the file is flushed and closed before readMission opens it.
        std::ofstream(path, std::ios::binary) << text;
        if (size == maxMissionBytes) {
            EXPECT_EQ(readMission(path).phases.size(), 1u);
            continue;
        }
        try {
            readMission(path);
            ADD_FAILURE() << "accepted " << size << " bytes";
        } catch (const formats::ToolError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": the mission file is longer than 1048576 bytes "
                                                    "(1 MiB), the most a mission file may hold");
        }
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vesperlanthorn::flight

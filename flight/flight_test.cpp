// Flights: the built-in mission detumbles and points within its bounds and
// masks every copy-1 fault; two corrupted copies make the flight leave its
// twin; a non-finite state stops the flight; the pointing loops respond as
// the linear analysis says; both step paths fly the same.
#include "flight/flight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <utility>
#include <vector>

#include "flight/trajectory.h"
#include "formats/number_format.h"
#include "test_support/bits.h"

namespace vesperlanthorn::flight {
namespace {

constexpr double degree = std::numbers::pi / 180.0;

struct Recorder : FlightObserver {
    std::vector<FlightRow> rows;
    void step(const FlightRow& row) override { rows.push_back(row); }
};

Mission parse(const std::string& text) { return parseMission(text, "test.toml", "."); }

simulation::FaultScript script(const std::string& rows) {
    std::istringstream in("step,element,copy,value\n" + rows);
    return simulation::FaultScript::parse(in, "faults.csv");
}

// A short pointing mission with noise, in LVLH.
const std::string pointing = R"(
[orbit]
raan_deg = 40
phase_deg = 20
[spacecraft]
rate_deg_s = [0.1, -0.05, 0.08]
attitude = [0.5, 0.5, -0.5, 0.5]
[[phase]]
mode = 2
duration_s = 100
)";

// The built-in mission as it was before it had its environment.
Mission oldBuiltinMission() { return readMission(VESPERLANTHORN_MISSIONS_DIR "/builtin_dipole.toml"); }

TEST(Flight, TheOldBuiltInMissionDetumblesPointsAndMasksEveryCopyOneFault) {
    const Mission m = oldBuiltinMission();
    EXPECT_FALSE(m.environment.present);
    FlightOptions o;
    o.twin = true;
    o.randSeed = 1;
    const FlightSummary s = fly(m, o);
    ASSERT_EQ(s.phases.size(), 3u);
    // The documented figures: detumbled (below 0.5 deg/s for 60 s) within
    // 3000 s, each pointing phase within 1 degree from 900 s on.
    ASSERT_TRUE(s.phases[0].detumbledAfter);
    EXPECT_LT(*s.phases[0].detumbledAfter, 3000.0);
    EXPECT_TRUE(s.phases[0].met);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(s.phases[i].met) << s.phases[i].name;
        EXPECT_LT(s.phases[i].worstAfterSettle, 1.0 * degree) << s.phases[i].name;
        ASSERT_TRUE(s.phases[i].settledAfter) << s.phases[i].name;
        EXPECT_LT(*s.phases[i].settledAfter, 600.0) << s.phases[i].name;
    }
    EXPECT_TRUE(s.failures(m).empty());
    EXPECT_EQ(s.failureMask(), 0u);
    EXPECT_FALSE(s.failedAt);
    EXPECT_FALSE(s.nonFinite);
    // Thousands of faults, all in copy 1, and not one bit of the flight
    // changed. Sensor noise keeps every input off the exact zeros where a
    // -0 could pass a vote (the sweep's axis cases), and the orbit and the
    // sun vector are not along any axis.
    EXPECT_GT(s.faults.total(), 10000u);
    for (int c = 1; c <= 4; ++c) EXPECT_GT(s.faults.category(c), 0u);
    EXPECT_TRUE(s.twin.flown);
    EXPECT_EQ(s.twin.comparedSteps, s.steps);
    EXPECT_FALSE(s.twin.firstStep);
    EXPECT_EQ(s.twin.maxAttitudeDifference, 0.0);
}

// In its environment: the same phases within the same bounds (the sun
// pointing phase settles later, from a slew of some 100 degrees), the
// faults masked, and the anomaly and the shadow counted.
TEST(Flight, TheBuiltInMissionFliesItsEnvironmentWithinItsBounds) {
    const Mission m = builtinMission();
    ASSERT_TRUE(m.environment.present);
    EXPECT_EQ(m.environment.field, FieldModel::igrf13);
    EXPECT_TRUE(m.phases[2].sunTarget);
    FlightOptions o;
    o.twin = true;
    o.randSeed = 1;
    const FlightSummary s = fly(m, o);
    ASSERT_EQ(s.phases.size(), 3u);
    ASSERT_TRUE(s.phases[0].detumbledAfter);
    EXPECT_LT(*s.phases[0].detumbledAfter, 3000.0);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(s.phases[i].met) << s.phases[i].name;
        EXPECT_LT(s.phases[i].worstAfterSettle, 1.0 * degree) << s.phases[i].name;
        ASSERT_TRUE(s.phases[i].settledAfter) << s.phases[i].name;
        EXPECT_LT(*s.phases[i].settledAfter, m.phases[i].settle) << s.phases[i].name;
    }
    EXPECT_TRUE(s.failures(m).empty());
    EXPECT_GT(s.faults.total(), 10000u);
    EXPECT_FALSE(s.twin.firstStep);
    EXPECT_TRUE(s.environment);
    EXPECT_GT(s.eclipseShare(), 0.2);
    EXPECT_LT(s.eclipseShare(), 0.4);
}

TEST(Flight, TwoCorruptedCopiesMakeTheFlightLeaveItsTwin) {
    const Mission m = parse(pointing);
    struct Case {
        const char* rows;
        bool parts;
    };
    const Case cases[] = {
        {"300,mode2Integrator1,1,1e-3\n", false},  // one copy: outvoted
        {"300,mode2Integrator1,1,1e-3\n300,mode2Integrator1,2,1e-3\n", true},
        {"300,in3Elem2,2,0.3\n300,in3Elem2,3,0.3\n", true},
    };
    for (const Case& c : cases) {
        const simulation::FaultScript writes = script(c.rows);
        FlightOptions o;
        o.twin = true;
        o.faultScript = &writes;
        const FlightSummary s = fly(m, o);
        EXPECT_EQ(s.scriptWrites, c.parts ? 2u : 1u);
        if (!c.parts) {
            EXPECT_FALSE(s.twin.firstStep) << c.rows;
            continue;
        }
        ASSERT_TRUE(s.twin.firstStep) << c.rows;
        EXPECT_EQ(*s.twin.firstStep, 300u) << c.rows;
        EXPECT_EQ(s.twin.firstWhat.substr(0, 4), "out0") << c.rows;
        EXPECT_GT(s.twin.maxAttitudeDifference, 1e-6) << c.rows;
    }
}

TEST(Flight, ANonFiniteStateStopsTheFlightAtItsStep) {
    const Mission m = parse(pointing);
    const simulation::FaultScript writes =
        script("50,mode2Integrator0,1,nan\n50,mode2Integrator0,2,nan\n");
    FlightOptions o;
    o.faultScript = &writes;
    Recorder r;
    const FlightSummary s = fly(m, o, &r);
    ASSERT_TRUE(s.nonFinite);
    EXPECT_EQ(s.nonFinite->step, 50u);
    EXPECT_EQ(r.rows.size(), 51u);
    EXPECT_TRUE(std::isnan(r.rows.back().outputs[0]));
    EXPECT_NE(s.nonFinite->message.find("step 50 (t = 10 s, phase 1 \"phase 1\", mode 2)"),
              std::string::npos) << s.nonFinite->message;
    EXPECT_TRUE(s.failed(m));
    EXPECT_EQ(s.failedAt, 50u);
    EXPECT_EQ(s.failureMask(), static_cast<std::uint8_t>(MissionFailure::nonFinite));
}

// What the mission reader accepts flies: values at the bounds it allows, all
// at once, in every mode, keep the first step finite; directions of any
// finite length fly as their unit vectors (they went non-finite at step 0).
TEST(Flight, ValuesAtTheReadersBoundsFlyTheirFirstStepFinite) {
    const std::string extremes = R"(
[flight]
control_period_s = 1000
substeps = 1
check_plausible = false
[spacecraft]
inertia_kgm2 = [1, 1, 1]
rate_deg_s = [3600, -3600, 3600]
wheel_momentum_nms = [1e4, -1e4, 1e4]
[orbit]
altitude_km = 1e6
[sensors.magnetometer]
noise_nt = 1e300
bias_nt = [1e300, -1e300, 1e300]
[sensors.attitude]
noise_arcsec = 648000
bias_arcsec = [648000, -648000, 648000]
[actuators.magnetorquers]
gain_am2 = 1e300
max_dipole_am2 = 1e5
[actuators.wheels]
gain_nm = 1e300
max_torque_nm = 1e3
max_momentum_nms = 1e4
)";
    for (const char* inertia : {"[1e-6, 1e-6, 1e-6]", "[1e9, 1e9, 1e9]", "[1e-6, 1e9, 1e9]"}) {
        for (const char* phase : {"mode = 0\nhold_s = 1000", "mode = 1", "mode = 2", "mode = 3",
                                  "mode = 1\ntarget = \"inertial\"\nvector = [5e-324, 0, 0]"}) {
            std::string text = extremes;
            text.replace(text.find("[1, 1, 1]"), 9, inertia);
            const Mission m = parse(text + "[[phase]]\n" + phase + "\nduration_s = 1000\n");
            Recorder r;
            const FlightSummary s = fly(m, FlightOptions{}, &r);
            EXPECT_FALSE(s.nonFinite) << inertia << " " << phase << ": " << s.nonFinite->message;
            EXPECT_EQ(r.rows.size(), 1u);
        }
    }
    // 1e308 and 1e308 / 2^1000 are the same direction, exactly; only the
    // second one's squared length is a double.
    const auto axes = [](const std::string& length) {
        return "[[phase]]\nmode = 1\ntarget = \"inertial\"\nvector = [" + length + ", " + length +
               ", 0]\nduration_s = 20\n[[phase]]\nmode = 2\ntarget = \"inertial\"\nx_axis = [" + length +
               ", 0, 0]\nz_axis = [0, 0, " + length + "]\nduration_s = 20\n";
    };
    Recorder longAxes;
    Recorder ordinaryAxes;
    EXPECT_FALSE(fly(parse(axes("1e308")), FlightOptions{}, &longAxes).nonFinite);
    fly(parse(axes(formats::formatDouble(std::ldexp(1e308, -1000)))), FlightOptions{}, &ordinaryAxes);
    ASSERT_EQ(longAxes.rows.size(), 200u);
    ASSERT_EQ(ordinaryAxes.rows.size(), 200u);
    for (std::size_t i = 0; i < longAxes.rows.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_SAME_BITS(ordinaryAxes.rows[i].outputs[k], longAxes.rows[i].outputs[k]) << i;
        }
    }
}

// How a mission failed, and the step from which its failure was certain.
TEST(Flight, AFailedMissionSaysHowAndFromWhichStep) {
    struct Case {
        std::string text;
        MissionFailure how;
        std::uint64_t at;
    };
    const Case cases[] = {
        // 10 s from the default 5.6 deg/s: decided at the phase's last step.
        {"[[phase]]\nmode = 0\nduration_s = 10\n[[phase]]\nmode = 3\nduration_s = 5\n",
         MissionFailure::detumble, 49},
        // 18 degrees off at settle_s (50 s): its first step fails.
        {pointing, MissionFailure::pointing, 250},
    };
    for (const Case& c : cases) {
        const Mission m = parse(c.text);
        const FlightSummary s = fly(m, FlightOptions{});
        EXPECT_EQ(s.failureMask(), static_cast<std::uint8_t>(c.how)) << c.text;
        EXPECT_EQ(s.failedAt, c.at) << c.text;
        EXPECT_EQ(s.failures(m).size(), 1u) << c.text;
    }
}

void expectSameRows(const std::vector<FlightRow>& a, const std::vector<FlightRow>& b) {
    ASSERT_EQ(a.size(), b.size());
    double x[trajectoryColumnCount], y[trajectoryColumnCount];
    for (std::size_t i = 0; i < a.size(); ++i) {
        trajectoryValues(a[i], x);
        trajectoryValues(b[i], y);
        for (std::size_t k = 0; k < trajectoryColumnCount; ++k) {
            ASSERT_TRUE(testing::identicalBits(x[k], y[k]))
                << "step " << i << ", " << trajectoryColumns()[k];
        }
    }
}

TEST(Flight, BothStepPathsAndEveryRepeatFlyTheSame) {
    const Mission m = parse(R"(
[[phase]]
mode = 0
duration_s = 60
faults = [{ from_s = 10, count = 3 }]
[[phase]]
mode = 2
duration_s = 60
faults = [{ count = 2 }]
[[phase]]
mode = 1
duration_s = 60
faults = [{ to_s = 30 }]
)");
    Recorder direct, again, block;
    FlightOptions o;
    o.randSeed = 9;
    fly(m, o, &direct);
    fly(m, o, &again);  // a flight starts from a freshly loaded block
    o.path = simulation::StepPath::block;
    fly(m, o, &block);
    expectSameRows(direct.rows, again.rows);
    expectSameRows(direct.rows, block.rows);
    EXPECT_EQ(direct.rows.size(), 900u);
}

TEST(Flight, EachRowsPointingErrorIsFromTheAimOfThatRowsInputs) {
    // Inertial targets keep their inputs from step to step, LVLH and nadir
    // do not; the same inertial target comes back after a mode-2 phase.
    const Mission m = parse(R"(
[[phase]]
mode = 1
target = "inertial"
vector = [0.3, -0.8, 0.52]
duration_s = 10
[[phase]]
mode = 2
duration_s = 10
[[phase]]
mode = 1
duration_s = 10
[[phase]]
mode = 2
target = "inertial"
x_axis = [1, 1, 0]
z_axis = [0, 0.2, 1]
duration_s = 10
[[phase]]
mode = 1
target = "inertial"
vector = [0.3, -0.8, 0.52]
duration_s = 10
)");
    Recorder r;
    fly(m, FlightOptions{}, &r);
    ASSERT_EQ(r.rows.size(), 250u);
    for (const FlightRow& row : r.rows) {
        const auto in = [&](int port) {
            return plant::Vector3(row.inputs.port(port)[0], row.inputs.port(port)[1],
                                  row.inputs.port(port)[2]);
        };
        const plant::Matrix3 aim =
            row.mode == 1 ? plant::mode1Aim(in(2)) : plant::mode2Aim(in(4), in(5));
        ASSERT_SAME_BITS(plant::angleFrom(aim, row.attitude), row.pointingError) << "step " << row.step;
    }
}

// On an equatorial orbit the orbit normal is inertial +z, inside mode 1's
// alignment gap: the law aims the boresight only and leaves the turn about
// the target free. A body that starts on the target, turned 20 degrees about
// it, is on its aim: the error column measures the boresight, and the
// mission settles.
TEST(Flight, InsideModeOnesAlignmentGapTheErrorIsTheBoresights) {
    const double half = 10.0 * degree;
    const Mission m = parse("[orbit]\ninclination_deg = 0\n[spacecraft]\nrate_deg_s = [0, 0, 0]\n"
                            "attitude = [0, " + formats::formatDouble(std::cos(half)) + ", " +
                            formats::formatDouble(std::sin(half)) + ", 0]\n"
                            "[[phase]]\nmode = 1\ntarget = \"orbit_normal\"\nduration_s = 20\n"
                            "settle_s = 5\n");
    Recorder r;
    const FlightSummary s = fly(m, FlightOptions{}, &r);
    ASSERT_EQ(r.rows.size(), 100u);
    for (const FlightRow& row : r.rows) {
        const plant::Vector3 in2(row.inputs.port(2)[0], row.inputs.port(2)[1], row.inputs.port(2)[2]);
        ASSERT_TRUE(plant::mode1LeavesTurnFree(in2)) << "step " << row.step;
        ASSERT_SAME_BITS(plant::boresightError(row.attitude, in2), row.pointingError) << "step " << row.step;
        EXPECT_LT(row.pointingError, 1e-4) << "step " << row.step;
        // The full aim, which the law does not steer to, stays 20 degrees off.
        EXPECT_NEAR(plant::angleFrom(plant::mode1Aim(in2), row.attitude), 20.0 * degree, 1e-5);
    }
    EXPECT_TRUE(s.failures(m).empty());
}

TEST(Flight, NoiseDoesNotChangeWhichFaultsAreDrawn) {
    const Mission m = parse(pointing + "faults = [{ count = 4 }]\n");
    FlightOptions o;
    o.randSeed = 3;
    Recorder a, b;
    const FlightSummary first = fly(m, o, &a);
    o.noiseSeed = 12345;
    const FlightSummary second = fly(m, o, &b);
    EXPECT_EQ(first.faults.bySite, second.faults.bySite);
    EXPECT_EQ(first.faults.total(), 2000u);
    EXPECT_NE(a.rows[10].inputs.value, b.rows[10].inputs.value);  // other noise
}

TEST(Flight, TheTrajectoryColumnsAreTheBlocksNamesAndOneValueEach) {
    const auto& c = trajectoryColumns();
    EXPECT_EQ(c[0], "step");
    EXPECT_EQ(c[12], "in0_0");
    EXPECT_EQ(c[34], "in8");
    EXPECT_EQ(c[35], "out0_0");
    EXPECT_EQ(c[43], "out2_2");
    EXPECT_EQ(c[trajectoryColumnCount - 1], "faults");
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) EXPECT_NE(c[i], c[k]);
    }
}

// The flight's own columns name their unit; stored files keep the names
// they were written with, column for column.
TEST(Flight, TheTrajectoryNamesCarryUnitsAndTheOldNamesStayInPlace) {
    const auto& c = trajectoryColumns();
    const auto& old = legacyTrajectoryColumns();
    const std::pair<std::size_t, std::pair<std::string_view, std::string_view>> cases[] = {
        {1, {"time_s", "time"}},
        {4, {"rate_x_rad_s", "rate_0"}},
        {6, {"rate_z_rad_s", "rate_2"}},
        {7, {"q_0", "q_0"}},
        {11, {"pointing_error_rad", "pointing_error"}},
        {44, {"dipole_x_am2", "dipole_0"}},
        {47, {"wheel_torque_x_nm", "wheel_torque_0"}},
        {52, {"wheel_momentum_z_nms", "wheel_momentum_2"}},
    };
    for (const auto& [i, names] : cases) {
        EXPECT_EQ(c[i], names.first) << i;
        EXPECT_EQ(old[i], names.second) << i;
    }
    for (std::size_t i = 12; i < 44; ++i) EXPECT_EQ(c[i], old[i]) << i;  // the block's ports
    for (std::size_t i : {0, 2, 3, 33, 34, 53}) EXPECT_TRUE(isTrajectoryIntegerColumn(i)) << i;
    for (std::size_t i : {1, 4, 11, 32, 44, 52}) EXPECT_FALSE(isTrajectoryIntegerColumn(i)) << i;
}

}  // namespace
}  // namespace vesperlanthorn::flight

// `vesperlanthorn fly`, and the upset study flown closed loop, end to end:
// the built command on real files.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"

namespace vesperlanthorn::command {
namespace {

namespace fs = std::filesystem;


// A small mission through all three modes with faults in each.
constexpr const char* tour = R"(
[orbit]
raan_deg = 25
phase_deg = 70
[[phase]]
mode = 0
duration_s = 40
faults = [{ from_s = 5, count = 3 }]
[[phase]]
mode = 2
duration_s = 40
faults = [{ count = 2 }]
[[phase]]
mode = 1
target = "orbit_normal"
duration_s = 40
faults = [{ to_s = 20, count = 5 }]
)";

// Adds nothing to EndToEnd but the tests' name. The exit statuses checked below are 0 for a
// mission met, 1 for a flight that had to stop, 2 for bad input and 3 for a mission flown but
// failed.
class Fly : public EndToEnd {};

// Splits at newlines and commas, with no regard for quotes. An empty field in the middle is kept,
// but one after a trailing comma is lost: "a,,b" gives three fields and "a,b," gives two.
std::vector<std::vector<std::string>> rowsOf(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line, field;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // The row is added before its fields are read, so a blank line still counts as a row, an
        // empty one.
        rows.emplace_back();
        while (std::getline(fields, field, ',')) rows.back().push_back(field);
    }
    return rows;
}

std::size_t columnOf(const std::vector<std::string>& header, const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name) return i;
    }
    // ASSERT macros return void and cannot be used in a function with a result, so a missing name
    // is recorded as a failure and the caller goes on with column 0.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

TEST_F(Fly, TheBuiltInMissionFliesAndPrintsItsSummary) {
    // No --twin is given, yet the twin's line is expected below: the built-in mission is compared
    // with its twin unasked, while missions read from a file are flown with --twin where a test
    // needs that line.
    const Result r = run("fly");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"vesperlanthorn fly: the built-in mission, ", "phase 1  \"detumble\"", "detumbled after",
          "phase 2  \"earth pointing\" mode 2 lvlh", "phase 3  \"sun pointing\"   mode 1 sun",
          "settled after", "faults injected    ", "environment        inside the SAA ",
          "fault-free twin    identical: the flight never left its twin, bit for bit",
          "mission            met: every phase within its bounds"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

// The built-in mission before its environment, kept as a file: its old
// summary, and no environment's line.
TEST_F(Fly, TheOldBuiltInMissionFliesAndPrintsItsSummary) {
    // The macro must expand to a string literal, because it is joined to the file name by literal
    // concatenation.
    const Result r = run(std::string("fly ") + VESPERLANTHORN_MISSIONS_DIR "/builtin_dipole.toml --twin");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"builtin_dipole.toml, ", "phase 1  \"detumble\"", "detumbled after",
          "phase 2  \"earth pointing\" mode 2 lvlh", "phase 3  \"sun pointing\"   mode 1 inertial",
          "settled after", "faults injected    ",
          "fault-free twin    identical: the flight never left its twin, bit for bit",
          "mission            met: every phase within its bounds"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    // The word may not occur anywhere in the output, and the first line holds the mission's path,
    // so a directory with that word in its name would fail this too.
    EXPECT_EQ(r.out.find("environment"), std::string::npos) << r.out;
}

// The environment's columns follow the others only when the mission has
// its tables; an element set that decays stops the flight as a non-finite
// state does (exit status 1, nothing written), with the error and the time.
TEST_F(Fly, TheEnvironmentsColumnsAndAnElementSetThatDecays) {
    // Two flights of one second with the actuators off, enough to compare the headers and the
    // first row.
    write("plain.toml", "[[phase]]\nmode = 3\nduration_s = 1\n");
    write("env.toml", "[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n[disturbances]\ngravity_gradient = true\n"
                      "[orbit]\nphase_deg = 180\n[[phase]]\nmode = 3\nduration_s = 1\n");
    ASSERT_EQ(run("fly plain.toml -o plain.csv").status, 0);
    ASSERT_EQ(run("fly env.toml -o env.csv").status, 0);
    const auto plain = rowsOf(read("plain.csv"));
    const auto env = rowsOf(read("env.csv"));
    ASSERT_EQ(plain[0].size(), 54u);
    ASSERT_EQ(env[0].size(), 59u);
    for (std::size_t k = 0; k < 54; ++k) EXPECT_EQ(plain[0][k], env[0][k]);
    // The five added columns have indices 54 to 58, so this check and the next pin both ends of
    // the block.
    EXPECT_EQ(env[0][54], "in_saa");
    EXPECT_EQ(env[0][58], "disturbance_torque_z_nm");
    EXPECT_EQ(env[1][55], "1");  // the Sun on the equinox at +x, the spacecraft at -x
    EXPECT_NE(env[1][56], "0");  // the gravity gradient on a body off its principal axes

    // With a control period of 60 s and one substep, 999960 s take at most 16666 steps, which
    // keeps this long flight cheap to run.
    write("decay.toml",
          "[orbit]\nkind = \"tle\"\ntle = [\"1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894\",\n"
          "       \"2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490\"]\n"
          "[flight]\ncontrol_period_s = 60\nsubsteps = 1\n[[phase]]\nmode = 3\nduration_s = 999960\n");
    const Result r = run("fly decay.toml -o t.csv");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("decay.toml: the flight stopped in step "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not be propagated at t = "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SGP4 error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("t.csv"));
}

TEST_F(Fly, TheFlightsScenarioReplaysToExactlyItsOutputs) {
    // Random faults in every mode, and two copies of a mode-2 integrator
    // corrupted by a script, so the outputs carry the faults' marks.
    write("tour.toml", tour);
    // Each phase lasts 40 s, or 200 steps of 0.2 s, so step 250 lies in the second phase (steps
    // 200 to 399), where mode 2 runs and its integrator matters.
    write("faults.csv", "step,element,copy,value\n250,mode2Integrator2,1,2e-4\n"
                        "250,mode2Integrator2,2,2e-4\n");
    const Result f = run("fly tour.toml -o trajectory.csv --scenario-out scenario.csv --seed 7 "
                         "--fault-script faults.csv --twin");
    ASSERT_EQ(f.status, 3) << f.err;  // 40 s phases miss the tour's default bounds
    // The first difference is at the script's own step, so with this seed the random faults flown
    // before it left no trace in the comparison.
    EXPECT_NE(f.out.find("fault-free twin    left at step 250"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("replay: vesperlanthorn run scenario.csv --seed 7 --fault-script faults.csv"),
              std::string::npos) << f.out;
    // The replay is given the same seed and script again; without them the outputs would lack the
    // faults' marks and differ from the trajectory.
    const Result r = run("run scenario.csv --seed 7 --fault-script faults.csv -o outputs.csv");
    ASSERT_EQ(r.status, 0) << r.err;

    const auto trajectory = rowsOf(read("trajectory.csv"));
    const auto outputs = rowsOf(read("outputs.csv"));
    ASSERT_EQ(trajectory.size(), 601u);  // header and 600 control steps
    ASSERT_EQ(outputs.size(), trajectory.size());
    // In the trajectory the outputs stand among other columns and are found by name; in
    // outputs.csv the nine follow one leading column, hence 1 + k below.
    const std::size_t first = columnOf(trajectory[0], "out0_0");
    for (std::size_t i = 1; i < trajectory.size(); ++i) {
        for (std::size_t k = 0; k < 9; ++k) {
            // The fields are compared as text, so every printed digit must agree. Row 0 is the
            // header, so row i holds step i - 1, and the assertion stops at the first mismatch.
            ASSERT_EQ(outputs[i][1 + k], trajectory[i][first + k])
                << "step " << i - 1 << ", " << outputs[0][1 + k];
        }
    }
    // The scenario holds the flight's inputs, column for column.
    const auto scenario = rowsOf(read("scenario.csv"));
    const std::size_t in0 = columnOf(trajectory[0], "in0_0");
    for (std::size_t k = 0; k < 23; ++k) EXPECT_EQ(scenario[0][k], trajectory[0][in0 + k]);
    // Row 300 is step 299, in the mode 2 phase and after the script's writes at step 250, so the
    // inputs are also checked in a flight already disturbed.
    for (std::size_t k = 0; k < 23; ++k) EXPECT_EQ(scenario[300][k], trajectory[300][in0 + k]);
}

TEST_F(Fly, BadInputStopsWithStatusTwoAndWritesNothing) {
    struct Case {
        std::string mission, extra, message;
    };
    // A valid phase that the cases append to their own faulty table, so that the table is the only
    // thing to complain about. At 0.2 s per step it lasts 50 steps.
    const std::string phase = "[[phase]]\nmode = 0\nduration_s = 10\n";
    // Each message starts with file, line and column, and the column is where the value begins:
    // after "inertia_kgm2 = " the bracket is at 16. An unknown key is reported at the key, and a
    // missing one at its table's header.
    const Case cases[] = {
        {"[spacecraft]\ninertial = 2\n" + phase, "",
         "vesperlanthorn: m.toml:2:1: spacecraft.inertial: unknown key in spacecraft"},
        {"[spacecraft]\ninertia_kgm2 = [2, -1, 2]\n" + phase, "",
         "vesperlanthorn: m.toml:2:16: spacecraft.inertia_kgm2: the moments of inertia must be positive"},
        {"[flight]\ncontrol_period_s = 0.0\n" + phase, "",
         "vesperlanthorn: m.toml:2:20: flight.control_period_s: must be positive"},
        {"[[phase]]\nmode = 2\n", "", "vesperlanthorn: m.toml:1:1: phase[1].duration_s: missing"},
        {"[spacecraft]\ninertia_kgm2 = [1e300, 1e300, 1e300]\n" + phase, "",
         "vesperlanthorn: m.toml:2:16: spacecraft.inertia_kgm2: the moments of inertia must be 1e-6 to 1e9 kg m^2\n"},
        {"[flight]\ncontrol_period_s = 200\n[[phase]]\nmode = 0\nduration_s = 2000\n", "",
         "vesperlanthorn: m.toml:3:1: phase[1].hold_s: the default of 60 s does not last one control period "
         "(200 s): give hold_s\n"},
        {phase, "--fault-script late.csv",
         "vesperlanthorn: late.csv:2: step 100 is beyond"},
    };
    // Step 100 does not exist in a flight of 50 steps. The entry stands on the file's second line,
    // which is the line the message names.
    write("late.csv", "step,element,copy,value\n100,mode1Integrator0,1,1\n");
    for (const Case& c : cases) {
        write("m.toml", c.mission);
        // All three outputs are requested in every case, so that the check below can show that
        // none of them was begun before the input was refused.
        const Result r = run("fly m.toml -o t.csv --scenario-out s.csv --mission-out w.toml " + c.extra);
        EXPECT_EQ(r.status, 2) << c.mission;
        // Only the beginning is compared, so text may follow the message. If the error is shorter,
        // substr returns what there is and the comparison fails.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_FALSE(exists("t.csv") || exists("s.csv") || exists("w.toml")) << c.mission;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// A mission that misses its bounds is a verdict with a status of its own,
// after every output is written; one that meets them exits 0.
TEST_F(Fly, AFailedMissionExitsWithItsOwnStatusAndKeepsItsOutputs) {
    write("slow.toml", "[[phase]]\nmode = 2\nduration_s = 10\nsettle_s = 5\nbound_deg = 0.001\n");
    const Result failed = run("fly slow.toml -o t.csv --scenario-out s.csv");
    EXPECT_EQ(failed.status, 3) << failed.err;
    EXPECT_NE(failed.out.find("mission            FAILED"), std::string::npos) << failed.out;
    EXPECT_TRUE(exists("t.csv") && exists("s.csv"));
    // A failed mission is a result and not an error: the verdict is in the summary, and standard
    // error stays empty.
    EXPECT_EQ(failed.err, "");
    // No attitude error can exceed 180 degrees, so this bound is met however the flight goes.
    write("easy.toml", "[[phase]]\nmode = 2\nduration_s = 10\nsettle_s = 5\nbound_deg = 180\n");
    EXPECT_EQ(run("fly easy.toml").status, 0);
    EXPECT_NE(run("fly --help").out.find("3 when it failed them"), std::string::npos);
}

// A name is the user's text: printed escaped, it neither cuts the line (a
// NUL took the failure's reason with it) nor acts on the terminal.
TEST_F(Fly, PhaseNamesArePrintedEscapedAndWhole) {
    // The doubled backslashes leave the escapes for the TOML parser, so the NUL, the escape
    // character and the newline first appear in the parsed name.
    write("m.toml", "[[phase]]\nname = \"de\\u0000tumble\\u001b[2J\\n\"\nmode = 0\nduration_s = 2\n");
    const Result r = run("fly m.toml");
    ASSERT_EQ(r.status, 3) << r.err;  // two seconds cannot finish a detumble
    // The expected text is escaped again, with hexadecimal digits in upper case. It is longer than
    // the 16 columns reserved for a name, so exactly one space follows it in the phase's line.
    const std::string name = "\"de\\u0000tumble\\u001B[2J\\n\"";
    EXPECT_NE(r.out.find("  phase 1  " + name + " mode 0 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n                     phase 1 " + name + ": detumble not finished: the rate did "
                         "not stay below 0.5 deg/s for 60 s (final rate "),
              std::string::npos)
        << r.out;
    // The length is given because a plain literal would end at its leading NUL. The newline cannot
    // be tested this way, since the summary has newlines of its own.
    EXPECT_EQ(r.out.find_first_of(std::string("\0\x1b", 2)), std::string::npos) << r.out;
}

TEST_F(Fly, ANonFiniteFlightStopsAtItsStepAndWritesNothing) {
    write("m.toml", "[[phase]]\nmode = 2\nduration_s = 20\n");
    // The value is written to two copies of the integrator at step 50, which at 0.2 s per step is
    // the t = 10 s in the expected message.
    write("nan.csv", "step,element,copy,value\n50,mode2Integrator0,2,nan\n50,mode2Integrator0,3,nan\n");
    const Result r = run("fly m.toml --fault-script nan.csv -o t.csv --scenario-out s.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("m.toml: the flight went non-finite in step 50 (t = 10 s, phase 1"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("t.csv") || exists("s.csv"));
}

TEST_F(Fly, TheBuiltInMissionWrittenOutFliesTheSame) {
    const Result builtin = run("fly --mission-out builtin.toml");
    ASSERT_EQ(builtin.status, 0) << builtin.err;
    // The file needs --twin to print the twin's line that the built-in mission prints without it;
    // otherwise the two bodies would differ.
    const Result file = run("fly builtin.toml --twin");
    ASSERT_EQ(file.status, 0) << file.err;
    // All but the first line (which names the mission) and the last (the
    // file written).
    const auto body = [](const std::string& s) {
        // When the text has no "  mission written" line, find returns npos; the count is then huge
        // and substr takes everything to the end, as it does for the second flight.
        return s.substr(s.find('\n') + 1, s.find("  mission written") - s.find('\n') - 1);
    };
    // The file's body is cut to the length of the built-in one, so only lines added at its end
    // could go unnoticed.
    EXPECT_EQ(body(builtin.out), body(file.out).substr(0, body(builtin.out).size()));
}

TEST_F(Fly, TheTrajectoryCanGoToStandardOutput) {
    write("m.toml", "[[phase]]\nmode = 0\nduration_s = 1\n");
    const Result r = run("fly m.toml -o -");
    ASSERT_EQ(r.status, 3) << r.err;  // one second cannot finish a detumble
    EXPECT_EQ(r.out.substr(0, 36), "step,time_s,phase,mode,rate_x_rad_s,");
    // One second is five steps of 0.2 s, which with the header makes six rows. Any summary line
    // mixed into standard output would raise the count.
    EXPECT_EQ(rowsOf(r.out).size(), 6u);
    EXPECT_NE(r.err.find("vesperlanthorn fly: m.toml, 5 control steps of 0.2 s"), std::string::npos);
    // Two outputs on standard output would mix their rows, so this is refused as a usage error.
    const Result two = run("fly m.toml -o - --scenario-out -");
    EXPECT_EQ(two.status, 2);
}

// 20 s of detumbling, then earth pointing within 1 degree from 200 s on;
// its fault windows are not flown by the study.
constexpr const char* shortMission = R"(
[orbit]
raan_deg = 40
phase_deg = 20
[spacecraft]
rate_deg_s = [0.1, -0.05, 0.08]
attitude = [0.5, 0.5, -0.5, 0.5]
[[phase]]
mode = 0
duration_s = 20
hold_s = 10
faults = [{ count = 5 }]
[[phase]]
mode = 2
duration_s = 300
settle_s = 200
)";

TEST_F(Fly, AnUpsetStudyFlownIsTheSameForAnyJobsAndItsExamplesFailTheMissionAgain) {
    write("short.toml", shortMission);
    // The trailing space lets each run append its own options. The seed is fixed, so the number of
    // jobs is the only thing that may influence the report.
    const std::string study =
        "upset short.toml --fly --rates 0,3e-6,1e-4 --runs 12 --seed 3 --scrub-every 10 ";
    const Result one = run(study + "--jobs 1 -o one.csv --examples ex");
    ASSERT_EQ(one.status, 0) << one.err;
    const Result four = run(study + "--jobs 4 -o four.csv");
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(read("one.csv"), read("four.csv"));
    // The phases last 20 s and 300 s, and 320 s at 0.2 s per step are 1600 control steps.
    EXPECT_NE(one.out.find("short.toml flown closed loop (1600 control steps"), std::string::npos)
        << one.out;

    // The scenario study's columns, then the closed loop's, then the rates
    // per day (the mission's period is known).
    const Result open = run("upset --rates 0 --runs 1 -o open.csv");
    ASSERT_EQ(open.status, 0) << open.err;
    const std::string header = reportBody(read("one.csv")).substr(0, reportBody(read("one.csv")).find('\n'));
    const std::string openHeader = reportBody(read("open.csv")).substr(0, reportBody(read("open.csv")).find('\n'));
    // Both end with the exclusive classes, after every other column.
    const std::size_t classes = openHeader.find(",failed_nonzero_sign_runs,");
    ASSERT_NE(classes, std::string::npos) << openHeader;
    const std::string classColumns = openHeader.substr(classes);
    EXPECT_EQ(header, openHeader.substr(0, classes) + ",wrong_output_runs,wrong_output_share,wrong_output_low,"
                                   "wrong_output_high,detumble_not_finished_runs,"
                                   "detumble_not_finished_share,detumble_not_finished_low,"
                                   "detumble_not_finished_high,pointing_above_bound_runs,"
                                   "pointing_above_bound_share,pointing_above_bound_low,"
                                   "pointing_above_bound_high,non_finite_runs,non_finite_share,"
                                   "non_finite_low,non_finite_high,mean_failure_step,"
                                   "rate_per_bit_per_day,acceleration" + classColumns);
    const auto rows = rowsOf(reportBody(read("one.csv")));
    // Nine rows of results and the header. The rates are in the order given, so rows 1 to 3 are
    // rate 0, where no run may fail.
    ASSERT_EQ(rows.size(), 10u);  // three rates, three implementations
    for (std::size_t i = 1; i <= 3; ++i) {  // rate 0
        EXPECT_EQ(rows[i][columnOf(rows[0], "failed_runs")], "0");
        EXPECT_EQ(rows[i][columnOf(rows[0], "wrong_output_runs")], "0");
        EXPECT_EQ(rows[i][columnOf(rows[0], "steps")], "1600");
    }

    // Every reproducer the summary names fails the mission through fly.
    std::size_t replayed = 0;
    // Walks through every reproducer in the summary; starting again at at + 1 keeps the search
    // from finding the same command twice.
    for (std::size_t at = one.out.find("vesperlanthorn fly "); at != std::string::npos;
         at = one.out.find("vesperlanthorn fly ", at + 1)) {
        const std::string line = one.out.substr(at, one.out.find('\n', at) - at);
        // The program's name is cut off because run takes only the subcommand and its arguments.
        const Result r = run(line.substr(std::string("vesperlanthorn ").size()));
        ASSERT_EQ(r.status, 3) << line << "\n" << r.err;  // the mission's failure is the status
        // The mission's own window asks for five faults, so a count of zero shows that the
        // reproducer flies without them, as the study does.
        EXPECT_NE(r.out.find("faults injected    0 in 0 steps"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("mission            FAILED"), std::string::npos) << line << "\n" << r.out;
        ++replayed;
    }
    // Without this check the test would pass even if the summary named no reproducer and the loop
    // never ran.
    EXPECT_GT(replayed, 0u) << one.out;
}

TEST_F(Fly, AnUpsetStudyFlownRefusesABadMissionAndWritesNothing) {
    struct Case {
        std::string mission, message;
    };
    // The first mission cannot be read. The second can, but its flight misses a bound of 0.001
    // degrees without any fault, so failures under upsets could not be told from the mission's
    // own.
    const Case cases[] = {
        {"[spacecraft]\ninertial = 2\n[[phase]]\nmode = 0\nduration_s = 10\n",
         "vesperlanthorn: m.toml:2:1: spacecraft.inertial: unknown key in spacecraft"},
        {"[[phase]]\nmode = 2\nduration_s = 40\nbound_deg = 0.001\n",
         "vesperlanthorn: m.toml: the fault-free flight does not meet the mission (phase 1"},
    };
    for (const Case& c : cases) {
        write("m.toml", c.mission);
        const Result r = run("upset m.toml --fly --rates 1e-6 --runs 2 -o r.csv --examples ex");
        EXPECT_EQ(r.status, 2) << c.mission;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(exists("r.csv") || exists("ex")) << c.mission;
    }
    // The mission comes after --fly here and before it above, and both are accepted: --fly is a
    // bare flag and the mission is the positional argument.
    const Result missing = run("upset --fly nowhere.toml --rates 1e-6 --runs 2 -o r.csv");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("nowhere.toml: cannot open the mission file"), std::string::npos)
        << missing.err;
}

}  // namespace
}  // namespace vesperlanthorn::command

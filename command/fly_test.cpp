// `vesperlanthorn fly` end to end: the built command on real files.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesperlanthorn::tool {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string out;
    std::string err;
};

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

class Fly : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vesperlanthorn-fly-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    Result run(const std::string& args) {
        const std::string command = "cd '" + dir_.string() + "' && '" VESPERLANTHORN_COMMAND "' " +
                                    args + " >stdout.txt 2>stderr.txt";
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("stdout.txt"), read("stderr.txt")};
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return r;
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) { return fs::exists(dir_ / name); }

    fs::path dir_;
};

std::vector<std::vector<std::string>> rowsOf(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line, field;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        rows.emplace_back();
        while (std::getline(fields, field, ',')) rows.back().push_back(field);
    }
    return rows;
}

std::size_t columnOf(const std::vector<std::string>& header, const std::string& name) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

TEST_F(Fly, TheBuiltInMissionFliesAndPrintsItsSummary) {
    const Result r = run("fly");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"vesperlanthorn fly: the built-in mission, ", "phase 1  \"detumble\"", "detumbled after",
          "phase 2  \"earth pointing\" mode 2 lvlh", "phase 3  \"sun pointing\"   mode 1 inertial",
          "settled after", "faults injected    ",
          "fault-free twin    identical: the flight never left its twin, bit for bit",
          "mission            met: every phase within its bounds"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
}

TEST_F(Fly, TheFlightsScenarioReplaysToExactlyItsOutputs) {
    // Random faults in every mode, and two copies of a mode-2 integrator
    // corrupted by a script, so the outputs carry the faults' marks.
    write("tour.toml", tour);
    write("faults.csv", "step,element,copy,value\n250,mode2Integrator2,1,2e-4\n"
                        "250,mode2Integrator2,2,2e-4\n");
    const Result f = run("fly tour.toml -o trajectory.csv --scenario-out scenario.csv --seed 7 "
                         "--fault-script faults.csv --twin");
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("fault-free twin    left at step 250"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("replay: vesperlanthorn run scenario.csv --seed 7 --fault-script faults.csv"),
              std::string::npos) << f.out;
    const Result r = run("run scenario.csv --seed 7 --fault-script faults.csv -o outputs.csv");
    ASSERT_EQ(r.status, 0) << r.err;

    const auto trajectory = rowsOf(read("trajectory.csv"));
    const auto outputs = rowsOf(read("outputs.csv"));
    ASSERT_EQ(trajectory.size(), 601u);  // header and 600 control steps
    ASSERT_EQ(outputs.size(), trajectory.size());
    const std::size_t first = columnOf(trajectory[0], "out0_0");
    for (std::size_t i = 1; i < trajectory.size(); ++i) {
        for (std::size_t k = 0; k < 9; ++k) {
            ASSERT_EQ(outputs[i][1 + k], trajectory[i][first + k])
                << "step " << i - 1 << ", " << outputs[0][1 + k];
        }
    }
    // The scenario holds the flight's inputs, column for column.
    const auto scenario = rowsOf(read("scenario.csv"));
    const std::size_t in0 = columnOf(trajectory[0], "in0_0");
    for (std::size_t k = 0; k < 23; ++k) EXPECT_EQ(scenario[0][k], trajectory[0][in0 + k]);
    for (std::size_t k = 0; k < 23; ++k) EXPECT_EQ(scenario[300][k], trajectory[300][in0 + k]);
}

TEST_F(Fly, BadInputStopsWithStatusTwoAndWritesNothing) {
    struct Case {
        std::string mission, extra, message;
    };
    const std::string phase = "[[phase]]\nmode = 0\nduration_s = 10\n";
    const Case cases[] = {
        {"[spacecraft]\ninertial = 2\n" + phase, "",
         "vesperlanthorn: m.toml:2:1: spacecraft.inertial: unknown key in spacecraft"},
        {"[spacecraft]\ninertia_kgm2 = [2, -1, 2]\n" + phase, "",
         "vesperlanthorn: m.toml:2:16: spacecraft.inertia_kgm2: the moments of inertia must be positive"},
        {"[flight]\ncontrol_period_s = 0.0\n" + phase, "",
         "vesperlanthorn: m.toml:2:20: flight.control_period_s: must be positive"},
        {"[[phase]]\nmode = 2\n", "", "vesperlanthorn: m.toml:1:1: phase[1].duration_s: missing"},
        {phase, "--fault-script late.csv",
         "vesperlanthorn: late.csv:2: step 100 is beyond"},
    };
    write("late.csv", "step,element,copy,value\n100,mode1Integrator0,1,1\n");
    for (const Case& c : cases) {
        write("m.toml", c.mission);
        const Result r = run("fly m.toml -o t.csv --scenario-out s.csv --mission-out w.toml " + c.extra);
        EXPECT_EQ(r.status, 2) << c.mission;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_FALSE(exists("t.csv") || exists("s.csv") || exists("w.toml")) << c.mission;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(Fly, ANonFiniteFlightStopsAtItsStepAndWritesNothing) {
    write("m.toml", "[[phase]]\nmode = 2\nduration_s = 20\n");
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
    const Result file = run("fly builtin.toml --twin");
    ASSERT_EQ(file.status, 0) << file.err;
    // All but the first line (which names the mission) and the last (the
    // file written).
    const auto body = [](const std::string& s) {
        return s.substr(s.find('\n') + 1, s.find("  mission written") - s.find('\n') - 1);
    };
    EXPECT_EQ(body(builtin.out), body(file.out).substr(0, body(builtin.out).size()));
}

TEST_F(Fly, TheTrajectoryCanGoToStandardOutput) {
    write("m.toml", "[[phase]]\nmode = 0\nduration_s = 1\n");
    const Result r = run("fly m.toml -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 20), "step,time,phase,mode");
    EXPECT_EQ(rowsOf(r.out).size(), 6u);
    EXPECT_NE(r.err.find("vesperlanthorn fly: m.toml, 5 control steps of 0.2 s"), std::string::npos);
    const Result two = run("fly m.toml -o - --scenario-out -");
    EXPECT_EQ(two.status, 2);
}

}  // namespace
}  // namespace vesperlanthorn::tool

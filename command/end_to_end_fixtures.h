// The built command run end to end in a directory of its own, as a user
// runs it: for the tests of fly, upset --fly and the sharded studies.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "studies/sha256.h"

namespace vesperlanthorn::command {

struct Result {
    int status;
    std::string out;
    std::string err;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vesperlanthorn-e2e-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Arguments must not need quoting.
    Result run(const std::string& args) {
        const std::string command = "cd '" + dir_.string() + "' && '" VESPERLANTHORN_COMMAND "' " +
                                    args + " >stdout.txt 2>stderr.txt";
        // A shell on purpose: the arguments as a user types them.
        const int raw = std::system(command.c_str());  // NOLINT(cert-env33-c)
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("stdout.txt"), read("stderr.txt")};
        std::filesystem::remove(dir_ / "stdout.txt");
        std::filesystem::remove(dir_ / "stderr.txt");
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
    bool exists(const std::string& name) { return std::filesystem::exists(dir_ / name); }

    // Small inputs for every kind of study: cases.csv, the first rows of the
    // built-in scenario (5 sweep units per mode), and m.toml, a short mission
    // (1600 control steps), so that closed loop costs little.
    void writeSmallStudyInputs() {
        ASSERT_EQ(0, run("scenario -o scenario.csv").status);
        std::istringstream scenario(read("scenario.csv"));
        std::string cases;
        std::string line;
        for (int n = 0; n < 37 && std::getline(scenario, line); ++n) cases += line + "\n";
        write("cases.csv", cases);
        // Three steps: a census small enough to run many times.
        std::istringstream cases36(cases);
        std::string three;
        for (int n = 0; n < 4 && std::getline(cases36, line); ++n) three += line + "\n";
        write("c3.csv", three);
        write("m.toml", "[orbit]\nraan_deg = 40\nphase_deg = 20\n[spacecraft]\n"
                        "rate_deg_s = [0.1, -0.05, 0.08]\nattitude = [0.5, 0.5, -0.5, 0.5]\n"
                        "[[phase]]\nmode = 0\nduration_s = 20\nhold_s = 10\n"
                        "[[phase]]\nmode = 2\nduration_s = 300\nsettle_s = 200\n");
        // The same in its environment, inside a region for 791 of its 1600 steps.
        write("region.toml", "[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n[environment]\n"
                             "saa_box_deg = [30, 90, -180, 180]\n" + read("m.toml"));
    }

    std::filesystem::path dir_;
};

// The processes a command started, for the tests that interrupt one.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t c; in >> c;) children.push_back(c);
    return children;
}

// Gone, or a zombie waiting for whoever adopted it.
inline bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t close = text.rfind(')');
    return close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

// Waits until `condition` holds; false when `limit` passed first.
template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A study's report without its provenance lines ("# ..." before the
// header), as readers see it.
inline std::string reportBody(const std::string& report) {
    std::size_t at = 0;
    while (report.compare(at, 2, "# ") == 0 && report.find('\n', at) != std::string::npos) {
        at = report.find('\n', at) + 1;
    }
    return report.substr(at);
}

// A part changed by hand and sealed again, as a forger who knows the format
// would: what only the merge's own checks can catch.
inline std::string resealed(const std::string& part) {
    const std::size_t at = part.rfind(" sha256 ");
    studies::Sha256 seal;
    seal.add(std::string_view(part).substr(0, at));
    return part.substr(0, at) + " sha256 " + seal.hex() + "\n";
}

}  // namespace vesperlanthorn::command

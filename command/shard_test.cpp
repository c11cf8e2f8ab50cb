// Sharded studies and `vesperlanthorn merge`, end to end: the built command
// on real files.
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"

namespace vesperlanthorn::tool {
namespace {

namespace fs = std::filesystem;

class Shards : public EndToEnd {
protected:
    // Shards 1 to n of `study`, each with another worker count, as p<i>.csv.
    std::string shards(const std::string& study, int n, const std::string& prefix = "p") {
        std::string names;
        for (int i = n; i >= 1; --i) {  // listed last shard first: merge puts them in order
            const std::string name = prefix + std::to_string(i) + ".csv";
            const Result r = run(study + " --shard " + std::to_string(i) + "/" + std::to_string(n) +
                                 " --jobs " + std::to_string(1 + i % 3) + " -o " + name);
            EXPECT_EQ(0, r.status) << r.err;
            names += " " + name;
        }
        return names;
    }
};

// The summary without what depends on where the runs ran: the worker
// count, the time, the workers' speed-up and the report's name.
std::string portable(const std::string& summary) {
    static const std::regex workers(R"(\d+ workers?, [0-9.]+ s)");
    static const std::regex speedUp(R"(  speed-up .*\n)");
    static const std::regex report(R"((report +)\S+)");
    const std::string placed = std::regex_replace(summary, speedUp, "");
    return std::regex_replace(std::regex_replace(placed, workers, "W workers, T s"), report, "$1R");
}

struct Study {
    const char* args;
    std::vector<int> shardCounts;
};

TEST_F(Shards, MergedShardsAreTheUnshardedReportByteForByte) {
    const Study studies[] = {
        {"campaign --runs 40 --faults 1 --seed 9", {1, 3, 7}},
        {"campaign --runs 30 --seed 3 --tolerance 1e-9", {3}},  // nothing injected: the warning too
        {"sweep --cases cases.csv --steps 2", {1, 3, 7}},
        {"sweep --cases cases.csv --modes 1,2 --steps 1 --flip 63,0", {3}},  // leaks: first cases
        {"upset --rates 0,1e-4,3e-3 --runs 14 --scrub-every 9 --seed 4", {1, 3, 7}},
        {"upset --fly m.toml --rates 1e-6,2e-5 --runs 6", {3}},
        // Units that need the mission's period, which merge takes from the parts.
        {"upset --fly m.toml --rates 5e-6/bit/s,1e-6 --operating-rate 1e-7/bit/day --scrub-every 2s --runs 6", {3}},
        {"upset --rates 0.0001,30/bit/day --control-period 0.2 --scrub-every 1.8s --runs 9 --seed 4", {3}},
    };
    // Sweep cases: the first rows of the built-in scenario (5 units per mode).
    ASSERT_EQ(0, run("scenario -o scenario.csv").status);
    std::istringstream scenario(read("scenario.csv"));
    std::string cases;
    std::string line;
    for (int n = 0; n < 37 && std::getline(scenario, line); ++n) cases += line + "\n";
    write("cases.csv", cases);
    // A short mission (1600 control steps), so that closed loop costs little.
    write("m.toml", "[orbit]\nraan_deg = 40\nphase_deg = 20\n[spacecraft]\n"
                    "rate_deg_s = [0.1, -0.05, 0.08]\nattitude = [0.5, 0.5, -0.5, 0.5]\n"
                    "[[phase]]\nmode = 0\nduration_s = 20\nhold_s = 10\n"
                    "[[phase]]\nmode = 2\nduration_s = 300\nsettle_s = 200\n");
    for (const Study& study : studies) {
        const Result full = run(std::string(study.args) + " -o full.csv");
        ASSERT_EQ(0, full.status) << study.args << ": " << full.err;
        for (const int n : study.shardCounts) {
            SCOPED_TRACE(std::string(study.args) + ", N = " + std::to_string(n));
            const std::string parts = shards(study.args, n);
            const Result merged = run("merge" + parts + " -o merged.csv");
            ASSERT_EQ(0, merged.status) << merged.err;
            EXPECT_EQ(read("full.csv"), read("merged.csv"));
            EXPECT_EQ(portable(full.out), portable(merged.out));
            // The parts' workers ran elsewhere: the merge has no speed-up to give.
            EXPECT_EQ(std::string::npos, merged.out.find("speed-up")) << merged.out;
            EXPECT_EQ(full.err, merged.err);
            fs::remove(dir_ / "merged.csv");
        }
    }
}

TEST_F(Shards, AShardSaysWhatItRanAndAnEmptyShardIsAPart) {
    const Result r = run("campaign --runs 2 --shard 1/3 -o p.csv");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("shard 1/3, no run of 2")) << r.out;
    const Result second = run("campaign --runs 2 --shard 2/3 -o p2.csv");
    EXPECT_NE(std::string::npos, second.out.find("shard 2/3, 1 run (0 to 0) of 2")) << second.out;
    ASSERT_EQ(0, run("campaign --runs 2 --shard 3/3 -o p3.csv").status);
    ASSERT_EQ(0, run("campaign --runs 2 -o full.csv").status);
    ASSERT_EQ(0, run("merge p3.csv p.csv p2.csv -o merged.csv").status);
    EXPECT_EQ(read("full.csv"), read("merged.csv"));
}

TEST_F(Shards, BadShardOptionsStopWithStatusTwo) {
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"campaign --runs 5 --shard 0/3 -o p.csv", "--shard: expected I/N"},
        {"campaign --runs 5 --shard 4/3 -o p.csv", "--shard: expected I/N"},
        {"campaign --runs 5 --shard 3 -o p.csv", "--shard: expected I/N"},
        {"sweep --shard 1/0 -o p.csv", "--shard: expected I/N"},
        {"campaign --runs 5 --shard 1/2", "--shard needs -o PART.csv"},
        {"campaign --runs 5 --shard 1/2 -o p.csv --examples ex", "--examples cannot be given with --shard"},
        {"upset --rates 1e-3 --runs 2 --shard 1/2 -o p.csv --examples ex", "--examples cannot be given with --shard"},
        {"campaign - --runs 5 --shard 1/2 -o p.csv", "cannot be standard input"},
        {"merge -o m.csv", "merge needs the parts"},
        {"merge p.csv --jobs 2 -o m.csv", "unknown option '--jobs'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(std::string(c.args) + " </dev/null");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_FALSE(exists("p.csv"));
        EXPECT_FALSE(exists("m.csv"));
    }
}

TEST_F(Shards, MergeRefusesPartsThatDoNotFitAndWritesNothing) {
    const std::string study = "campaign s.csv --runs 12 --faults 1";
    write("s.csv", "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,"
                   "in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n"
                   "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,1,0,0\n"
                   "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,2,0,0\n");
    shards(study, 3);  // p1.csv .. p3.csv
    const std::string good[] = {read("p1.csv"), read("p2.csv"), read("p3.csv")};
    // A cut in p2.csv: the rows without the last `bytes` bytes.
    auto cut = [&](std::size_t bytes) { write("p2.csv", good[1].substr(0, good[1].size() - bytes)); };
    const struct {
        const char* what;
        std::string prepare;  // a command run first (empty: none)
        std::string parts;
        std::function<void()> change;
        const char* message;
    } cases[] = {
        {"another seed", study + " --seed 2 --shard 2/3 -o q2.csv", "p1.csv q2.csv p3.csv", [] {},
         "are parts of different runs: options"},
        {"another command", "sweep --modes 1 --steps 1 --shard 2/3 -o q2.csv", "p1.csv q2.csv p3.csv",
         [] {}, "is a part of a campaign, q2.csv of a sweep"},
        {"another scenario in the same file", "", "p1.csv q2.csv p3.csv",
         [&] {
             const std::string s = read("s.csv");
             write("s.csv", s.substr(0, s.size() - 6) + "2,1,3\n");
             run(study + " --shard 2/3 -o q2.csv");
             write("s.csv", s);
         },
         "the same options, different input files"},
        {"another shard count", study + " --shard 2/4 -o q2.csv", "p1.csv q2.csv p3.csv", [] {},
         "come from runs split differently"},
        {"a missing shard", "", "p3.csv p1.csv", [] {}, "missing shard 2 of 3"},
        {"a shard twice", "", "p1.csv p2.csv p2.csv p3.csv", [] {}, "are both shard 2/3: overlapping"},
        {"no end line", "", "p1.csv p2.csv p3.csv", [&] { cut(good[1].size() - good[1].rfind("# end")); },
         "truncated or damaged: it has no end line"},
        {"cut in a row", "", "p1.csv p2.csv p3.csv", [&] { cut(good[1].size() - good[1].rfind("# end") + 9); },
         "truncated or damaged: it has no end line"},
        {"cut in the end line", "", "p1.csv p2.csv p3.csv", [&] { cut(1); }, "its end line has no line end"},
        {"a row lost", "", "p1.csv p2.csv p3.csv",
         [&] {
             std::string s = good[1];
             const std::size_t row = s.find("\n4,");
             s.erase(row, s.find('\n', row + 1) - row);
             write("p2.csv", s);
         },
         "its end line counts 4 rows, it holds 3"},
        {"a count changed by hand", "", "p1.csv p2.csv p3.csv",
         [&] {
             std::string s = good[1];
             const std::size_t row = s.find("\n4,");
             const std::size_t field = s.find(",1,", row);
             s.replace(field, 3, ",2,");
             write("p2.csv", s);
         },
         "the row's counts do not add up"},
        {"a report, not a part", "", "p1.csv full.csv p3.csv", [&] { run(study + " -o full.csv"); },
         "full.csv:1: not a part of a sharded run"},
        {"no such part", "", "p1.csv p2.csv p3.csv nothing.csv", [] {}, "nothing.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) write("p" + std::to_string(i + 1) + ".csv", good[i]);
        write("merged.csv", "kept\n");
        fs::remove(dir_ / "q2.csv");
        if (!c.prepare.empty()) {
            ASSERT_EQ(0, run(c.prepare).status);
        }
        c.change();
        const Result r = run("merge " + c.parts + " -o merged.csv");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("kept\n", read("merged.csv"));
    }
}

}  // namespace
}  // namespace vesperlanthorn::tool

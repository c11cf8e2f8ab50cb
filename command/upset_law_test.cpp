// `vesperlanthorn upset --fly` with a kit law: the law's triple, scrubbed
// and single forms under the same upsets, the report naming the law, the
// same for any --jobs and sharded and merged; a plugin studied the same way.
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"

namespace vesperlanthorn::command {
namespace {

class UpsetLaw : public EndToEnd {};

const std::string damper = std::string(TEST_PLUGIN_DIR) + "/libtest_law_damper.so";

// bdot finishes this detumble in both forms (about 2200 control steps).
const std::string detumble =
    "[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n"
    "[[phase]]\nmode = 0\nduration_s = 6000\nuntil_detumbled = true\nhold_s = 30\n";

// The report's rows for one implementation: the failed_runs column.
std::string failedRuns(const std::string& report, const std::string& implementation) {
    std::string out;
    const std::regex row("\\n[^,\\n]+," + implementation + ",[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,[^,]*,([0-9]+),");
    for (std::sregex_iterator i(report.begin(), report.end(), row), end; i != end; ++i) out += (*i)[1].str() + " ";
    return out;
}

TEST_F(UpsetLaw, BdotIsStudiedInItsFormsTheSameForAnyJobsAndMergedFromShards) {
    write("m.toml", detumble);
    const std::string study = "upset --fly m.toml --law bdot --rates 0,1e-5 --runs 12 --scrub-every 10 --seed 5";
    const Result one = run(study + " --jobs 1 -o one.csv");
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string report = read("one.csv");
    // The law after the inputs: its name and every parameter as it flew.
    EXPECT_NE(report.find("# law bdot\n# law_parameter gain_Nms 0.0105\n# law_parameter max_dipole_Am2 10\n"
                          "# law_parameter field_floor_T 1e-09\nrate,implementation,"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("# law_plugin"), std::string::npos);
    // The three forms' rows, bits: 42 doubles in the triple form, 14 in the single.
    EXPECT_NE(report.find("\n0,tmr,0,12,"), std::string::npos);
    EXPECT_NE(report.find("\n1e-05,tmr-scrubbed,10,12,"), std::string::npos);
    EXPECT_NE(report.find(",tmr,0,12,2238,2688,"), std::string::npos) << report;
    EXPECT_NE(report.find(",single-copy,0,12,2238,896,"), std::string::npos);
    EXPECT_NE(one.out.find("  law                bdot in the loop"), std::string::npos) << one.out;
    // Nothing fails at rate 0; at 1e-5 the single form fails in some runs,
    // the scrubbed triple form in fewer.
    int scrubbed[2] = {-1, -1}, single[2] = {-1, -1};
    std::istringstream(failedRuns(report, "tmr-scrubbed")) >> scrubbed[0] >> scrubbed[1];
    std::istringstream(failedRuns(report, "single-copy")) >> single[0] >> single[1];
    EXPECT_EQ(failedRuns(report, "tmr").substr(0, 2), "0 ");
    EXPECT_EQ(scrubbed[0], 0);
    EXPECT_EQ(single[0], 0);
    EXPECT_GT(single[1], 0);
    EXPECT_LT(scrubbed[1], single[1]);

    EXPECT_EQ(run(study + " --jobs 3 -o three.csv").status, 0);
    EXPECT_EQ(read("three.csv"), report);
    for (int i = 1; i <= 3; ++i) {
        const Result r = run(study + " --shard " + std::to_string(i) + "/3 --jobs 2 -o p" + std::to_string(i) + ".csv");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const Result merged = run("merge p3.csv p1.csv p2.csv -o merged.csv");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(read("merged.csv"), report);
    EXPECT_NE(merged.out.find("  law                bdot in the loop"), std::string::npos);

    // The same law from the mission's table, with a parameter of its own,
    // and --law-parameters in its place.
    write("t.toml", "[controller]\nlaw = \"bdot\"\ngain_Nms = 0.02\n" + detumble);
    const Result table = run("upset --fly t.toml --rates 1e-5 --runs 4 --seed 5 -o t.csv");
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(read("t.csv").find("# law bdot\n# law_parameter gain_Nms 0.02\n"), std::string::npos);
    ASSERT_EQ(run("upset --fly m.toml --law bdot --law-parameters gain_Nms=0.02 --rates 1e-5 --runs 4 --seed 5 "
                  "-o c.csv").status,
              0);
    const auto rows = [](const std::string& r) { return r.substr(r.find("\nrate,")); };
    EXPECT_EQ(rows(read("c.csv")), rows(read("t.csv")));
    EXPECT_NE(rows(read("c.csv")), rows(run("upset --fly m.toml --law bdot --rates 1e-5 --runs 4 --seed 5 -o -").out));
    // "defaults" sets the table's parameter aside.
    const Result defaults = run("upset --fly t.toml --law-parameters defaults --rates 1e-5 --runs 4 --seed 5 -o d.csv");
    ASSERT_EQ(defaults.status, 0) << defaults.err;
    EXPECT_NE(read("d.csv").find("# law bdot\n# law_parameter gain_Nms 0.0105\n"), std::string::npos);
}

TEST_F(UpsetLaw, TheBlockStaysTheDefaultAndItsReportNamesNoLaw) {
    write("m.toml", detumble);
    const Result plain = run("upset --fly m.toml --rates 1e-6 --runs 2 -o a.csv");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(run("upset --fly m.toml --law block --rates 1e-6 --runs 2 -o b.csv").status, 0);
    EXPECT_EQ(read("a.csv").find("# law"), std::string::npos);
    EXPECT_EQ(plain.out.find("  law "), std::string::npos);
    // The command line differs; the rows do not.
    const auto rows = [](const std::string& r) { return r.substr(r.find("\nrate,")); };
    EXPECT_EQ(rows(read("a.csv")), rows(read("b.csv")));
}

TEST_F(UpsetLaw, APluginLawIsStudiedTheSameWayItsFileInTheReport) {
    write("m.toml", detumble);
    const std::string study = "upset --fly m.toml --law " + damper + " --rates 0,1e-4 --runs 8 --seed 2 --scrub-every 5";
    const Result r = run(study + " -o one.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = read("one.csv");
    // The plugin is an input too, so shards of another build of it do not merge.
    const std::regex lines("# input ([0-9a-f]{64}) " + damper + "\\n# law rate-damper\\n# law_plugin \\1 " +
                           damper + "\\n# law_parameter gain_dipole 4e\\+06\\n# law_parameter gain_torque 0.05\\n"
                           "# law_parameter smoothing 1\\nrate,");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(report, m, lines)) << report;
    // Its smoothed rate and parameters in three copies, its command in one:
    // 21 doubles in the triple form, 9 in the single.
    EXPECT_NE(report.find(",tmr,0,8,7534,1344,"), std::string::npos);
    EXPECT_NE(report.find(",single-copy,0,8,7534,576,"), std::string::npos);
    EXPECT_EQ(failedRuns(report, "tmr").substr(0, 2), "0 ");
    EXPECT_EQ(run(study + " --jobs 3 -o three.csv").status, 0);
    EXPECT_EQ(read("three.csv"), report);
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(run(study + " --shard " + std::to_string(i) + "/2 -o p" + std::to_string(i) + ".csv").status, 0);
    }
    ASSERT_EQ(run("merge p1.csv p2.csv -o merged.csv").status, 0);
    EXPECT_EQ(read("merged.csv"), report);
}

// The reproducers of a law's failing runs, in each of its forms, fail the
// mission again through fly as the summary prints them.
TEST_F(UpsetLaw, ItsReproducersFailTheMissionAgainThroughFlyInEachForm) {
    write("m.toml", "[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n"
                    "[[phase]]\nmode = 0\nduration_s = 2000\nuntil_detumbled = true\nhold_s = 30\n");
    for (const std::string& law : {std::string("bdot"), damper}) {
        SCOPED_TRACE(law);
        std::filesystem::remove_all(dir_ / "ex");
        const Result study = run("upset --fly m.toml --law " + law +
                                 " --rates 3e-5/bit/step --runs 12 --seed 11 --scrub-every 3 -o r.csv --examples ex");
        ASSERT_EQ(study.status, 0) << study.err;
        const std::string name = law == "bdot" ? "bdot" : "rate-damper";
        EXPECT_NE(study.out.find(" failing runs of " + name + "):\n"), std::string::npos) << study.out;
        std::size_t replayed = 0;
        std::set<std::string> forms;
        for (std::size_t at = study.out.find("vesperlanthorn fly "); at != std::string::npos;
             at = study.out.find("vesperlanthorn fly ", at + 1)) {
            const std::string line = study.out.substr(at, study.out.find('\n', at) - at);
            const Result r = run(line.substr(std::string("vesperlanthorn ").size()));
            // The mission's failure is the status; a flight gone non-finite writes nothing.
            if (r.status == 1) {
                EXPECT_NE(r.err.find(": the flight went non-finite in step "), std::string::npos) << r.err;
                const std::string mission = line.substr(line.find("ex/"), line.find(".toml") + 5 - line.find("ex/"));
                forms.insert(read(mission).find("form = \"single\"") != std::string::npos ? "single" : "triple");
                ++replayed;
                continue;
            }
            ASSERT_EQ(r.status, 3) << line << "\n" << r.err;
            EXPECT_NE(r.out.find("mission            FAILED"), std::string::npos) << line << "\n" << r.out;
            const std::size_t form = r.out.find(" form");
            ASSERT_NE(form, std::string::npos) << r.out;
            forms.insert(r.out.substr(r.out.rfind(' ', form - 1) + 1, form - r.out.rfind(' ', form - 1) - 1));
            ++replayed;
        }
        EXPECT_GT(replayed, 0u) << study.out;
        EXPECT_EQ(forms, (std::set<std::string>{"triple", "single"})) << study.out;
    }
    // A plugin is named by its absolute path, so the mission flies from anywhere.
    bool named = false;
    for (const auto& f : std::filesystem::directory_iterator(dir_ / "ex")) {
        if (f.path().extension() == ".toml") named = read("ex/" + f.path().filename().string()).find(
                                                     "law = \"" + damper + "\"\n") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

// A law's summary names the law where the block's names the block, here
// and on standard error: no word of it says "block".
TEST_F(UpsetLaw, ItsSummaryNamesTheLawNotTheBlock) {
    write("m.toml", detumble);
    const Result r =
        run("upset --fly m.toml --law bdot --rates 1e-7 --runs 2 --scrub-every 4 --jobs 1 -o r.csv --examples ex");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* said :
         {"per bit per step; bdot flies without an injector, the mission's fault windows and fault script unused\n",
          "upsets per run of bdot's triple form and ", " of bdot's single form at 1e-07/bit/step",
          "  reproducers        none: no run of bdot failed\n"}) {
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    }
    EXPECT_NE(r.err.find("of bdot's single form"), std::string::npos) << r.err;
    for (const std::string& text : {r.out, r.err}) {
        EXPECT_EQ(text.find("block"), std::string::npos) << text;
    }
}

TEST_F(UpsetLaw, WhatALawStudyRefuses) {
    write("m.toml", detumble);
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"upset --law bdot --rates 1e-6 --runs 2", "--law: a law flies in the loop; give --fly MISSION.toml"},
        {"upset --fly m.toml --law nope --rates 1e-6 --runs 2", "--law: no law named \"nope\""},
        {"upset --fly m.toml --law bdot --law-parameters gain=1 --rates 1e-6 --runs 2",
         "--law-parameters: controller.gain: law bdot has no parameter \"gain\""},
        {"upset --fly m.toml --law bdot --law-parameters gain_Nms --rates 1e-6 --runs 2",
         "--law-parameters: expected KEY=VALUE"},
        {"upset --fly m.toml --law bdot --rates 1e-6 --runs 2 --stuck-share 1 --stuck-after-law --examples ex",
         "--stuck-after-law: the law bdot votes its outputs within its step"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args + " -o r.csv");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(exists("r.csv") || exists("ex")) << c.args;
    }
}

}  // namespace
}  // namespace vesperlanthorn::command

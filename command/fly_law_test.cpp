// `vesperlanthorn fly` with a law other than the block: --list-laws,
// --law over the mission's [controller] table, and plugins refused before
// anything is flown. The plugins are the kit's test plugins.
#include <string>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"

namespace vesperlanthorn::tool {
namespace {

class FlyLaw : public EndToEnd {};

std::string plugin(const std::string& name) {
    return std::string(TEST_PLUGIN_DIR) + "/libtest_law_" + name + ".so";
}

const std::string detumble =
    "[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n"
    "[[phase]]\nmode = 0\nduration_s = 6000\nuntil_detumbled = true\nhold_s = 30\n";

TEST_F(FlyLaw, ListLawsPrintsTheBlockFirstAndFliesNothing) {
    const Result r = run("fly --list-laws -o t.csv");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 6), "block\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(exists("t.csv"));
}

TEST_F(FlyLaw, APluginFliesFromTheMissionOrFromTheCommandLine) {
    write("m.toml", "[controller]\nlaw = \"" + plugin("damper") + "\"\ngain_torque = 0.5\n" + detumble);
    const Result table = run("fly m.toml -o a.csv --twin");
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("  law                rate-damper (plugin " + plugin("damper") +
                             "), triple form: gain_dipole 4e+06, gain_torque 0.5, smoothing 1\n"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("identical: the flight never left its twin"), std::string::npos);

    // --law with the same table flies the same trajectory; --law block the block.
    write("n.toml", "[controller]\nlaw = \"missing.so\"\ngain_torque = 0.5\n" + detumble);
    EXPECT_EQ(run("fly n.toml -o b.csv --law " + plugin("damper")).status, 0);
    EXPECT_EQ(read("a.csv"), read("b.csv"));
    write("plain.toml", detumble);
    EXPECT_EQ(run("fly plain.toml -o c.csv").status, run("fly n.toml -o d.csv --law block").status);
    EXPECT_EQ(read("c.csv"), read("d.csv"));
    EXPECT_NE(read("a.csv"), read("c.csv"));
}

TEST_F(FlyLaw, ARefusedLawStopsWithStatusTwoBeforeAnythingIsWritten) {
    write("m.toml", detumble);
    write("text.so", "not a library\n");
    const struct {
        std::string law;
        std::string message;
    } cases[] = {
        {"nope", "vesperlanthorn: --law: no law named \"nope\"; the laws: block"},
        {plugin("wrong_version"), "vesperlanthorn: --law: " + plugin("wrong_version") + ": built against Vesperlanthorn 0.0.1-other"},
        {plugin("wrong_interface"), "vesperlanthorn: --law: " + plugin("wrong_interface") + ": plugin interface version 2"},
        {plugin("no_entry"), "vesperlanthorn: --law: " + plugin("no_entry") + ": no entry point vesperlanthorn_law_v1"},
        {plugin("no_law"), "vesperlanthorn: --law: " + plugin("no_law") + ": the law's factory made no law"},
        {plugin("throwing_factory"), "vesperlanthorn: --law: " + plugin("throwing_factory") + ": the law's factory failed"},
        {"./text.so", "vesperlanthorn: --law: ./text.so: not a loadable shared library"},
        {"text.so", "vesperlanthorn: --law: text.so: not a loadable shared library"},
    };
    for (const auto& c : cases) {
        const Result r = run("fly m.toml -o t.csv --mission-out w.toml --law " + c.law);
        EXPECT_EQ(r.status, 2) << c.law;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists("t.csv") || exists("w.toml")) << c.law;
    }
    // What a law cannot do.
    write("f.csv", "step,element,copy,value\n1,mode1Integrator0,1,1\n");
    for (const std::string& extra : {std::string("--scenario-out s.csv"), std::string("--via-block"),
                                     std::string("--fault-script f.csv")}) {
        const Result r = run("fly m.toml -o t.csv --law " + plugin("damper") + " " + extra);
        EXPECT_EQ(r.status, 2) << extra;
        EXPECT_NE(r.err.find("the law rate-damper"), std::string::npos) << r.err;
        EXPECT_FALSE(exists("t.csv") || exists("s.csv")) << extra;
    }
}

// The upset study flies the block: a mission naming another law is refused
// rather than flown with the block.
// The mission's law is the one the upset study flies (it used to refuse
// any law but the block).
TEST_F(FlyLaw, TheUpsetStudyFliesTheMissionsLaw) {
    write("m.toml", "[controller]\nlaw = \"" + plugin("damper") + "\"\n" + detumble);
    const Result r = run("upset --fly m.toml --rates 1e-6 --runs 2 -o u.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read("u.csv").find("\n# law rate-damper\n# law_plugin "), std::string::npos);
}

}  // namespace
}  // namespace vesperlanthorn::tool

// `vesperlanthorn fly` with a law other than the block: --list-laws,
// --law over the mission's [controller] table, and plugins refused before
// anything is flown. The plugins are the kit's test plugins.
#include <string>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"

namespace vesperlanthorn::command {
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

// A fault script names the law's elements, from the command line or the
// mission; a name the law does not hold is refused with the file, the line
// and a hint, before anything is written.
TEST_F(FlyLaw, AFaultScriptWritesTheLawsElements) {
    write("m.toml", detumble);
    write("one.csv", "step,element,copy,value\n20,last_direction[0],2,0.5\n");
    write("two.csv", "step,element,copy,value\n20,last_direction[0],2,0.5\n20,last_direction[0],1,0.5\n");
    const Result one = run("fly m.toml --law bdot --fault-script one.csv --twin -o a.csv");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("identical: the flight never left its twin"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("  fault script       1 writes\n"), std::string::npos) << one.out;
    EXPECT_EQ(run("fly m.toml --law bdot -o plain.csv").status, 0);

    write("s.toml", "fault_script = \"two.csv\"\n[controller]\nlaw = \"bdot\"\n" + detumble);
    const Result two = run("fly s.toml --twin -o b.csv");
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.out.find("  fault-free twin    left at step 20 "), std::string::npos) << two.out;
    EXPECT_NE(read("b.csv"), read("plain.csv"));

    write("bad.csv", "step,element,copy,value\n1,primed,1,1\n2,gain_Nm,1,1\n");
    const Result bad = run("fly m.toml --law bdot --fault-script bad.csv -o c.csv");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad.csv:3: column 2 (element): the law bdot has no element \"gain_Nm\"; "
                           "did you mean \"gain_Nms\"?"),
              std::string::npos)
        << bad.err;
    EXPECT_FALSE(exists("c.csv"));
    write("late.csv", "step,element,copy,value\n999999,primed,1,1\n");
    const Result late = run("fly m.toml --law bdot --fault-script late.csv -o d.csv");
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("late.csv:2: step 999999 is beyond"), std::string::npos) << late.err;
    EXPECT_FALSE(exists("d.csv"));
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
}  // namespace vesperlanthorn::command

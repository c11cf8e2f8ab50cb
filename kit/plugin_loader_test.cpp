// The plugin loader on the example law and on one plugin per fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/plugin_loader.h"
#include "test_support/bits.h"

namespace vesperlanthorn::kit {
namespace {

std::string plugin(const std::string& name) {
    return std::string(TEST_PLUGIN_DIR) + "/libtest_law_" + name + ".so";
}

// The message PluginError gives for `path`, or "" when it loads and makes
// a triple law.
std::string refusal(const std::string& path) {
    // Loading and making share one try block because some faults show only in the factory: the
    // no_law plugin loads without complaint and is refused by make. Only PluginError is caught, so
    // an exception of another type fails the calling test.
    try {
        const LawPlugin p = loadLawPlugin(path);
        p.make(Form::triple);
    } catch (const PluginError& e) {
        return e.what();
    }
    return "";
}

TEST(LawPlugin, LoadsTheExampleLawInBothForms) {
    const LawPlugin p = loadLawPlugin(plugin("damper"));
    EXPECT_EQ(p.name, "rate-damper");
    EXPECT_TRUE(std::filesystem::path(p.path).is_absolute());
    for (const Form form : {Form::single, Form::triple}) {
        const std::unique_ptr<Law> law = p.make(form);
        ASSERT_TRUE(law);
        EXPECT_EQ(law->form(), form);
        // The triple form keeps three copies of the element, the single form one.
        EXPECT_EQ(law->elements()[0].copies, form == Form::triple ? 3u : 1u);
        LawInputs in;
        in.rate_radps[0] = 0.25;
        in.rate_radps[1] = -0.5;
        in.mode = 1;
        LawOutputs out;
        law->step(in, out);
        EXPECT_EQ(out.actuator, Actuator::wheels);
        // The expected value is written as the same product the law should form, so the rounding
        // agrees and the bits can be compared, the sign of a zero included.
        EXPECT_SAME_BITS(out.command[0], -0.05 * 0.25);
        EXPECT_SAME_BITS(out.command[1], -0.05 * -0.5);
        EXPECT_SAME_BITS(out.command[2], -0.0);  // -gain times +0
    }
}

TEST(LawPlugin, TheTripleFormOutvotesOneCorruptCopy) {
    // The LawPlugin is a temporary and gone after this statement, while the law lives on; its code
    // stays mapped because the loader leaves the library open.
    const std::unique_ptr<Law> law = loadLawPlugin(plugin("damper")).make(Form::triple);
    const ElementView& gain = law->elements()[2];
    ASSERT_EQ(gain.name, "gain_torque");
    // Spoils the second of the three copies. Were it used, the command would be -1e9 * 0.125 =
    // -1.25e8 instead of -0.05 * 0.125 = -0.00625.
    gain.copy[1][0] = 1e9;
    LawInputs in;
    in.rate_radps[2] = 0.125;
    in.mode = 2;
    LawOutputs out;
    law->step(in, out);
    EXPECT_SAME_BITS(out.command[2], -0.05 * 0.125);
    // The vote in step gave the right command; scrub is what must write the voted value back into
    // the spoilt copy.
    law->scrub();
    EXPECT_SAME_BITS(gain.copy[1][0], 0.05);
}

TEST(LawPlugin, RefusesEachFaultWithTheFileAndTheReason) {
    const std::string text = std::string(TEST_PLUGIN_DIR) + "/not_a_library.so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader opens it.
    std::ofstream(text) << "not a shared library\n";
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {plugin("wrong_interface"), "plugin interface version 2, this build loads version 1"},
        {plugin("wrong_version"), "built against Vesperlanthorn 0.0.1-other, this is " VESPERLANTHORN_PROJECT_VERSION_STRING},
        {plugin("no_entry"), "no entry point vesperlanthorn_law_v1"},
        {plugin("no_law"), "the law's factory made no law in the triple form"},
        {plugin("throwing_factory"), "the law's factory failed: no licence for this law"},
        {plugin("wrong_form"), "asked for the triple form, the factory made the single form"},
        {text, "not a loadable shared library"},
        {std::string(TEST_PLUGIN_DIR) + "/missing.so", "no such law plugin"},
        {TEST_PLUGIN_DIR, "no such law plugin"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(c.path);
        EXPECT_NE(message.find(c.says), std::string::npos) << c.path << ": " << message;
        // rfind from position 0 can match only at the start, so this asks that the message begin
        // with the path as it was given.
        EXPECT_EQ(message.rfind(c.path, 0), 0u) << message;
    }
}

// A relative path is the file under the working directory, never one found
// on the library search path.
TEST(LawPlugin, ARelativePathIsTakenFromTheWorkingDirectory) {
    // The working directory belongs to the whole process, so it is put back at the end. EXPECT
    // rather than ASSERT lets the test run on to that line when the comparison fails.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(TEST_PLUGIN_DIR);
    const std::string relative = "libtest_law_damper.so";
    // Compared as text, so TEST_PLUGIN_DIR must be spelt as the working directory reports itself.
    EXPECT_EQ(loadLawPlugin(relative).path, std::string(TEST_PLUGIN_DIR) + "/" + relative);
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace vesperlanthorn::kit

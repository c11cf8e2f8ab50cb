// End to end: outputs named by one of the command's open descriptors
// (/dev/stdout, /dev/fd/N, ...) go where that descriptor stands, as with
// "-"; and a write that fails says why.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"

namespace vesperlanthorn::command {
namespace {

class Descriptors : public EndToEnd {
protected:
    // A shell line in the test's directory; V stands for the command.
    // Standard error goes to stderr.txt, standard output wherever the line sends it.
    Result shell(const std::string& line) {
        const std::string command = "cd '" + dir_.string() + "' && V='" VESPERLANTHORN_COMMAND
                                    "' && { " + line + " ; } 2>stderr.txt";
        const int raw = std::system(command.c_str());  // NOLINT(cert-env33-c)
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", read("stderr.txt")};
        std::filesystem::remove(dir_ / "stderr.txt");
        return r;
    }
};

const std::string header =
    "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
    "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n";
const std::string row = "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,1,3\n";

TEST_F(Descriptors, DevStdoutAppendsToALogAndKeepsWhatAGroupWroteAround) {
    const Result reference = run("scenario -o -");
    ASSERT_EQ(0, reference.status) << reference.err;
    const std::string scenario = reference.out;
    ASSERT_GT(scenario.size(), 1000u);

    write("log.txt", "earlier line\n");
    Result r = shell("$V scenario -o /dev/stdout >> log.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("earlier line\n" + scenario, read("log.txt"));

    r = shell("{ echo h; $V scenario -o /dev/stdout; echo f; } > all.txt");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("h\n" + scenario + "f\n", read("all.txt"));

    r = shell("{ $V scenario -o /dev/stdout; echo $? > status.txt; } | cat > piped.txt");
    EXPECT_EQ("0\n", read("status.txt")) << r.err;
    EXPECT_EQ(scenario, read("piped.txt"));
}

// Every output option that writes a file takes a descriptor's name: the
// descriptor receives exactly what the file would hold (the summary goes to
// standard error when standard output is taken, as with "-").
TEST_F(Descriptors, EveryOutputOptionWritesToTheDescriptorItNames) {
    write("s.csv", header + row + row);
    const Result part = run("campaign --runs 4 --seed 2 --shard 1/1 -o part.csv");
    ASSERT_EQ(0, part.status) << part.err;
    const struct {
        std::string args;    // the command, up to the option
        std::string option;  // the option that names the output
        std::string name;    // a descriptor's name, and the redirection it needs
    } cases[] = {
        {"run s.csv", "-o", "/dev/stdout >>log.txt"},
        {"run s.csv", "--stores", "/dev/fd/3 3>>log.txt"},
        {"run s.csv --twin", "--twin-output", "/proc/self/fd/1 >>log.txt"},
        {"run s.csv", "--diff", "/dev/stderr 2>>log.txt"},
        {"campaign s.csv --runs 3 --seed 7", "-o", "/dev/stdout >>log.txt"},
        {"sweep --modes 0 --steps 2", "-o", "/dev/fd/1 >>log.txt"},
        {"upset --rates 1e-3 --runs 2 --seed 3", "-o", "/dev/stdout >>log.txt"},
        {"fly", "-o", "/dev/stdout >>log.txt"},
        {"fly", "--scenario-out", "/dev/stdout >>log.txt"},
        {"fly", "--mission-out", "/dev/stdout >>log.txt"},
        {"convert s.csv", "-o", "/dev/stdout >>log.txt"},
        {"scenario", "-o", "/dev/stdout >>log.txt"},
        {"merge part.csv", "-o", "/dev/stdout >>log.txt"},
    };
    for (const auto& c : cases) {
        const Result reference = run(c.args + " " + c.option + " reference.csv");
        ASSERT_EQ(0, reference.status) << c.args << ": " << reference.err;
        write("log.txt", "earlier line\n");
        // Standard error, when it is not the output, goes to stderr.txt.
        const bool toStderr = c.name.starts_with("/dev/stderr");
        const std::string line = "$V " + c.args + " " + c.option + " " + c.name +
                                 (toStderr ? " >stdout.txt" : "");
        const std::string command = "cd '" + dir_.string() + "' && V='" VESPERLANTHORN_COMMAND
                                    "' && " + line + (toStderr ? "" : " 2>stderr.txt");
        const int raw = std::system(command.c_str());  // NOLINT(cert-env33-c)
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << line << ": " << read("stderr.txt");
        EXPECT_EQ("earlier line\n" + read("reference.csv"), read("log.txt")) << line;
        std::filesystem::remove(dir_ / "reference.csv");
        std::filesystem::remove(dir_ / "stderr.txt");
        std::filesystem::remove(dir_ / "stdout.txt");
    }
}

TEST_F(Descriptors, TwoOutputsCannotShareADescriptor) {
    write("s.csv", header + row);
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"run s.csv -o /dev/stdout --stores -",
         "vesperlanthorn: -o /dev/stdout and --stores - cannot both write to standard output\n"},
        {"run s.csv --stores /dev/fd/2 --diff /dev/stderr",
         "vesperlanthorn: --stores /dev/fd/2 and --diff /dev/stderr cannot both write to standard error\n"},
        {"fly -o - --scenario-out /proc/self/fd/1",
         "vesperlanthorn: -o - and --scenario-out /proc/self/fd/1 cannot both write to standard output\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(2, r.status) << c.args;
        EXPECT_EQ(c.message, r.err);
        EXPECT_EQ("", r.out);
    }
}

// A .npy header is completed from the file's start, which a descriptor
// (written from where it stands) does not have.
TEST_F(Descriptors, ANpyFileCannotGoToADescriptor) {
    write("s.csv", header + row);
    std::filesystem::create_symlink("/dev/stdout", dir_ / "out.npy");
    write("log.txt", "earlier line\n");
    const Result r = shell("$V run s.csv -o out.npy >>log.txt");
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("vesperlanthorn: out.npy: a .npy file cannot be written to standard output (its header "
              "gives the row count, completed after the last row from the file's start); name a "
              "regular file\n",
              r.err);
    EXPECT_EQ("earlier line\n", read("log.txt"));
}

TEST_F(Descriptors, ADescriptorThatIsNotOpenStopsTheCommandBeforeItsWork) {
    const Result r = run("campaign --runs 100000 -o /dev/fd/9");
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("vesperlanthorn: /dev/fd/9: cannot write to descriptor 9: Bad file descriptor\n", r.err);
}

TEST_F(Descriptors, AFullDiskIsReportedWithTheSystemsReason) {
    write("s.csv", header + row);
    const struct {
        std::string line;
        std::string message;
    } cases[] = {
        {"$V run s.csv -o /dev/full",
         "vesperlanthorn: /dev/full: cannot write the output file: No space left on device\n"},
        {"$V run s.csv --stores /dev/full",
         "vesperlanthorn: /dev/full: cannot write the output file: No space left on device\n"},
        {"$V scenario -o - >/dev/full",
         "vesperlanthorn: cannot write to standard output: No space left on device\n"},
        {"$V campaign --runs 2 -o /dev/stdout >/dev/full",
         "vesperlanthorn: /dev/stdout: cannot write to standard output: No space left on device\n"},
        {"$V scenario -o /dev/fd/4 4>/dev/full",
         "vesperlanthorn: /dev/fd/4: cannot write to descriptor 4: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const Result r = shell(c.line);
        EXPECT_EQ(1, r.status) << c.line;
        EXPECT_EQ(c.message, r.err) << c.line;
    }
}

}  // namespace
}  // namespace vesperlanthorn::command

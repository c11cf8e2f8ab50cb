// End to end: the built command on real files, as a user runs it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/arguments.h"
#include "command/subcommands.h"
#include "end_to_end_fixtures.h"
#include "core/elements.h"
#include "simulation/default_scenario.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "simulation/ports.h"
#include "studies/census.h"
#include "studies/mission_duration.h"

namespace vesperlanthorn::command {

using formats::OutputFile;
using formats::parseDouble;
using simulation::DefaultScenario;
using simulation::StepPorts;
using simulation::outputHeader;
using simulation::writeScenarioHeader;
using simulation::writeScenarioRow;
using studies::Extrapolation;
using studies::MissionFailure;
using studies::extrapolate;
using studies::missionFailure;

namespace {

namespace fs = std::filesystem;

// What one shell line left behind: its exit status, or -1 if the shell did not exit normally, and
// the full text of both output streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Reads the bytes unchanged, so CR characters survive. A file that cannot be opened gives an empty
// string and no error, so two missing files would compare equal; that is why the tests look at the
// exit status before they compare outputs.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at every comma and knows no quoting, which is enough for numbers and plain names. Empty
// fields are kept: "a,,b" gives "a", "" and "b", and an empty line gives a row of one empty field.
// Comment lines are dropped only ahead of the first row, so a later line that starts with "# "
// would show up as data.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (rows.empty() && line.starts_with("# ")) continue;  // a report's provenance
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(',', start);
            // For the last field comma is npos, and the huge length is cut off at the end of the
            // line by substr. The field is therefore pushed before the loop ends, and a trailing
            // comma still yields a final empty field.
            fields.push_back(line.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        rows.push_back(fields);
    }
    return rows;
}

// A report or output CSV as maps from column name to value, one per row.
std::vector<std::map<std::string, std::string>> csvRecords(const std::string& text) {
    const auto rows = csvRows(text);
    std::vector<std::map<std::string, std::string>> records;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::map<std::string, std::string> record;
        // Both bounds are needed because a row may be shorter than the header. The missing columns
        // are then absent from the map, and a test that asks for one with at() fails with an
        // exception instead of reading a made-up value.
        for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) {
            record[rows[0][c]] = rows[r][c];
        }
        records.push_back(record);
    }
    return records;
}

// Runs of blanks as one, so that assertions do not depend on column widths.
std::string squeezed(const std::string& text) {
    // Only blanks are merged; newlines stay, so an expected text can still be tied to the end of
    // its line. A row indented by several blanks begins with exactly one afterwards, which is why
    // the texts searched for in squeezed output start with a single blank.
    std::string out;
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

// Gives each test an empty directory of its own in which the command runs. Relative names in the
// arguments, in write and in read all mean files there, and files() can state exactly what a
// command left behind, because run removes its own captures before it returns.
class Command : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so this has to be a writable array and not a
        // pointer to a literal. The changed text is then the directory's name.
        char pattern[] = "/tmp/vesperlanthorn-cli-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the command in the test's directory; arguments must not need quoting.
    Result run(const std::string& args) {
        // The macro is a string literal that the compiler joins to its neighbours. The single
        // quotes around it let the shell take a path with blanks as one word.
        return runShell("'" VESPERLANTHORN_COMMAND "' " + args);
    }
    // Runs a shell command line in the test's directory.
    Result runShell(const std::string& line) {
        // The cd comes first so that the captures, too, land in the test's directory. The
        // redirections bind to the last command of the line, so a line handed in should be a
        // single command, with variable assignments in front of it if needed.
        const std::string command =
            "cd '" + dir_.string() + "' && " + line + " >stdout.txt 2>stderr.txt";
        // A shell on purpose: the arguments and redirections as a user types them.
        const int raw = std::system(command.c_str());  // NOLINT(cert-env33-c)
        // system returns a wait status, not an exit code: an exit with 2 has to be unpacked by
        // WEXITSTATUS. If a signal ended the shell there is no exit code, and -1 cannot be
        // mistaken for one of the command's own statuses.
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout.txt"),
                 slurp(dir_ / "stderr.txt")};
        // The captures are removed after they were read into the result. If they stayed, every
        // comparison with files() would have to list them, and a leftover could be confused with
        // an output of the command.
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return r;
    }

    // The stream is a temporary that is closed at the end of the statement, so the text is
    // complete on disk before a following run reads it. Binary mode keeps LF and CRLF as the test
    // wrote them.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) { return slurp(dir_ / name); }

    // Steps [from, to) of the built-in scenario as a scenario file, faults
    // switched off unless the campaign asks for them.
    void writeScenario(const std::string& name, std::vector<std::pair<int, int>> ranges,
                       bool keepFaults = false) {
        // Joins the ranges without gaps: {{95, 125}, {245, 255}} gives 30 + 10 = 40 rows, which
        // the command numbers as steps 0 to 39. Steps named in a fault script or a report
        // therefore count rows of this file, not steps of the built-in scenario.
        OutputFile file((dir_ / name).string());
        writeScenarioHeader(file);
        for (auto [from, to] : ranges) {
            for (int i = from; i < to; ++i) {
                StepPorts p = DefaultScenario::inputsAt(static_cast<std::uint64_t>(i));
                // Zero in both columns leaves the scenario without random faults of its own, so
                // the faults a study sees come from its options or its fault script alone.
                if (!keepFaults) p.in7 = p.in8 = 0;
                writeScenarioRow(file, p);
            }
        }
        file.commit();
    }

    // Names of the direct entries, sorted by the set; a directory such as ex counts as one name
    // and is not searched. Temporary files would appear here as well, which is what the checks for
    // leftovers rely on.
    std::set<std::string> files() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }

    fs::path dir_;
};

// The 23 column names in the order the reader expects, ended by a newline so that rows can be
// appended directly. Column numbers in the error messages count from 1 along this line, for
// example in6 is column 21.
const std::string header =
    "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
    "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n";
// A valid step in mode 0: the third value from the end, in6, selects the mode, and the zeros in
// in7 and in8 ask for no random faults.
const std::string goodRow = "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0\n";

// Runs one faulty command line after another and holds each to the same four demands: status 2, a
// message with the place and the reason, nothing on standard output, and no file besides the
// inputs. A new check of arguments or input belongs in the table as one more row.
TEST_F(Command, BadInputIsReportedWithWhereAndWhatExitTwoAndNoOutputFile) {
    write("good.csv", header + goodRow + goodRow);
    write("script.csv", "step,element,copy,value\n0,in0Elem0,1,2\n");
    struct Case {
        std::string file;  // written as bad.csv when not empty
        std::string args;
        std::string message;
    };
    const std::string rows = header + goodRow + goodRow;
    // An empty first member means that good.csv or the arguments alone carry the mistake. The
    // messages are matched as parts of standard error, so a row may give just the piece that
    // matters, such as "\"4294967296\" is above 4294967295", which is one more than 32 bits can
    // hold.
    const Case cases[] = {
        {"", "run good.csv --frobnicate -o out.csv", "unknown option '--frobnicate'"},
        {"", "run good.csv extra.csv -o out.csv", "more than one scenario file"},
        {"", "run missing.csv -o out.csv", "missing.csv: cannot open the scenario file"},
        {"", "run good.csv --seed 1.5 -o out.csv", "--seed: expected a whole number, found \"1.5\""},
        {"", "run good.csv -o out.csv --fault-script missing.csv",
         "missing.csv: cannot open the fault script"},
        {"in0_0,in0_1\n" + goodRow, "run bad.csv -o out.csv", "bad.csv:1: wrong header"},
        {rows + "1,2\n", "run bad.csv -o out.csv", "bad.csv:4: expected 23 columns, found 2"},
        {rows + "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,zero,0,0\n", "run bad.csv -o out.csv",
         "bad.csv:4: column 21 (in6): expected a double"},
        {rows + "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,-1,0\n", "run bad.csv -o out.csv",
         "bad.csv:4: column 22 (in7): expected an unsigned 32-bit integer (0 to 4294967295); "
         "\"-1\" must not be negative"},
        {rows + "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,1,2.5\n", "run bad.csv -o out.csv",
         "column 23 (in8): expected an unsigned 32-bit integer (0 to 4294967295); \"2.5\" must "
         "be a whole number"},
        {rows + "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,1,4294967296\n",
         "run bad.csv -o out.csv", "\"4294967296\" is above 4294967295"},
        {"step,element,copy,value\n1,noSuchElement,1,2\n",
         "run good.csv -o out.csv --fault-script bad.csv",
         "bad.csv:2: column 2 (element): unknown element \"noSuchElement\""},
        {"step,element,copy,value\n1,in0Elm1,1,2\n",
         "run good.csv -o out.csv --fault-script bad.csv",
         "bad.csv:2: column 2 (element): unknown element \"in0Elm1\"; did you mean \"in0Elem1\"?"},
        {"step,element,copy,value\n1,in0Elem0,4,2\n", "run good.csv -o out.csv --fault-script bad.csv",
         "bad.csv:2: column 3 (copy): expected 1, 2 or 3"},
        {"step,element,copy,value\n0,in0Elem0,1,2\n2,in0Elem0,1,2\n",
         "run good.csv -o out.csv --stores stores.csv --fault-script bad.csv",
         "bad.csv:3: step 2 is beyond the scenario, which has 2 steps"},
        {"step,element,copy,value\n1,in0Elem0,1,two\n",
         "campaign good.csv --runs 2 -o out.csv --fault-script bad.csv",
         "bad.csv:2: column 4 (value): expected a double"},
        {"", "run good.csv -o - --diff -", "-o - and --diff - cannot both write to standard output"},
        {"", "run good.csv --twin-output - --stores -",
         "--stores - and --twin-output - cannot both write to standard output"},
        {"", "campaign good.csv -o out.csv", "campaign needs --runs N"},
        {"", "campaign good.csv --runs 2 --jobs 0 -o out.csv", "--jobs: expected 1 to 4096"},
        {"", "campaign good.csv --runs 2 --via-block -o out.csv", "unknown option '--via-block'"},
        {"", "campaign good.csv --runs 2 --tolerance -1 -o out.csv",
         "--tolerance: expected ABS or ABS,REL, finite numbers not below 0, found \"-1\""},
        {"", "campaign good.csv --runs 2 --tolerance 1e-9,nan -o out.csv", "--tolerance: expected"},
        {"", "campaign good.csv --runs 2 --tolerance 1,2,3 -o out.csv", "--tolerance: expected"},
        {rows + "3,0,4,1,one,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0\n",
         "sweep --cases bad.csv -o out.csv --examples ex",
         "bad.csv:4: column 5 (in1_1): expected a double"},
        {header, "sweep --cases bad.csv -o out.csv", "bad.csv: no cases"},
        {"", "sweep --modes 0,3 -o out.csv", "--modes: expected a comma-separated list"},
        {"", "sweep --steps 100001 -o out.csv", "--steps: expected 0 to 100000"},
        {"", "sweep good.csv -o out.csv", "sweep takes no file argument"},
    };
    for (const Case& c : cases) {
        if (!c.file.empty()) write("bad.csv", c.file);
        const Result r = run(c.args);
        EXPECT_EQ(2, r.status) << c.args;
        EXPECT_NE(std::string::npos, r.err.find(c.message))
            << c.args << "\nexpected: " << c.message << "\nstderr: " << r.err;
        // The check for an empty standard output guards against a command that prints part of a
        // summary and then finds the mistake, which a script reading that stream could take for a
        // result.
        EXPECT_TRUE(r.out.empty()) << c.args << "\nstdout: " << r.out;
        // Nothing but the inputs is left: no output, no temporary file.
        std::set<std::string> expected{"good.csv", "script.csv"};
        if (!c.file.empty()) expected.insert("bad.csv");
        EXPECT_EQ(expected, files()) << c.args;
        // The next case may not write a bad.csv, and one left over would make its list of files
        // wrong. Removing a file that is not there is no error, so the call needs no condition.
        fs::remove(dir_ / "bad.csv");
    }
}

// Sends doubles that are easily damaged through reading, the control block and printing, and
// compares them by their bits. The input text also mixes what the reader has to accept: a hex
// float, a CRLF line end, an empty line and a last row without a newline.
TEST_F(Command, OutputsReadBackBitForBit) {
    // Mode 0 passes in0 through to out1, so awkward inputs come back out.
    const std::string rows[] = {
        "0x1.8p+1,-0.0,4.9406564584124654e-324,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0\n",
        "0.30000000000000004,-nan,1e300,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0\r\n",
        "\n",
        "-inf,2.2250738585072014e-308,-1.7976931348623157e308,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,"
        "-1,0,0,0",
    };
    write("s.csv", header + rows[0] + rows[1] + rows[2] + rows[3]);
    const Result r = run("run s.csv -o out.csv");
    ASSERT_EQ(0, r.status) << r.err;
    const auto out = csvRows(read("out.csv"));
    // The header and three steps. The input has four lines after its header, but the empty one is
    // skipped and takes no step number, so the row with -inf is step 2.
    ASSERT_EQ(4u, out.size());
    EXPECT_EQ(std::string(outputHeader), read("out.csv").substr(0, outputHeader.size()));
    // The patterns of in0 by step. 0x1.8p+1 is 3, which is 0x4008000000000000; -0.0 has just the
    // sign bit; the smallest subnormal is the integer 1. The last step holds negative infinity,
    // the smallest normal number and the most negative finite one.
    const std::uint64_t expected[3][3] = {
        {0x4008000000000000, 0x8000000000000000, 0x0000000000000001},
        {0x3FD3333333333334, 0xFFF8000000000000, 0x7E37E43C8800759C},
        {0xFFF0000000000000, 0x0010000000000000, 0xFFEFFFFFFFFFFFFF},
    };
    for (std::size_t step = 0; step < 3; ++step) {
        EXPECT_EQ(std::to_string(step), out[step + 1][0]);
        for (std::size_t k = 0; k < 3; ++k) {
            // Column 0 is the step and columns 1 to 3 are out0, so out1_k is found at 4 + k. The
            // optional is asserted before it is used, as a text that does not parse gives no value
            // to look at.
            const std::optional<double> v = parseDouble(out[step + 1][4 + k]);
            ASSERT_TRUE(v.has_value()) << out[step + 1][4 + k];
            // Bits are compared because == on doubles would call -0 and 0 equal and a NaN unequal
            // to itself, the two cases for which this data was chosen.
            EXPECT_EQ(expected[step][k], std::bit_cast<std::uint64_t>(*v))
                << "step " << step << " out1_" << k << " = " << out[step + 1][4 + k];
        }
    }
    // The output file is itself readable by the command's own reader:
    // every field of every row parses.
    for (std::size_t i = 1; i < out.size(); ++i) {
        // Starts at 1 to leave out the step number, which is a count and not one of the block's
        // values.
        for (std::size_t k = 1; k < out[i].size(); ++k) {
            EXPECT_TRUE(parseDouble(out[i][k]).has_value()) << out[i][k];
        }
    }
}

// Runs one scenario through both ways of calling the control law and compares the files as text.
// Numbers are printed in the shortest form that reads back to the same double, so equal text means
// equal values down to the sign of a zero; only the payload of a NaN would not show. The dump of
// the stores extends the comparison to the state after the last step.
TEST_F(Command, ViaBlockGivesTheSameResultsAsTheDirectPath) {
    // All modes, mode switches, the no-law value and faults.
    writeScenario("mixed.csv", {{0, 400}}, true);
    const Result direct = run("run mixed.csv --seed 7 -o direct.csv --stores direct-stores.csv");
    ASSERT_EQ(0, direct.status) << direct.err;
    const Result block = run("run mixed.csv --seed 7 --via-block -o block.csv --stores block-stores.csv");
    // The message is looked for before the status is asserted, because a build without the driver
    // refuses the option. Such a build then counts as skipped, while any other failure of
    // --via-block still fails the test.
    if (block.err.find("not available in this build") != std::string::npos) {
        GTEST_SKIP() << "this build has no host block driver";
    }
    ASSERT_EQ(0, block.status) << block.err;
    EXPECT_EQ(read("direct.csv"), read("block.csv"));
    EXPECT_EQ(read("direct-stores.csv"), read("block-stores.csv"));
    // Makes sure that faults were really injected, 480 of them in 240 steps. Two paths that agree
    // on a scenario without faults would say nothing about the point at which the faults enter.
    EXPECT_NE(std::string::npos, direct.out.find("faults injected    480 in 240 steps"));
}

TEST_F(Command, ViaBlockTakesFaultScriptsAtTheSameFaultPoint) {
    writeScenario("mixed.csv", {{0, 400}}, true);
    // Two copies of one element get through the vote; the third write stays latent.
    write("script.csv",
          "step,element,copy,value\n105,in2Elem0,1,7\n105,in2Elem0,2,7\n250,mode2Integrator1,3,-0.0\n");
    // The seed is the same for both runs and the scenario keeps its random faults, so scripted and
    // random writes act together. If one path applied the script before the random faults and the
    // other after them, a write to the same copy could survive in one dump and not in the other.
    const Result direct =
        run("run mixed.csv --seed 7 --fault-script script.csv -o direct.csv --stores direct-stores.csv");
    ASSERT_EQ(0, direct.status) << direct.err;
    const Result block = run("run mixed.csv --seed 7 --via-block --fault-script script.csv "
                             "-o block.csv --stores block-stores.csv");
    ASSERT_EQ(0, block.status) << block.err;
    EXPECT_EQ(read("direct.csv"), read("block.csv"));
    EXPECT_EQ(read("direct-stores.csv"), read("block-stores.csv"));
    // Counts the three script rows as writes in the summary, which proves that the script was
    // applied and not merely accepted.
    EXPECT_NE(std::string::npos, block.out.find("fault script       3 writes")) << block.out;
}

TEST_F(Command, StoresDumpNamesEveryElementAndEverySignalDouble) {
    // The second row differs from the first in two places: in0_2 is 4.5 instead of 4, and in6 is
    // 7, which selects no law. The difference tells apart values stored in the last step from
    // values that mode 0 kept from the first.
    write("s.csv", header + goodRow + "3,0,4.5,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,7,0,0\n");
    const Result r = run("run s.csv --stores stores.csv");
    ASSERT_EQ(0, r.status) << r.err;
    const auto rows = csvRows(read("stores.csv"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ((std::vector<std::string>{"store", "element", "copy", "value"}), rows[0]);
    std::map<std::string, std::string> named;  // "element/copy" -> value
    std::set<std::size_t> signalIndices;
    std::string flag;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(4u, rows[i].size()) << i;
        const auto& row = rows[i];
        // The dump holds three kinds of rows. The flag has a row of its own, a signal double has
        // an index in the element column and no copy, and everything else is one copy of a named
        // element, stored here under a key such as "param12/2".
        if (row[0] == "firstCallFlag") {
            flag = row[3];
        } else if (row[0] == "SignalStore" && row[2].empty()) {
            signalIndices.insert(std::stoul(row[1]));
        } else {
            named[row[1] + "/" + row[2]] = row[3];
        }
    }
    // Checks every name in the program's own element table with each of the three copies, so an
    // element added there is demanded here without a change to the test. The size compared
    // afterwards excludes rows for elements that the table does not know.
    for (const ElementInfo& e : elementTable()) {
        for (const char* c : {"1", "2", "3"}) {
            EXPECT_TRUE(named.count(std::string(e.name) + "/" + c)) << e.name << " copy " << c;
        }
    }
    EXPECT_EQ(3 * elementTable().size(), named.size());
    // The two checks work together: 1910 different indices whose largest is 1909 can only be 0 to
    // 1909 without a gap. The set removes duplicates, so a repeated index would lower the count.
    EXPECT_EQ(1910u, signalIndices.size());
    EXPECT_EQ(1909u, *signalIndices.rbegin());
    EXPECT_EQ("1", flag);
    // The stores as the last step left them.
    EXPECT_EQ("4.5", named["in0Elem2/3"]);
    EXPECT_EQ("7", named["modeInput/1"]);
    EXPECT_EQ("-0", named["param12/2"]);
    // The last step selected no law, so mode 0's state is the first step's.
    EXPECT_EQ("4", named["prevIn0Elem2/1"]);
}

// Without a scenario file the command runs the built-in scenario, whose summary is known: 140 +
// 150 + 100 + 10 steps make up the 400, and 400 steps of 9 outputs give the 3600 compared values.
// Pieces of the text are matched instead of the whole, so the layout around them may change.
TEST_F(Command, DefaultScenarioSummaryShowsModesFaultsAndTheTwin) {
    const Result r = run("run");
    ASSERT_EQ(0, r.status) << r.err;
    for (const char* text :
         {"400 steps of the built-in scenario",
          "steps by mode      mode 0: 140, mode 1: 150, mode 2: 100, no law: 10",
          "faults injected    480 in 240 steps (input ", "fault-free twin    ",
          " of 3600 output values differ", "NaN outputs        ", "latent corruption  ",
          "ParameterStore "}) {
        EXPECT_NE(std::string::npos, r.out.find(text)) << text << "\n" << r.out;
    }
    // An ordinary run prints no warning, so the standard error has to be empty here.
    EXPECT_TRUE(r.err.empty()) << r.err;
    // The help documents every option.
    const Result help = run("--help");
    EXPECT_EQ(0, help.status);
    for (const char* option : {"run", "campaign", "-o", "--seed", "--stores", "--via-block",
                               "--fault-script", "--twin", "--runs", "--faults", "--jobs",
                               "Exit status"}) {
        EXPECT_NE(std::string::npos, help.out.find(option)) << option;
    }
}

// Compares the built command with the functions that this test links: for each entry of the table,
// the help printed by the binary has to be the text that usageText and helpText return. A new
// subcommand is covered as soon as it is in the table.
TEST_F(Command, EveryCommandHasHelpAndVersionAndNoCommandListsThemAll) {
    const Result version = run("--version");
    ASSERT_EQ(0, version.status) << version.err;
    // The part in parentheses is optional, since a build need not know a git revision. regex_match
    // covers the whole output, so a line too many or a missing final newline fails.
    EXPECT_TRUE(std::regex_match(
        version.out, std::regex("vesperlanthorn " VESPERLANTHORN_PROJECT_VERSION
                                "( \\(git [0-9a-z.-]+\\))?\nbuilt with [^\n]+\n")))
        << version.out;
    const Result none = run("");
    EXPECT_EQ(2, none.status);
    EXPECT_NE(std::string::npos, none.err.find("vesperlanthorn: no command given")) << none.err;
    for (const Subcommand* s : subcommands()) {
        const std::string name(s->name);
        const Result help = run(name + " --help");
        EXPECT_EQ(0, help.status) << name;
        const std::string usage = usageText(*s);
        // Repeats what printSubcommandHelp writes: the heading, the usage, one empty line and the
        // help text. A change in that function has to be made here as well.
        EXPECT_EQ("Usage:\n" + usage + "\n" + helpText(*s), help.out);
        EXPECT_EQ(version.out, run(name + " --version").out) << name;
        // The message for a missing command carries the usage of all subcommands, and it goes to
        // standard error because the status is 2.
        EXPECT_NE(std::string::npos, none.err.find(usage)) << name;
    }
    // A near miss gets a suggestion at both levels: for the command name, here one letter short of
    // campaign, and for an option of a valid command.
    const Result typo = run("campain --runs 2");
    EXPECT_EQ(2, typo.status);
    EXPECT_NE(std::string::npos, typo.err.find("unknown command 'campain'; did you mean 'campaign'?"))
        << typo.err;
    const Result option = run("run --sed 1");
    EXPECT_NE(std::string::npos, option.err.find("unknown option '--sed'; did you mean '--seed'?"))
        << option.err;
}

// The commands printed for replaying an example must start the same binary when pasted into a
// shell. The three parts set PATH for one command each and cover the cases: not found there, found
// under its plain name, and hidden by another program of the same name.
TEST_F(Command, ReproducerCommandsNameTheBinaryAsTheUserCanRunIt) {
    write("cases.csv", header + "3,0,4,1,0,0,0,1,0,0,1,0,0,0,1,0,0,1,0,0,0,0,0\n");
    const std::string args = " sweep --cases cases.csv --modes 1 --steps 1 --jobs 1 --examples ex";
    const std::string bin = fs::path(VESPERLANTHORN_COMMAND).parent_path().string();
    // Not on PATH: the binary's own path.
    const Result byPath = runShell("PATH=/usr/bin:/bin '" VESPERLANTHORN_COMMAND "'" + args);
    ASSERT_EQ(0, byPath.status) << byPath.err;
    EXPECT_NE(std::string::npos,
              byPath.out.find("      " + fs::canonical(VESPERLANTHORN_COMMAND).string() +
                              " run ex/mode1-"))
        << byPath.out;
    // On PATH: the name.
    const Result byName = runShell("PATH='" + bin + "':/usr/bin:/bin vesperlanthorn" + args);
    ASSERT_EQ(0, byName.status) << byName.err;
    EXPECT_NE(std::string::npos, byName.out.find("      vesperlanthorn run ex/mode1-")) << byName.out;
    // Another binary of that name earlier on PATH: the path again.
    fs::create_directory(dir_ / "other");
    write("other/vesperlanthorn", "#!/bin/sh\n");
    fs::permissions(dir_ / "other/vesperlanthorn", fs::perms::owner_all);
    const Result shadowed =
        runShell("PATH=other:'" + bin + "':/usr/bin:/bin '" VESPERLANTHORN_COMMAND "'" + args);
    ASSERT_EQ(0, shadowed.status) << shadowed.err;
    EXPECT_EQ(std::string::npos, shadowed.out.find("      vesperlanthorn run")) << shadowed.out;
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        // Processes are the entries of /proc whose names are all digits; the others, such as
        // "self" or "meminfo", are passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // A process may end between the listing and this read. Its file then gives no line, and
        // the entry is skipped instead of failing the test.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the command name may hold blanks.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Parsing starts after the last closing parenthesis: from "41 (a) b) S 40 ..." the rest is
        // " S 40 ...", so the state is S and the parent 40. Splitting the whole line at blanks
        // would go wrong for such a name.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // The parent's number is 0 if the text could not be read, which matches no process that a
        // test has started.
        if (ppid == parent) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// Ends one worker from outside while a campaign is running and expects the parent to notice, name
// the signal and exit with 1. A partial report would look like a finished study, so none may
// remain, and no temporary file either.
TEST_F(Command, AKilledCampaignWorkerFailsTheCommandWithItsEndAndLeavesNoReport) {
    // Forks and executes the command directly instead of using run: the test needs the command's
    // own process number to find its workers, it has to act while the command runs, and system
    // would put a shell in between and wait for the end.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The directory is changed before stderr.txt is opened, as the name is relative. The child
        // leaves with _exit, so it runs none of the test program's exit handlers and flushes none
        // of its buffers a second time; 126 and 127 differ from the expected status 1 and point to
        // a failed start.
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(err, 2);
        ::dup2(out, 1);
        ::execl(VESPERLANTHORN_COMMAND, "vesperlanthorn", "campaign", "--runs", "100000000",
                "--jobs", "2", "-o", "report.csv", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<pid_t> workers;
    // Polls for up to 500 x 10 ms, about 5 seconds, until both workers are there. A fixed pause
    // would be too short on a busy machine or wasteful on a fast one.
    for (int i = 0; i < 500 && workers.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        workers = childrenOf(pid);
    }
    // Asked before workers[0] is used. One worker is enough to go on, so the test does not depend
    // on having seen both of them.
    ASSERT_FALSE(workers.empty()) << "no worker process appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // some runs are in
    ::kill(workers[0], SIGKILL);
    int status = 0;
    // Waits for the command and collects its status. The campaign of 100000000 runs is far from
    // done at this point, so it ends because of the killed worker and not because it finished.
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    // The command has to exit by itself. If the signal or a crash had taken the parent down as
    // well, there would be no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(1, WEXITSTATUS(status));
    const std::string err = read("stderr.txt");
    EXPECT_NE(std::string::npos, err.find("was killed by signal 9 (SIGKILL) before sending run "))
        << err;
    EXPECT_EQ(std::set<std::string>{"stderr.txt"}, files());  // no report, no temporary file
}

TEST_F(Command, CampaignResultsDoNotDependOnTheNumberOfWorkers) {
    // 40 + 20 + 25 steps make the 85 that the report and the summary state. The scenario keeps its
    // own fault columns, and --faults 3 sets the number for each step, as the count of 255 below
    // shows.
    writeScenario("s.csv", {{90, 130}, {195, 215}, {295, 320}}, true);
    const Result one = run("campaign s.csv --runs 9 --seed 42 --faults 3 --jobs 1 -o one.csv");
    ASSERT_EQ(0, one.status) << one.err;
    const Result four = run("campaign s.csv --runs 9 --seed 42 --faults 3 --jobs 4 -o four.csv");
    ASSERT_EQ(0, four.status) << four.err;
    // The whole files are compared, so the order of the rows counts too: runs finished by
    // different workers must come out in the order of their numbers, with the seeds they would
    // have had with a single worker.
    EXPECT_EQ(read("one.csv"), read("four.csv"));
    const auto records = csvRecords(read("one.csv"));
    ASSERT_EQ(9u, records.size());
    std::set<std::string> seeds;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto& rec = records[r];
        EXPECT_EQ(std::to_string(r), rec.at("run"));
        seeds.insert(rec.at("seed"));
        EXPECT_EQ("85", rec.at("steps"));
        // Three faults in every step, and the per-site counts add up.
        EXPECT_EQ("255", rec.at("faults"));
        std::uint64_t categories = 0;
        std::uint64_t sites = 0;
        for (const auto& [column, value] : rec) {
            if (column.find("_site") != std::string::npos) sites += std::stoull(value);
        }
        for (const char* c : {"input", "output", "state", "parameter"}) {
            categories += std::stoull(rec.at(std::string("faults_") + c));
        }
        EXPECT_EQ(255u, categories);
        EXPECT_EQ(255u, sites);
    }
    // The set keeps different seeds only, so nine entries for nine runs mean that no two runs drew
    // the same faults from the same seed.
    EXPECT_EQ(9u, seeds.size());
    EXPECT_NE(std::string::npos, one.out.find("9 runs of s.csv (85 steps each), seed 42, 1 worker"));
    EXPECT_NE(std::string::npos, four.out.find("4 workers"));
}

TEST_F(Command, CopyOneFaultsAreMaskedAtTheOutputsButLeaveLatentCorruption) {
    // Mode 0 with a field that changes in every component, then mode 2 with
    // a generic attitude: no voted zero whose sign a copy-1 fault could flip.
    writeScenario("s.csv", {{0, 60}, {200, 260}});
    const Result r = run("campaign s.csv --runs 8 --seed 3 --faults 4 --jobs 2 -o report.csv");
    ASSERT_EQ(0, r.status) << r.err;
    const auto records = csvRecords(read("report.csv"));
    ASSERT_EQ(8u, records.size());
    // 120 steps with 4 faults each make 480. No output differs, so the first differing step is an
    // empty field and not 0, which would be read as a difference in the very first step.
    for (const auto& rec : records) {
        EXPECT_EQ("480", rec.at("faults"));
        EXPECT_EQ("0", rec.at("differing_outputs")) << "run " << rec.at("run");
        EXPECT_EQ("", rec.at("first_differing_step"));
        EXPECT_EQ("0", rec.at("nan_outputs"));
        // Parameters are never rewritten and the mode-1 integrators never
        // run here: faults there persist.
        EXPECT_NE("0", rec.at("latent_parameter")) << "run " << rec.at("run");
        EXPECT_NE("0", rec.at("latent_state")) << "run " << rec.at("run");
    }
    // The interval belongs to the share: for 8 successes in 8 runs the lower end p solves p^8 =
    // 0.025, which gives 63.06 %. Eight runs without a failure still leave room for a failure
    // probability above a third.
    EXPECT_NE(std::string::npos, squeezed(r.out).find(" masked to the bit 8 of 8 100.00 % [63.06 %, 100.00 %]"))
        << r.out;
}

// From some 74 000 runs on, two decimals would print the interval of a share
// of all or none as [100.00 %, 100.00 %] or [0.00 %, 0.00 %]: certainty.
TEST_F(Command, LargeStudiesPrintTheirIntervalsWithTheDigitsThatShowThem) {
    writeScenario("s.csv", {{0, 2}});
    // For 100000 of 100000 runs the lower end is 0.025^(1/100000), about 99.9963 %. Two decimals
    // would round it to 100.00, three show 99.996; the mirrored case, none of 100000, has its
    // upper end at 0.0037 %, printed as 0.004.
    const Result c = run("campaign s.csv --runs 100000 --faults 1 --jobs 4");
    ASSERT_EQ(0, c.status) << c.err;
    for (const char* line : {" masked to the bit 100000 of 100000 100.00 % [99.996 %, 100.000 %]\n",
                             " real change 0 of 100000 0.00 % [0.000 %, 0.004 %]\n"}) {
        EXPECT_NE(std::string::npos, squeezed(c.out).find(line)) << line << "\n" << c.out;
    }
    // The 8325 is the expected number of upsets per run: 138752 bits x 2 steps x 0.03 = 8325.12.
    // With 10000 runs the lower end of the interval is 99.963 %, for which two decimals are
    // enough.
    const Result u = run("upset s.csv --rates 0.03 --runs 10000 --jobs 4");
    ASSERT_EQ(0, u.status) << u.err;
    EXPECT_NE(std::string::npos, squeezed(u.out).find(" tmr 8325 100% [99.96%, 100%] 100% ")) << u.out;
}

TEST_F(Command, TargetedFaultsInTwoCopiesReachTheOutputs) {
    // Twenty steps of mode 0 with 9 outputs give the 180 compared values. Both scripts write 0.5
    // to copy 1 of the same element in step 5, and only pair.csv writes it to copy 2 as well, so
    // the second write alone decides whether the vote lets the value through.
    writeScenario("s.csv", {{0, 20}});
    write("pair.csv", "step,element,copy,value\n5,in0Elem1,1,0.5\n5,in0Elem1,2,0.5\n");
    write("single.csv", "step,element,copy,value\n5,in0Elem1,1,0.5\n");
    const Result pair = run("run s.csv --twin --fault-script pair.csv -o pair-out.csv");
    ASSERT_EQ(0, pair.status) << pair.err;
    // The difference outlasts the step of the write: 2 steps are affected although the script acts
    // in step 5 alone.
    EXPECT_NE(std::string::npos, pair.out.find("differ, in 2 steps (first: step 5)")) << pair.out;
    const auto out = csvRows(read("pair-out.csv"));
    // Row 0 is the header, so step 5 is row 6; column 0 is the step and out1 starts at column 4,
    // so out1_1 is column 5.
    EXPECT_EQ("0.5", out[6][5]);  // step 5, out1_1: the outvoted copy 3 lost
    const Result single = run("run s.csv --twin --fault-script single.csv");
    ASSERT_EQ(0, single.status) << single.err;
    EXPECT_NE(std::string::npos, single.out.find("0 of 180 output values differ")) << single.out;
    // The campaign sees the same, in every run.
    const Result c = run("campaign s.csv --runs 3 --fault-script pair.csv -o report.csv");
    ASSERT_EQ(0, c.status) << c.err;
    // The script is the same for all three runs, and the campaign injects no random faults, so the
    // runs have to agree. Script writes are counted apart from the random faults, hence 2 in one
    // column and 0 in the other.
    for (const auto& rec : csvRecords(read("report.csv"))) {
        EXPECT_EQ("2", rec.at("script_writes"));
        EXPECT_EQ("0", rec.at("faults"));
        EXPECT_EQ("5", rec.at("first_differing_step"));
        EXPECT_NE("0", rec.at("differing_outputs"));
    }
}

TEST_F(Command, CampaignClassifiesDifferencesAsTheSweepDoes) {
    // Mode 1, in1 = -identity, in2 = -e_z: copy 1 of in1Elem1 := 10 lets a
    // voted zero through with copy 1's sign (out2_2 alone, +0 against -0).
    // Mode 1, in1 = identity, in2 = e_x: copy 1 of in2Elem0 := 19 flips two
    // angles from pi to -pi and the commands with them.
    write("zero.csv", header + [] {
        // Five equal rows in mode 1, written by a lambda that is called on the spot. Equal steps
        // mean that any difference between the faulty run and its twin comes from the write in
        // step 1 and what it leaves behind.
        std::string rows;
        for (int i = 0; i < 5; ++i) rows += "3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,1,0,0,0,0,-1,1,0,0\n";
        return rows;
    }());
    write("pi.csv", header + [] {
        std::string rows;
        for (int i = 0; i < 5; ++i) rows += "3,0,4,1,0,0,0,1,0,0,1,0,0,0,1,0,0,0,0,-1,1,0,0\n";
        return rows;
    }());
    write("zero-faults.csv", "step,element,copy,value\n1,in1Elem1,1,10\n");
    write("pi-faults.csv", "step,element,copy,value\n1,in2Elem0,1,19\n");
    // Four runs of a study whose only faults are scripted are four equal runs, so each share is 0
    // of 4 or 4 of 4. The end of the interval for none of 4 follows from (1 - p)^4 = 0.025, which
    // gives 60.24 %.
    const Result zero = run("campaign zero.csv --runs 4 --fault-script zero-faults.csv -o zero-report.csv");
    ASSERT_EQ(0, zero.status) << zero.err;
    const std::string z = squeezed(zero.out);
    for (const char* line : {" masked to the bit 0 of 4 0.00 % [0.00 %, 60.24 %]",
                             " masked except zero signs 4 of 4 100.00 % [39.76 %, 100.00 %]",
                             " real change 0 of 4 0.00 %", "zero-sign 4, pi-flip 0, sign-flip 0, other 0"}) {
        EXPECT_NE(std::string::npos, z.find(line)) << line << "\n" << zero.out;
    }
    const Result pi = run("campaign pi.csv --runs 4 --fault-script pi-faults.csv -o pi-report.csv");
    ASSERT_EQ(0, pi.status) << pi.err;
    const std::string p = squeezed(pi.out);
    // The totals are those of one run times four: each run has 2 pi-flips, 2 sign-flips and 6
    // other differences, which makes 8, 8 and 24. The same single-run numbers are read from the
    // report further down.
    for (const char* line : {" masked except zero signs 0 of 4", " real change 4 of 4 100.00 %",
                             " with a pi-flip 4 of 4", " with a sign-flip 4 of 4",
                             "zero-sign 0, pi-flip 8, sign-flip 8, other 24"}) {
        EXPECT_NE(std::string::npos, p.find(line)) << line << "\n" << pi.out;
    }
    // The report keeps its columns and adds the kinds at the end.
    const std::string head = csvRows(read("zero-report.csv"))[0][0] + "," +
                             csvRows(read("zero-report.csv"))[0][1];
    EXPECT_EQ("run,seed", head);
    // Each entry pairs a report with the values its rows must show: the five counts in the order
    // of the columns, the outputs that differ joined by "|", and the outcome. The counts are
    // compared as one text so that a mismatch shows all five at once.
    for (const auto& [file, kinds, outputs, outcome] :
         {std::tuple{"zero-report.csv", "1 0 0 0 0", "out2_2", "zero-sign"},
          std::tuple{"pi-report.csv", "0 2 2 6 0", "out0_0|out0_2|out2_0|out2_2", "changed"}}) {
        const auto rows = csvRows(read(file));
        ASSERT_EQ(5u, rows.size());
        const auto& h = rows[0];
        // Ensures that the header is long enough to step back seven columns from its end.
        // Addressing them from the end keeps the test independent of the number of columns in
        // front.
        ASSERT_GE(h.size(), 7u);
        EXPECT_EQ((std::vector<std::string>{"differing_zero_sign", "differing_pi_flip",
                                            "differing_sign_flip", "differing_other",
                                            "differing_within_tolerance", "outputs", "outcome"}),
                  std::vector<std::string>(h.end() - 7, h.end()));
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& row = rows[r];
            ASSERT_EQ(h.size(), row.size());
            const std::size_t n = row.size();
            EXPECT_EQ(kinds, row[n - 7] + " " + row[n - 6] + " " + row[n - 5] + " " + row[n - 4] +
                                 " " + row[n - 3]);
            EXPECT_EQ(outputs, row[n - 2]);
            EXPECT_EQ(outcome, row[n - 1]);
        }
    }
}

TEST_F(Command, ACampaignWithoutFaultsSaysThatNothingWasTested) {
    writeScenario("s.csv", {{0, 30}});
    const Result r = run("campaign s.csv --runs 3");
    ASSERT_EQ(0, r.status) << r.err;
    // With no fault injected every run equals its twin, and "masked 3 of 3" would look like a good
    // result. The word must not appear at all; the summary and a warning state instead that
    // nothing was tested.
    EXPECT_EQ(std::string::npos, r.out.find("masked")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("not tested: no fault was injected in any run")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("warning: campaign: no fault was injected")) << r.err;
    // Asking for zero faults is treated like asking for none. The last run shows the other side: a
    // single fault in each step is enough to silence the warning.
    const Result zero = run("campaign s.csv --runs 3 --faults 0");
    EXPECT_NE(std::string::npos, zero.err.find("warning: campaign: no fault was injected"));
    const Result some = run("campaign s.csv --runs 3 --faults 1");
    EXPECT_TRUE(some.err.empty()) << some.err;
}

TEST_F(Command, ACampaignOfMillionsOfFaultsAStepWarnsWithTheTimeBeforeItStarts) {
    writeScenario("s.csv", {{0, 2}});
    // The limit lies between the two values used here: 1000001 faults in a step give the warning
    // and 1000000 do not. The scenario has just two steps so that both runs stay short, and the
    // warning changes neither the work nor the status.
    const Result many = run("campaign s.csv --runs 1 --faults 1000001");
    ASSERT_EQ(0, many.status) << many.err;
    EXPECT_NE(std::string::npos,
              many.err.find("warning: campaign: --faults 1000001 injects that many faults in every "
                            "step; the block injects every one, which takes under a second per run"))
        << many.err;
    EXPECT_TRUE(run("campaign s.csv --runs 1 --faults 1000000").err.empty());
}

TEST_F(Command, CampaignReproducersShowTheRunsDifferencesThroughRun) {
    // Axis-aligned attitude cases, where random faults let zero signs through.
    std::string rows = header;
    // Forty steps in mode 1 and forty in mode 2, 80 in all, so that 80 x 9 = 720 output values are
    // compared. That number returns in the summary of each replayed run.
    for (int i = 0; i < 40; ++i) rows += "3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,1,0,0,0,0,-1,1,0,0\n";
    for (int i = 0; i < 40; ++i) {
        rows += "3,0,4,1,0,0,0,1,0,0,0.7071067811865476,0.7071067811865476,0,0,0,1,0,1,0,0,2,0,0\n";
    }
    write("axis.csv", rows);
    write("extra.csv", "step,element,copy,value\n5,param3,2,-0.0\n");
    const Result c = run("campaign axis.csv --runs 40 --faults 2 --seed 5 --fault-script extra.csv "
                         "-o report.csv --examples ex");
    ASSERT_EQ(0, c.status) << c.err;
    const auto records = csvRecords(read("report.csv"));
    std::size_t examples = 0;
    for (const auto& rec : records) {
        const std::string stem = "ex/run" + rec.at("run");
        // A run without a scenario file has no example, and then its fault script must be missing
        // too: the two files are useful only as a pair. The loop goes over all runs of the report
        // and not over the files, so it can compare each example with its own row.
        if (!fs::exists(dir_ / (stem + ".scenario.csv"))) {
            EXPECT_FALSE(fs::exists(dir_ / (stem + ".faults.csv")));
            continue;
        }
        ++examples;
        // An example for a masked run would have no difference to show. The summary, in turn, has
        // to print the command that replays this one.
        EXPECT_NE("masked", rec.at("outcome"));
        EXPECT_NE(std::string::npos, c.out.find("run " + stem + ".scenario.csv --fault-script " + stem +
                                               ".faults.csv --twin"))
            << c.out;
        const Result r = run("run " + stem + ".scenario.csv --fault-script " + stem + ".faults.csv --twin");
        ASSERT_EQ(0, r.status) << r.err;
        // Every fault is a write now: none random, all of the run's.
        EXPECT_NE(std::string::npos, r.out.find("faults injected    0 in 0 steps")) << r.out;
        // The added 1 is the row of extra.csv: with 2 random faults in each of the 80 steps a run
        // has 160 faults, and the replay lists 161 writes. Recording the random faults as writes
        // makes the replay independent of the campaign's seed.
        EXPECT_NE(std::string::npos,
                  r.out.find(std::to_string(std::stoull(rec.at("faults")) + 1) + " writes from"))
            << r.out;
        // The replay must match the report in both respects: the number of differing outputs, and
        // the latent corruption, for which the report has one column per store and the run prints
        // the sum.
        EXPECT_NE(std::string::npos, r.out.find("twin    " + rec.at("differing_outputs") + " of 720 "))
            << r.out;
        std::uint64_t latent = 0;
        for (const char* s : {"input", "output", "state", "parameter", "signal"}) {
            latent += std::stoull(rec.at(std::string("latent_") + s));
        }
        EXPECT_NE(std::string::npos, r.out.find("corruption  " + std::to_string(latent) + " element"))
            << r.out;
    }
    // Ten of the 40 runs have example files. The exact count also keeps the loop above from
    // passing without a single replay.
    EXPECT_EQ(10u, examples);
}

// A reproducer carries the campaign's script rows as they were given: flip
// rows as flips, firstCallFlag rows as such.
TEST_F(Command, CampaignReproducersKeepTheScriptsFlipAndFlagRows) {
    std::string rows = header;
    for (int i = 0; i < 40; ++i) rows += "3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,1,0,0,0,0,-1,1,0,0\n";
    write("axis.csv", rows);
    // One row of each kind that must survive the copying: a flip of an element's sign bit, a flip
    // in the flag, and a plain value. Writing a flip as its resulting value would lose what was
    // asked for, and the result depends on what the copy holds at that moment.
    write("extra.csv", "step,element,copy,value\n5,param3,2,flip:63\n6,firstCallFlag,1,flip:1\n7,param3,3,-0\n");
    const Result c = run("campaign axis.csv --runs 20 --faults 2 --seed 5 --fault-script extra.csv "
                         "-o report.csv --examples ex");
    ASSERT_EQ(0, c.status) << c.err;
    std::size_t examples = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "ex")) {
        const std::string name = entry.path().filename().string();
        // The directory also holds the scenarios of the examples; the script rows are found in the
        // fault files alone.
        if (!name.ends_with(".faults.csv")) continue;
        ++examples;
        const std::string text = read("ex/" + name);
        // The newlines on both sides make each text a whole row, so that "flip:63" cannot be found
        // inside a longer value or a row of another step.
        for (const char* row : {"\n5,param3,2,flip:63\n", "\n6,firstCallFlag,1,flip:1\n", "\n7,param3,3,-0\n"}) {
            EXPECT_NE(std::string::npos, text.find(row)) << name << ":\n" << text;
        }
    }
    EXPECT_GT(examples, 0u) << c.out;
}

TEST_F(Command, RunWritesTheTwinsOutputsAndEveryDifferingValue) {
    // Mode 1 with in2 = e_x: copy 1 of in2Elem0 := 19 flips two angles from
    // pi to -pi; the commands follow, and the delays and integrators keep it.
    std::string rows = header;
    for (int i = 0; i < 6; ++i) rows += "3,0,4,1,0,0,0,1,0,0,1,0,0,0,1,0,0,0,0,-1,1,0,0\n";
    write("s.csv", rows);
    write("f.csv", "step,element,copy,value\n1,in2Elem0,1,19\n");
    // Three outputs of the same run: the faulty values, those of the fault-free twin, and the list
    // of differences. The test derives the third from the first two and compares it with the file.
    const Result r = run("run s.csv --fault-script f.csv -o out.csv --twin-output twin.csv --diff diff.csv");
    ASSERT_EQ(0, r.status) << r.err;
    // Six steps of 9 outputs make 54 values. The write acts in step 1, so steps 1 to 5 are the
    // five that can differ, and step 0 is the same in both.
    EXPECT_NE(std::string::npos, r.out.find("12 of 54 output values differ, in 5 steps")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("differences to     diff.csv (12 rows)")) << r.out;
    // The twin is the run without the fault script.
    ASSERT_EQ(0, run("run s.csv -o clean.csv").status);
    // The twin is flown inside the faulty run, and a separate run without the script has to give
    // the same file. This shows that the faults of one do not reach the state of the other.
    EXPECT_EQ(read("clean.csv"), read("twin.csv"));
    // The diff names exactly the values that differ, with their kinds.
    const auto faulty = csvRows(read("out.csv"));
    const auto twin = csvRows(read("twin.csv"));
    const auto diff = csvRows(read("diff.csv"));
    ASSERT_FALSE(diff.empty());
    EXPECT_EQ((std::vector<std::string>{"step", "output", "faulty", "twin", "kind"}), diff[0]);
    std::vector<std::vector<std::string>> expected;
    // Builds the expected list row by row and, within a row, from the first output to the last,
    // which is the order the file must have. Comparing text is enough here, as values that differ
    // are printed differently, including -0 against 0.
    for (std::size_t row = 1; row < faulty.size(); ++row) {
        for (std::size_t k = 1; k < faulty[row].size(); ++k) {
            if (faulty[row][k] == twin[row][k]) continue;
            expected.push_back({faulty[row][0], faulty[0][k], faulty[row][k], twin[row][k]});
        }
    }
    ASSERT_EQ(expected.size() + 1, diff.size());
    std::map<std::string, int> kinds;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The first four fields are compared with the derived ones; the fifth, the kind, cannot be
        // derived from the text and is counted instead. The counts have to add up to the 12 rows:
        // 8 + 2 + 2.
        EXPECT_EQ(expected[i], std::vector<std::string>(diff[i + 1].begin(), diff[i + 1].begin() + 4));
        ++kinds[diff[i + 1][4]];
    }
    EXPECT_EQ((std::map<std::string, int>{{"other", 8}, {"pi-flip", 2}, {"sign-flip", 2}}), kinds);
    // Row 0 is the header, so this is the third difference. Both values are the double nearest to
    // pi with opposite signs: one angle, reached from the two sides, which is why the kind is not
    // a plain sign flip.
    EXPECT_EQ((std::vector<std::string>{"1", "out2_0", "-3.141592653589793", "3.141592653589793",
                                        "pi-flip"}),
              diff[3]);
}

// Cases where a voted zero takes copy 1's sign (the first three), and one
// where nothing leaks.
const std::string sweepCases =
    header +
    "3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,1,0,0,0,0,-1,0,0,0\n"
    "1,0,0,1,0,0,0,1,0,0,1,0,0,0,1,0,0,1,0,0,0,0,0\n"
    "3,0,4,1,0,0,0,1,0,0,0.7071067811865476,0.7071067811865476,0,0,0,1,0,1,0,0,0,0,0\n" +
    goodRow;

// Sweeps over the elements for four cases and replays every example it writes. The report counts
// what leaked, the replay through run shows it in the outputs, and the two have to agree value for
// value.
TEST_F(Command, SweepReportIsTheSameForAnyJobsAndItsExamplesReproduceThroughRun) {
    write("cases.csv", sweepCases);
    const Result one = run("sweep --cases cases.csv --steps 4 --jobs 1 -o one.csv --examples ex");
    ASSERT_EQ(0, one.status) << one.err;
    const Result four = run("sweep --cases cases.csv --steps 4 --jobs 4 -o four.csv");
    ASSERT_EQ(0, four.status) << four.err;
    EXPECT_EQ(read("one.csv"), read("four.csv"));
    const auto records = csvRecords(read("one.csv"));
    // One row for each of the 3 modes and 86 elements. With 3 copies each, these elements make 258
    // doubles, and with the 1910 signal doubles 2168, the size of the block in the upset studies.
    ASSERT_EQ(3u * 86u, records.size());
    std::size_t leaking = 0;
    for (const auto& rec : records) {
        const std::string where = "mode " + rec.at("mode") + " " + rec.at("element");
        EXPECT_EQ("4", rec.at("cases")) << where;
        if (rec.at("element") == "param0") {
            EXPECT_EQ("0", rec.at("leaking_fresh")) << where;
            EXPECT_EQ("0", rec.at("leaking_warm")) << where;
            EXPECT_EQ("", rec.at("outputs")) << where;
        }
        // Four cases in the two variants, fresh and warm, make 8 trials, and in all of them the
        // write left the element as it was. The report counts these apart, because a write that
        // changes nothing is no evidence of masking.
        if (rec.at("element") == "fixedPairParallelGap") {
            EXPECT_EQ("8", rec.at("unchanged"));
        }
        // The first case, index 0, is the one with -0 in in1_1. It leaks once fresh and once warm,
        // which makes the 2 differences of zero sign, both in out2_2; the example is taken from
        // the fresh trial.
        if (rec.at("mode") == "1" && rec.at("element") == "in1Elem1") {
            EXPECT_EQ("1", rec.at("leaking_fresh"));
            EXPECT_EQ("1", rec.at("leaking_warm"));
            EXPECT_EQ("out2_2", rec.at("outputs"));
            EXPECT_EQ("2", rec.at("zero_sign"));
            EXPECT_EQ("0", rec.at("first_index"));
            EXPECT_EQ("fresh", rec.at("first_variant"));
            EXPECT_EQ("zero-sign", rec.at("first_kinds"));
            EXPECT_EQ("-0", rec.at("first_in1_1"));
        }
        // An empty family marks an element that never leaked, for which there is no example to
        // replay.
        if (rec.at("first_family").empty()) continue;
        ++leaking;
        // The example's scenario and fault script show the same difference
        // through run, value for value.
        const std::string stem = "ex/mode" + rec.at("mode") + "-" + rec.at("category") + "-site" +
                                 rec.at("site");
        const Result faulty = run("run " + stem + ".scenario.csv --fault-script " + stem +
                                  ".faults.csv --twin -o faulty.csv");
        ASSERT_EQ(0, faulty.status) << faulty.err;
        ASSERT_EQ(0, run("run " + stem + ".scenario.csv -o twin.csv").status);
        const auto f = csvRows(read("faulty.csv"));
        const auto t = csvRows(read("twin.csv"));
        ASSERT_EQ(f.size(), t.size());
        // The sizes include the header: a fresh example has 6 steps and a warm one 10, the 4 more
        // being the steps that run before the fault so that the stores are no longer in their
        // initial state.
        EXPECT_EQ(rec.at("first_variant") == "warm" ? 1u + 1u + 4u + 5u : 1u + 1u + 5u, f.size());
        std::set<std::string> outputs;
        std::size_t values = 0, steps = 0;
        for (std::size_t r = 1; r < f.size(); ++r) {
            bool differs = false;
            for (std::size_t k = 1; k < f[r].size(); ++k) {
                if (f[r][k] == t[r][k]) continue;
                outputs.insert(f[0][k]);
                ++values;
                differs = true;
            }
            // The flag adds 1 for a step with at least one difference, however many outputs are
            // affected, while values counts each of them.
            steps += differs;
        }
        std::string names;
        // The set sorts the names, and for out0_0 to out2_2 the alphabetical order is also that of
        // the columns, so the joined text can be compared with the report directly.
        for (const std::string& o : outputs) names += (names.empty() ? "" : "|") + o;
        EXPECT_EQ(rec.at("first_outputs"), names) << where;
        EXPECT_EQ(rec.at("first_differing_values"), std::to_string(values)) << where;
        EXPECT_EQ(rec.at("first_differing_steps"), std::to_string(steps)) << where;
        EXPECT_NE(std::string::npos, faulty.out.find(std::to_string(values) + " of ")) << faulty.out;
        EXPECT_NE(std::string::npos, one.out.find("vesperlanthorn run " + stem)) << one.out;
    }
    // At least three rows must have leaked, or the replays above would have shown little or
    // nothing.
    EXPECT_GE(leaking, 3u);
    EXPECT_NE(std::string::npos, one.out.find("1    input 10 in1Elem1")) << one.out;
}

// Upsets: the same study gives the same report whatever the number of
// workers, and its reproducers show the failure through run --twin.
TEST_F(Command, UpsetReportIsTheSameForAnyJobsAndItsExamplesReproduceThroughRun) {
    // 30 + 10 = 40 steps, which is by coincidence also the number of runs; the report has a column
    // for each.
    writeScenario("s.csv", {{95, 125}, {245, 255}});
    const std::string study = "upset s.csv --rates 0,3e-6,3e-5 --runs 40 --seed 9 --scrub-every 4 ";
    const Result one = run(study + "--jobs 1 -o one.csv --examples ex");
    ASSERT_EQ(0, one.status) << one.err;
    const Result four = run(study + "--jobs 4 -o four.csv");
    ASSERT_EQ(0, four.status) << four.err;
    EXPECT_EQ(read("one.csv"), read("four.csv"));
    const auto records = csvRecords(read("one.csv"));
    // Three rates with three implementations each give nine rows. The rows go rate by rate, so i %
    // 3 names the implementation: 0 for tmr, 1 for the scrubbed block, 2 for the single copy, and
    // the first three rows belong to rate 0.
    ASSERT_EQ(9u, records.size());
    const char* implementations[] = {"tmr", "tmr-scrubbed", "single-copy"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& rec = records[i];
        EXPECT_EQ(implementations[i % 3], rec.at("implementation"));
        EXPECT_EQ("40", rec.at("runs"));
        EXPECT_EQ("40", rec.at("steps"));
        // The single copy has 92 doubles, 92 x 64 = 5888 bits; the block has 2168, which is 138752
        // bits. The difference matters because more bits collect more upsets at the same rate.
        EXPECT_EQ(i % 3 == 2 ? "5888" : "138752", rec.at("bits"));
        EXPECT_EQ(i % 3 == 1 ? "4" : "0", rec.at("scrub_every"));
        // At rate 0 nothing may be flipped, fail or stay wrong. Such a row is a check of the study
        // itself: any count here would come from something other than an upset.
        if (i < 3) {  // rate 0
            EXPECT_EQ("0", rec.at("upsets_per_run"));
            EXPECT_EQ("0", rec.at("failed_runs"));
            EXPECT_EQ("0", rec.at("latent_runs"));
        }
    }
    EXPECT_EQ("3e-05", records[8].at("rate"));
    EXPECT_NE("0", records[8].at("failed_runs"));  // the single copy fails at the top rate
    EXPECT_NE(std::string::npos, one.out.find("WHAT-IF")) << one.out;
    // Every reproducer the summary names shows wrong outputs through run.
    std::size_t reproduced = 0;
    // Searches the printed summary for replay commands. The search text also matches the end of a
    // full path, and what precedes it is dropped, so the test works whichever way the binary is
    // named.
    for (std::size_t at = one.out.find("vesperlanthorn run "); at != std::string::npos;
         at = one.out.find("vesperlanthorn run ", at + 1)) {
        const std::string line = one.out.substr(at, one.out.find('\n', at) - at);
        // Cuts off the program's name, as run puts the tested binary in its place. The rest of the
        // line is passed on unchanged, just as a user would paste it.
        const Result r = run(line.substr(std::string("vesperlanthorn ").size()));
        ASSERT_EQ(0, r.status) << line << "\n" << r.err;
        // A replay with "0 of" differing values would mean that the example does not show the
        // failure for which it was written.
        EXPECT_EQ(std::string::npos, r.out.find("twin    0 of ")) << line << "\n" << r.out;
        ++reproduced;
    }
    EXPECT_GT(reproduced, 0u) << one.out;
}

// --progress and --quiet: every long command takes them, they change no
// result (shards with and without them merge), and they cannot go together.
TEST_F(Command, ProgressOptionsChangeNoResult) {
    // One study is done three ways: whole with --quiet, and in two shards, one with --progress and
    // one with neither. If an option entered the results or what merge compares between parts, the
    // merge would fail or its file would differ from the whole.
    writeScenario("s.csv", {{95, 125}});
    const std::string study = "campaign s.csv --runs 30 --seed 4 ";
    ASSERT_EQ(0, run(study + "-o whole.csv --quiet").status);
    const Result one = run(study + "--shard 1/2 -o p1.csv --progress");
    ASSERT_EQ(0, one.status) << one.err;
    ASSERT_EQ(0, run(study + "--shard 2/2 -o p2.csv").status);
    const Result merged = run("merge p1.csv p2.csv -o merged.csv");
    ASSERT_EQ(0, merged.status) << merged.err;
    EXPECT_EQ(read("whole.csv"), read("merged.csv"));
    // The commands are called with nothing else, so some of them also lack options they need; the
    // conflict has to be the message all the same.
    for (const char* command : {"run", "campaign", "sweep", "upset", "fly"}) {
        const Result both = run(std::string(command) + " --progress --quiet");
        EXPECT_EQ(2, both.status) << command;
        EXPECT_NE(std::string::npos, both.err.find("--progress and --quiet cannot go together")) << command;
        EXPECT_NE(std::string::npos, run(std::string(command) + " --help").out.find("[--progress | --quiet]"))
            << command;
    }
}

// The reproducers name the command as it was invoked (here a path that is not
// on PATH), so that each line runs as printed.
TEST_F(Command, UpsetReproducersRunAsPrinted) {
    writeScenario("s.csv", {{95, 125}});
    // The directory's name has a blank on purpose. Printed without quotes it would fall apart into
    // two arguments, and the replay would not find its files.
    const Result r = run("upset s.csv --rates 3e-5 --runs 20 --seed 9 --examples 'ex dir' -o r.csv");
    ASSERT_EQ(0, r.status) << r.err;
    const std::string program = VESPERLANTHORN_COMMAND;
    std::size_t lines = 0;
    // Takes each command from the summary with the program's path included and hands it to the
    // shell as it stands. Unlike the replay in the previous upset test nothing is cut off or
    // replaced, so the printed name and the quoting are tested as well.
    for (std::size_t at = r.out.find(program + " run "); at != std::string::npos;
         at = r.out.find(program + " run ", at + 1)) {
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(std::string::npos, line.find("'ex dir/")) << line;  // quoted for the shell
        const Result replay = runShell(line);
        EXPECT_EQ(0, replay.status) << line << "\n" << replay.err;
        EXPECT_EQ(std::string::npos, replay.out.find("twin    0 of ")) << line << "\n" << replay.out;
        ++lines;
    }
    // Without this a summary that prints no command at all would pass, since the loop would have
    // nothing to do.
    EXPECT_GT(lines, 0u) << r.out;
}

TEST_F(Command, UpsetAndFlipInputIsCheckedBeforeAnythingIsWritten) {
    write("good.csv", header + goodRow + goodRow);
    struct Case {
        std::string args;
        std::string message;
    };
    // Several limits concern products, not the given numbers: a rate of 0.5 with a store factor of
    // 4 means 2 flips per bit; 10/bit/s at 0.2 s is 2 per step; 0.5/bit/s is 0.1 per step and 2
    // with a factor of 20. A scrub every 0.3 s fails because 0.3 / 0.2 = 1.5 is not whole, and the
    // shares 0.986 + 0.012 + 0.001 sum to 0.999.
    const Case cases[] = {
        {"upset good.csv --rates -1e-9 --runs 2 -o out.csv", "--rates: expected rates per bit per step from 0 to 1, comma-separated, \"-1e-9\" is negative"},
        {"upset good.csv --rates 1e-9,1.5 --runs 2 -o out.csv", "\"1.5\" is above 1 (in \"1e-9,1.5\")"},
        {"upset good.csv --rates nan --runs 2 -o out.csv", "\"nan\" is not a number"},
        {"upset good.csv --rates 1e-9,,1e-8 --runs 2 -o out.csv", "\"\" is not a number"},
        {"upset good.csv --rates ten --runs 2 -o out.csv", "\"ten\" is not a number"},
        {"upset good.csv --runs 2 -o out.csv", "upset needs --rates"},
        {"upset good.csv --rates 1e-9 -o out.csv", "upset needs --runs N"},
        {"upset good.csv --rates 1e-9 --runs 2 --scrub-every 0 -o out.csv", "--scrub-every: expected K of 1 or more"},
        {"upset good.csv --rates 1e-9 --runs 2 --store-factors sun=0 -o out.csv", "--store-factors: expected STORE=FACTOR with STORE one of input, output, state, parameter, signal, firstCallFlag; found \"sun=0\" (unknown store)"},
        {"upset good.csv --rates 1e-9 --runs 2 --store-factors state -o out.csv", "found \"state\""},
        {"upset good.csv --rates 1e-9 --runs 2 --store-factors state=-1 -o out.csv", "\"-1\" is negative"},
        {"upset good.csv --rates 0.5 --runs 2 --store-factors state=4 -o out.csv", "state at rate 0.5 would flip more than every bit"},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 65 -o out.csv", "--multi-bit: expected 1 to 64"},
        {"upset good.csv --rates 1e-9 --runs 2 --stuck-share 1.5 -o out.csv", "--stuck-share: expected a share from 0 to 1"},
        // Size mixes: sizes 1 to 8 once each, shares summing to 1 within 1e-9.
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 1:0.986,2:0.012,3:0.001 -o out.csv", "--multi-bit: the shares sum to 0.999, not 1"},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 1:0.5,2:0.500000002 -o out.csv", "--multi-bit: the shares sum to 1.0000000020000002, not 1 (in \"1:0.5,2:0.500000002\")"},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 9:1 -o out.csv", "--multi-bit: expected SIZE:SHARE with SIZE 1 to 8 bits, found \"9:1\""},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 0:1 -o out.csv", "found \"0:1\""},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 1:0.5,1:0.5 -o out.csv", "--multi-bit: size 1 is given twice"},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 1:1,2 -o out.csv", "found \"2\" (in \"1:1,2\")"},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 1:x -o out.csv", "--multi-bit: expected a share from 0 to 1, \"x\" is not a number"},
        {"upset good.csv --rates 1e-9 --runs 2 --multi-bit 1:1.5 -o out.csv", "\"1.5\" is above 1"},
        {"upset good.csv --rates 1e-9 --runs 2 --store-factors firstCallFlag=-1 -o out.csv", "\"-1\" is negative"},
        {"upset good.csv --rates 0.5 --runs 2 --store-factors firstCallFlag=3 -o out.csv", "firstCallFlag at rate 0.5 would flip more than every bit"},
        {"run good.csv -o out.csv --fault-script flag.csv", "flag.csv:2: column 3 (copy): firstCallFlag is one value, not three: expected 1, found \"2\""},
        // Units, periods, the operating rate and scrubs in seconds.
        {"upset good.csv --rates 1e-7/bit/day --runs 2 -o out.csv", "--rates: \"1e-07/bit/day\" needs the control period: give --control-period SECONDS"},
        {"upset good.csv --rates 1e-9,1FIT/Mbit --runs 2 -o out.csv", "\"1FIT/Mbit\" needs the control period"},
        {"upset good.csv --rates 2.7e-12/bit/s --runs 2 -o out.csv", "needs the control period"},
        {"upset good.csv --rates -1e-7/bit/day --control-period 0.2 --runs 2 -o out.csv", "--rates: \"-1e-7/bit/day\" is negative"},
        {"upset good.csv --rates inf/bit/s --control-period 0.2 --runs 2 -o out.csv", "\"inf/bit/s\" is not finite"},
        {"upset good.csv --rates nan/bit/day --control-period 0.2 --runs 2 -o out.csv", "\"nan/bit/day\" is not a number"},
        {"upset good.csv --rates 1e-7/bit/week --control-period 0.2 --runs 2 -o out.csv", "\"1e-7/bit/week\" has an unknown unit \"/bit/week\""},
        {"upset good.csv --rates 1e-9,3FIT --control-period 0.2 --runs 2 -o out.csv", "has an unknown unit \"FIT\" (units: /bit/step, /bit/s, /bit/day, FIT/Mbit) (in \"1e-9,3FIT\")"},
        {"upset good.csv --rates 10/bit/s --control-period 0.2 --runs 2 -o out.csv", "\"10/bit/s\" is 2 per bit per step at a control period of 0.2 s, above 1"},
        {"upset good.csv --rates 1e-9 --control-period 0 --runs 2 -o out.csv", "--control-period: expected the control period in seconds, above 0, found \"0\""},
        {"upset good.csv --rates 1e-9 --control-period -0.2 --runs 2 -o out.csv", "found \"-0.2\""},
        {"upset good.csv --rates 1e-9 --control-period inf --runs 2 -o out.csv", "found \"inf\""},
        {"upset good.csv --rates 1e-9 --control-period 0.2s --runs 2 -o out.csv", "found \"0.2s\""},
        {"upset --fly --rates 1e-9 --control-period 0.2 --runs 2 -o out.csv", "--control-period: closed loop steps at the mission's control period"},
        {"upset good.csv --rates 1e-9 --operating-rate 0 --runs 2 -o out.csv", "--operating-rate: expected a rate above 0"},
        {"upset good.csv --rates 1e-9 --operating-rate -1e-7/bit/day --control-period 0.2 --runs 2 -o out.csv", "--operating-rate: \"-1e-7/bit/day\" is negative"},
        {"upset good.csv --rates 1e-9 --operating-rate 1e-7/bit/day --runs 2 -o out.csv", "--operating-rate: \"1e-07/bit/day\" needs the control period"},
        {"upset good.csv --rates 1e-9 --operating-rate 1/bit/year --control-period 0.2 --runs 2 -o out.csv", "has an unknown unit \"/bit/year\""},
        {"upset good.csv --rates 1e-9 --scrub-every 2s --runs 2 -o out.csv", "--scrub-every: \"2s\" needs the control period"},
        {"upset good.csv --rates 1e-9 --scrub-every 0.3s --control-period 0.2 --runs 2 -o out.csv", "--scrub-every: \"0.3s\" is not a whole number of control periods of 0.2 s"},
        {"upset good.csv --rates 1e-9 --scrub-every 0.1s --control-period 0.2 --runs 2 -o out.csv", "not a whole number of control periods"},
        {"upset good.csv --rates 1e-9 --scrub-every 0s --control-period 0.2 --runs 2 -o out.csv", "--scrub-every: expected K steps or Ts seconds (such as 10 or 2s), found \"0s\""},
        {"upset good.csv --rates 1e-9 --scrub-every -2s --control-period 0.2 --runs 2 -o out.csv", "found \"-2s\""},
        {"upset --fly --rates 1e-9 --scrub-every 0.3s --runs 2 -o out.csv", "\"0.3s\" is not a whole number of control periods of 0.2 s"},
        {"upset --fly --rates 10/bit/s --runs 2 -o out.csv", "\"10/bit/s\" is 2 per bit per step at a control period of 0.2 s, above 1"},
        {"upset --fly --rates 0.5/bit/s --store-factors state=20 --runs 2 -o out.csv", "state at rate 0.1 would flip more than every bit"},
        {"upset missing.csv --rates 1e-9 --runs 2 -o out.csv", "missing.csv: cannot open the scenario file"},
        {"upset good.csv m.toml --rates 1e-9 --runs 2 -o out.csv", "more than one scenario or mission file given"},
        {"sweep --flip 64 -o out.csv", "--flip: expected bit numbers 0 to 63"},
        {"sweep --flip 1,x -o out.csv", "found \"x\""},
        {"run good.csv -o out.csv --fault-script bad.csv", "bad.csv:2: column 4 (value): flip:BIT needs a bit number 0 to 63"},
    };
    // Both scripts miss by one: bit 64 when the last is 63, and copy 2 of the flag, which has a
    // single value. They are written before the loop, so the list of files is the same for all
    // cases.
    write("bad.csv", "step,element,copy,value\n1,in0Elem0,1,flip:64\n");
    write("flag.csv", "step,element,copy,value\n1,firstCallFlag,2,flip:0\n");
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(2, r.status) << c.args;
        EXPECT_NE(std::string::npos, r.err.find(c.message))
            << c.args << "\nexpected: " << c.message << "\nstderr: " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args << "\nstdout: " << r.out;
        EXPECT_EQ((std::set<std::string>{"good.csv", "bad.csv", "flag.csv"}), files()) << c.args;
    }
}

TEST_F(Command, UpsetAnomalyShareIsCheckedBeforeAnythingIsWritten) {
    // Two phases of 20 s and 300 s, which are 1600 steps at the mission's control period of 0.2 s.
    // The spacecraft starts with a rate and an attitude of its own, and the region is added
    // separately, so that one file stays without an environment.
    const std::string mission = "[orbit]\nraan_deg = 40\nphase_deg = 20\n[spacecraft]\n"
                                "rate_deg_s = [0.1, -0.05, 0.08]\nattitude = [0.5, 0.5, -0.5, 0.5]\n"
                                "[[phase]]\nmode = 0\nduration_s = 20\nhold_s = 10\n"
                                "[[phase]]\nmode = 2\nduration_s = 300\nsettle_s = 200\n";
    const std::string region = "[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n[environment]\n"
                               "saa_box_deg = [30, 90, -180, 180]\n" + mission;
    write("m.toml", mission);
    write("region.toml", region);
    const std::string before = "saa_box_deg = [30, 90, -180, 180]";
    // Replaces the box in the text of the good mission. The three variants differ in the first
    // number alone: with 30 the flight is partly inside the region, with 40 it never enters, and
    // with 0 it never leaves.
    auto withBox = [&](const std::string& box) {
        std::string t = region;
        return t.replace(t.find(before), before.size(), "saa_box_deg = " + box);
    };
    write("never.toml", withBox("[40, 90, -180, 180]"));
    write("always.toml", withBox("[0, 90, -180, 180]"));
    const std::set<std::string> inputs = files();
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--fly region.toml --saa-share 1.5", "--saa-share: expected a share from 0 to 1, \"1.5\" is above 1"},
        {"--fly region.toml --saa-share -0.1", "\"-0.1\" is negative"},
        {"--fly region.toml --saa-share nan", "\"nan\" is not a number"},
        {"--fly region.toml --saa-share inf", "\"inf\" is above 1"},
        {"--saa-share 0.97", "--saa-share: only in closed loop (--fly)"},
        {"--fly m.toml --saa-share 0.97", "m.toml: --saa-share needs the mission's environment"},
        {"--fly never.toml --saa-share 0.97", "never.toml: --saa-share 0.97: the fault-free flight of tmr never enters the anomaly's region"},
        {"--fly always.toml --saa-share 0.97", "always.toml: --saa-share 0.97: the fault-free flight of tmr never leaves the anomaly's region"},
        {"--fly region.toml --saa-share 0.999 --rates 1e-6,5e-4 --store-factors state=2000",
         "region.toml: --saa-share 0.999: rate 5e-04 is 0.0010103666245259166 per bit per step inside the region"},
    };
    // Adds a valid rate unless the case gives its own, so that a missing --rates is not the first
    // thing to be refused. The last case needs two rates: with a factor of 2000, 5e-4 is exactly 1
    // flip per bit on average over the orbit, but 0.00101 inside the region makes it about 2,
    // while 1e-6 stays far below.
    for (const auto& c : cases) {
        const std::string args = "upset " + c.args + (c.args.find("--rates") == std::string::npos ? " --rates 1e-6" : "") +
                                 " --runs 2 -o out.csv";
        const Result r = run(args);
        EXPECT_EQ(2, r.status) << args;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << args << "\nexpected: " << c.message << "\nstderr: " << r.err;
        EXPECT_TRUE(r.out.empty()) << args << "\nstdout: " << r.out;
        EXPECT_EQ(inputs, files()) << args;
    }
    // The sides the share does not need may be missing; the report gains its columns.
    const Result none = run("upset --fly never.toml --saa-share 0 --rates 1e-6 --runs 2 -o out.csv");
    // A share of 0 puts no upsets inside, so a flight that never enters the region is acceptable
    // here although it was refused for 0.97. Both new columns are then 0: the share asked for and
    // the share of time spent inside.
    ASSERT_EQ(0, none.status) << none.err;
    const std::string report = read("out.csv");
    EXPECT_NE(std::string::npos, report.find(",saa_share,time_inside_share\n")) << report;
    EXPECT_NE(std::string::npos, report.find(",0,0\n")) << report;
    const Result inside = run("upset --fly region.toml --saa-share 0.97 --rates 1e-6 --runs 2 -o out.csv");
    ASSERT_EQ(0, inside.status) << inside.err;
    // The flight spends 791 of its 1600 steps inside, which is 0.494375. The factors in the
    // summary follow from it: 0.97 / 0.494375 = 1.962 inside and 0.03 / 0.505625 = 0.05933
    // outside, so that the average over the flight is again the given rate.
    EXPECT_NE(std::string::npos, read("out.csv").find(",0.97,0.494375\n"));
    EXPECT_NE(std::string::npos,
              inside.out.find("  anomaly            each rate an orbit average with share 0.97 of its upsets inside the "
                              "region (in_saa), where the fault-free flight spends 0.494375 of its steps: the rate "
                              "x 1.962 inside, x 0.05933 outside\n"))
        << inside.out;
}

TEST_F(Command, UpsetCensusOptionsAreCheckedBeforeAnythingIsWritten) {
    write("good.csv", header + goodRow + goodRow);
    struct Case {
        std::string args;
        std::string message;
    };
    // The census tries every single flip itself and takes its runs with 2 or more upsets from
    // --k-runs, so options of the sampled study are refused, not ignored. Others are limited by
    // what they are combined with: some need --fly, some exclude it. The largest count of runs,
    // 281474976710656, is 2^48, and the case asks for one more.
    const Case cases[] = {
        {"--k-upsets 1", "--k-upsets: expected upsets per run from 2 to 16, comma-separated; found \"1\""},
        {"--k-upsets 2,17", "found \"17\" (in \"2,17\")"},
        {"--k-upsets 2,x", "found \"x\""},
        {"--k-upsets -3", "found \"-3\""},
        {"--k-upsets 3,2,3", "--k-upsets: \"3\" is given twice"},
        {"--k-runs 0", "--k-runs: expected N of 1 or more runs"},
        {"--k-runs 281474976710657", "--k-runs: 281474976710657 runs are more than can be counted (at most 281474976710656)"},
        {"--operating-rate -1e-7/bit/day --control-period 0.2", "--operating-rate: \"-1e-7/bit/day\" is negative"},
        {"--operating-rate inf/bit/s --control-period 0.2", "\"inf/bit/s\" is not finite"},
        {"--operating-rate nan", "\"nan\" is not a number"},
        {"--operating-rate 0", "--operating-rate: expected a rate above 0"},
        {"--operating-rate 1e-7/bit/week --control-period 0.2", "has an unknown unit \"/bit/week\""},
        {"--operating-rate 1e-7/bit/day", "--operating-rate: \"1e-07/bit/day\" needs the control period"},
        {"--rates -1e-9", "\"-1e-9\" is negative"},
        {"--target 0", "--target: expected a failure probability per run between 0 and 1, found \"0\""},
        {"--target 1", "found \"1\""},
        {"--target 1.5", "found \"1.5\""},
        {"--target -0.1", "found \"-0.1\""},
        {"--target nan", "found \"nan\""},
        {"--fly --target 0.5", "--target: the open-loop census's; leave it out with --fly"},
        {"--fly --mission-days 10", "--mission-days: the open-loop census's; leave it out with --fly"},
        {"--fly --curves c.csv", "--curves: the open-loop census's; leave it out with --fly"},
        {"--fly --control-period 0.2", "--control-period: closed loop steps at the mission's control period"},
        {"--fly --draws 0", "--draws: expected N of 1 to 1000000 flights per stratum, found \"0\""},
        {"--fly --draws 1000001", "found \"1000001\""},
        {"--fly --draws x", "--draws"},
        {"--draws 4", "--draws: the closed-loop census's; give --fly MISSION.toml"},
        {"--law bdot", "--law: a law flies in the loop; give --fly MISSION.toml"},
        {"--fly --runs 5", "--census: --runs is the sampled study's"},
        {"--fly --shard 1/2", "--census: not with --shard, --checkpoint or --resume"},
        {"--runs 5", "--census: --runs is the sampled study's"},
        // Even none: --runs has no meaning here, whatever its count.
        {"--runs 0", "--census: --runs is the sampled study's; the runs with k upsets take --k-runs N"},
        {"--mission-days 10 --operating-rate 1e-9 --control-period 0.2 --shard 1/2",
         "--mission-days: not with --shard, --checkpoint or --resume"},
        {"--multi-bit 2", "--census: single-bit flips at one rate in every store"},
        {"--store-factors signal=0", "leave out --multi-bit, --stuck-share and --store-factors"},
        {"--examples ex", "--census: --examples is the sampled study's"},
        {"--mission-days 0 --operating-rate 1e-9 --control-period 0.2",
         "--mission-days: expected D days above 0 and at most 3660, found \"0\""},
        {"--mission-days 3660.5", "found \"3660.5\""},
        {"--mission-days -1", "found \"-1\""},
        {"--mission-days nan", "found \"nan\""},
        {"--mission-days 10 --operating-rate 1e-9",
         "--mission-days: the passes last steps x the control period: give --control-period SECONDS"},
        {"--mission-days 10 --control-period 0.2",
         "--mission-days: the mission is flown at the operating rate: give --operating-rate R"},
        {"--curves c.csv", "--curves: the curves span --operating-rate and --rates: give one of them or both"},
        {"--curves out.csv --rates 1e-7", "--curves: \"out.csv\" is also -o"},
        {"--curves \"\" --rates 1e-7", "--curves: expected a file name"},
    };
    for (const Case& c : cases) {
        // The case's options come last, after a complete and valid census command. The refusal is
        // therefore due to them alone, also where the option would be fine without --census.
        const std::string args = "upset good.csv --census -o out.csv " + c.args;
        const Result r = run(args);
        EXPECT_EQ(2, r.status) << args;
        EXPECT_NE(std::string::npos, r.err.find(c.message))
            << args << "\nexpected: " << c.message << "\nstderr: " << r.err;
        EXPECT_TRUE(r.out.empty()) << args << "\nstdout: " << r.out;
        EXPECT_EQ((std::set<std::string>{"good.csv"}), files()) << args;
    }
    // The curves and the report on one descriptor would mix their rows.
    const Result both = run("upset good.csv --census --rates 1e-7 -o - --curves /dev/stdout");
    // The path /dev/stdout and "-" are two spellings of the same stream, so comparing names would
    // not find the clash. Any status but 0 is accepted here, and nothing may have been printed
    // before the clash was noticed.
    EXPECT_NE(0, both.status);
    EXPECT_NE(std::string::npos, both.err.find("-o - and --curves /dev/stdout cannot both write to standard output"))
        << both.err;
    EXPECT_TRUE(both.out.empty()) << both.out;
    // The reverse direction: a complete sampled study with one option that belongs to the census.
    // Ignoring it would let the user believe that it had an effect.
    for (const char* only : {"--k-runs 5", "--k-upsets 2", "--target 0.5", "--mission-days 10", "--draws 4",
                             "--curves c.csv"}) {
        const std::string args = std::string("upset good.csv --rates 1e-9 --runs 2 -o out.csv ") + only;
        const Result r = run(args);
        EXPECT_EQ(2, r.status) << args;
        EXPECT_NE(std::string::npos, r.err.find(": only with --census")) << args << "\n" << r.err;
        EXPECT_EQ((std::set<std::string>{"good.csv"}), files()) << args;
    }
}

// Two usage lines: the sampled study's with what it requires, and the
// census's with its own options and none of the sampled study's alone.
TEST_F(Command, UpsetUsageShowsTheCensusAsAFormOfItsOwn) {
    const Result help = run("upset --help");
    ASSERT_EQ(0, help.status) << help.err;
    // The newline in front ties the match to a line start and sets where the first form ends. The
    // first empty line closes the usage, so the help text below it, which may mention any option,
    // is kept out of both parts.
    const std::size_t second = help.out.find("\n  vesperlanthorn upset --census [SCENARIO.csv | --fly [MISSION.toml]]");
    const std::size_t end = help.out.find("\n\n");
    ASSERT_NE(std::string::npos, second) << help.out;
    ASSERT_LT(second, end) << help.out;
    const std::string sampled = help.out.substr(0, second);
    const std::string census = help.out.substr(second, end - second);
    EXPECT_EQ(0u, sampled.find("Usage:\n  vesperlanthorn upset [SCENARIO.csv | --fly [MISSION.toml]] --rates R1,R2,...\n"
                               "                     --runs N ")) << sampled;
    // The leading blank and the opening bracket show that the option is optional in this form. In
    // the sampled form --rates stands without brackets, because the study cannot run without it.
    for (const char* own : {" [--rates R1,R2,...]", " [--k-upsets LIST]", " [--k-runs N]", " [--target P]",
                            " [--mission-days D]", " [--draws N]", " [--law NAME|PATH]", " [--shard I/N]", " [--checkpoint DIR | --resume DIR]",
                            " [--scrub-every K | --scrub-every Ts]", " [--operating-rate R]"}) {
        EXPECT_NE(std::string::npos, census.find(own)) << own << "\n" << census;
    }
    // "[--census]" is excluded because the form already begins with --census: listed again in
    // brackets it would look optional. The second loop looks for the census's own options in the
    // sampled form.
    for (const char* not_there : {"--runs", "--examples", "--multi-bit", "--stuck-share", "--store-factors",
                                  "--saa-share", "--stuck-after-law", "[--census]"}) {
        EXPECT_EQ(std::string::npos, census.find(not_there)) << not_there << "\n" << census;
    }
    for (const char* not_there : {"--census", "--k-upsets", "--k-runs", "--draws", "--target", "--mission-days"}) {
        EXPECT_EQ(std::string::npos, sampled.find(not_there)) << not_there << "\n" << sampled;
    }
}

// In closed loop: a mission whose fault-free flight misses it, or a law that
// is not there, is refused before anything is written; a good one gives a
// row per implementation and stratum, the same for any number of workers.
TEST_F(Command, UpsetCensusFlownRefusesBadInputsAndWritesItsStrata) {
    const std::string mission =
        "[orbit]\nraan_deg = 40\nphase_deg = 20\n[spacecraft]\nrate_deg_s = [0.1, -0.05, 0.08]\n"
        "attitude = [0.5, 0.5, -0.5, 0.5]\n[[phase]]\nname = \"detumble\"\nmode = 0\nduration_s = 4\n"
        "hold_s = 2\n[[phase]]\nname = \"earth pointing\"\nmode = 2\nduration_s = 10\nsettle_s = 8\n";
    // The same mission with two bounds: the fault-free flight keeps within 80 degrees and misses 1
    // degree. A census counts flips that make a good flight fail, which has no meaning if the
    // flight fails without them.
    write("short.toml", mission + "bound_deg = 80\n");
    write("missed.toml", mission + "bound_deg = 1\n");
    const std::string census = "upset --census --fly --draws 1 --k-runs 3 --scrub-every 2 ";
    // Four ways to be refused: a mission missed without faults, a law that does not exist, a file
    // that does not exist and an unknown unit. In all of them the list of files shows that out.csv
    // was not even begun.
    for (const std::string& bad : {census + "missed.toml -o out.csv", census + "short.toml --law nosuchlaw -o out.csv",
                                   census + "nothere.toml -o out.csv",
                                   census + "short.toml --rates 1e-7/bit/week -o out.csv"}) {
        const Result r = run(bad);
        EXPECT_EQ(2, r.status) << bad << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << bad;
        EXPECT_EQ((std::set<std::string>{"short.toml", "missed.toml"}), files()) << bad;
    }
    const Result one = run(census + "short.toml --rates 1e-7 --jobs 1 -o one.csv");
    ASSERT_EQ(0, one.status) << one.err;
    const Result three = run(census + "short.toml --rates 1e-7 --jobs 3 -o three.csv");
    ASSERT_EQ(0, three.status) << three.err;
    const std::string text = read("one.csv");
    // Here the draws within a stratum are random as well, so equal files for 1 and 3 workers mean
    // that each draw depends on the seed and its place, not on the worker that flies it.
    EXPECT_EQ(text, read("three.csv"));
    EXPECT_NE(std::string::npos,
              text.find("\nimplementation,store,element,field,phase,population,draws,failing,"
                        "failing_zero_sign_only,failing_pairs,failing_pairs_low,failing_pairs_high\n"));
    EXPECT_NE(std::string::npos, text.find("\ntmr-scrubbed,parameter,"));
    EXPECT_NE(std::string::npos, text.find(",exponent,1,"));
    EXPECT_NE(std::string::npos, one.out.find("closed loop, block"));
    // 4 s + 10 s of flight at 0.2 s per step are the 70 steps; with the 5888 bits of the single
    // copy they give the number of possible flips from which the draws are taken.
    EXPECT_NE(std::string::npos, one.out.find("    single-copy   5888 bits x 70 steps in "));
}

// The census report: a row per implementation, double and bit, the same for
// any --jobs; the summary's c1 is the sum of the failing column.
TEST_F(Command, UpsetCensusReportDoesNotDependOnTheWorkers) {
    writeScenario("s.csv", {{95, 105}});
    const std::string census = "upset s.csv --census --scrub-every 3 --k-runs 40 --seed 4 --operating-rate 1e-7/bit/day "
                               "--control-period 0.2 --rates 1e-7 ";
    const Result one = run(census + "--jobs 1 -o one.csv");
    ASSERT_EQ(0, one.status) << one.err;
    const Result three = run(census + "--jobs 3 -o three.csv");
    ASSERT_EQ(0, three.status) << three.err;
    const std::string report = read("one.csv");
    EXPECT_EQ(report, read("three.csv"));
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line);
    // The first line records the command that made the report, with the program's plain name
    // whatever path was used to start it. The report must not name the number of workers either,
    // or the two files above would differ.
    EXPECT_EQ(0u, line.rfind("# command vesperlanthorn upset s.csv --census", 0)) << line;
    while (line.rfind("# ", 0) == 0) std::getline(lines, line);  // where the report comes from
    EXPECT_EQ("implementation,store,element,copy,bit,steps,failing,failing_zero_sign_only", line);
    std::map<std::string, std::uint64_t> failing;
    std::uint64_t rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        std::vector<std::string> f;
        std::istringstream fields(line);
        // Splits a data row at its commas. f[5] is the number of steps in which the bit was
        // flipped, all 10 of the scenario; f[6] counts the failing ones, and f[7] those of them in
        // which just the sign of a zero was wrong, so it cannot be larger.
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
        ASSERT_EQ(8u, f.size()) << line;
        EXPECT_EQ("10", f[5]) << line;
        failing[f[0]] += std::stoull(f[6]);
        EXPECT_LE(std::stoull(f[7]), std::stoull(f[6])) << line;
    }
    // Two implementations have the block's 2168 doubles and one has 92, each double with 64 bits:
    // 4428 x 64 = 283392 rows. An exact number shows that no bit is left out or listed twice.
    EXPECT_EQ((2168u * 2 + 92u) * 64u, rows);
    for (const auto& [impl, c1] : failing) {
        EXPECT_NE(std::string::npos, one.out.find(impl + " ")) << impl;
        EXPECT_NE(std::string::npos, one.out.find("c1 = " + std::to_string(c1) + " failing")) << impl << "\n" << one.out;
    }
    // The comparison is of plain counts: the single copy fails for more flips although it has far
    // fewer bits, since no vote corrects them.
    EXPECT_GT(failing["single-copy"], failing["tmr"]);
    // 1e-7 per day is divided by 86400 and multiplied by 0.2 s, which gives 2.31e-13 per step. The
    // rate from --rates has no unit and is taken per step as it stands.
    EXPECT_NE(std::string::npos, one.out.find("at 2.31e-13/bit/step, the operating rate")) << one.out;
    EXPECT_NE(std::string::npos, one.out.find("at 1e-07/bit/step")) << one.out;
}

// The mission's printout against the formula, from the report's c1 and bits
// and the summary's sampled shares: 1825 days of 10-step passes of 0.2 s.
TEST_F(Command, UpsetCensusMissionIsTheFormulaOverTheReport) {
    writeScenario("s.csv", {{95, 105}});
    const double rate = 2.5e-9;
    const Result r = run("upset s.csv --census --scrub-every 2 --k-runs 40 --seed 4 --operating-rate 2.5e-9 "
                         "--control-period 0.2 --mission-days 1825 --jobs 2 -o c.csv");
    ASSERT_EQ(0, r.status) << r.err;
    std::map<std::string, std::uint64_t> c1;
    std::map<std::string, std::uint64_t> bits;
    for (const auto& row : csvRecords(read("c.csv"))) {
        // A row stands for one bit, so counting rows gives the number of bits, and adding up the
        // failing steps gives c1, the number of single flips that make a run fail.
        c1[row.at("implementation")] += std::stoull(row.at("failing"));
        ++bits[row.at("implementation")];
    }
    ASSERT_EQ(3u, c1.size());
    // Formats a number the way the summary does, with three significant digits, so that the
    // computed values can be searched for as text.
    const auto g = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", v);
        return std::string(text);
    };
    EXPECT_NE(std::string::npos, r.out.find("7.88e+07 passes")) << r.out;
    for (const auto& [impl, c] : c1) {
        // The failures among the 40 runs with two and with three upsets are read from the summary,
        // because the report holds single flips alone. The name and "k" are part of the pattern,
        // so the line of tmr is not taken from tmr-scrubbed.
        std::vector<std::uint64_t> failed;
        for (const char* k : {"2", "3"}) {
            const std::regex line(impl + " +k = " + k + " +([0-9]+) of 40");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(r.out, m, line)) << impl << " k = " << k << "\n" << r.out;
            failed.push_back(std::stoull(m[1]));
        }
        // Repeats the command's calculation with the program's own functions, from numbers that
        // were printed: the rate, the bits, 10 steps per pass, c1 and the sampled failures. What
        // is tested is that the summary uses these inputs and shows this result.
        const Extrapolation pass = extrapolate(rate, bits[impl], 10, c, {2, 3}, failed, 40);
        const MissionFailure mission = missionFailure(pass, 1825, 10, 0.2);
        // 1825 days have 157680000 seconds, and a pass lasts 10 x 0.2 = 2 s, so there are 78840000
        // passes. The summary prints this as 7.88e+07.
        EXPECT_EQ(78840000.0, mission.passes);
        EXPECT_LE(mission.low, mission.estimate);
        EXPECT_LE(mission.estimate, mission.high);
        // The passes taken as independent, after the implementation's
        // mission line.
        const std::regex mine("    " + impl + " +failure probability over the mission ([^ ]+) \\[([^,]+), ([^\\]]+)\\]");
        std::smatch got;
        ASSERT_TRUE(std::regex_search(r.out, got, mine)) << impl << "\n" << r.out;
        const std::string alone = "passes alone (independent, as if nothing lasted): " + g(mission.estimate) + " [" +
                                  g(mission.low) + ", " + g(mission.high) + "]";
        // The search for the second line starts behind the first match, and the text between them
        // may not contain another mission line. Otherwise the numbers of the next implementation
        // could be accepted for this one.
        const std::size_t after = static_cast<std::size_t>(got.position(0) + got.length(0));
        const std::size_t at = r.out.find(alone, after);
        EXPECT_NE(std::string::npos, at) << alone << "\n" << r.out;
        EXPECT_EQ(std::string::npos, r.out.substr(after, at - after).find("failure probability over the mission"))
            << r.out;
        EXPECT_LE(std::stod(got[2]), std::stod(got[1])) << r.out;
        EXPECT_LE(std::stod(got[1]), std::stod(got[3])) << r.out;
    }
    // The block without a scrub keeps wrong copies: the failure rate grows,
    // no mean time to failure; the scrubbed block and the single copy have
    // one.
    const std::size_t tmr = r.out.find("    tmr           failure probability over the mission");
    const std::size_t scrubbed = r.out.find("    tmr-scrubbed  failure probability over the mission");
    const std::size_t single = r.out.find("    single-copy   failure probability over the mission");
    // The order is asserted before the summary is cut into parts, as the lengths are differences
    // of these positions. The blanks after "tmr" in the search text keep it from matching
    // tmr-scrubbed.
    ASSERT_LT(tmr, scrubbed);
    ASSERT_LT(scrubbed, single);
    const std::string tmrPart = r.out.substr(tmr, scrubbed - tmr);
    const std::string scrubbedPart = r.out.substr(scrubbed, single - scrubbed);
    EXPECT_NE(std::string::npos, tmrPart.find("the failure rate grows with the wrong copies that last")) << tmrPart;
    EXPECT_EQ(std::string::npos, tmrPart.find("constant failure rate")) << tmrPart;
    // The scrubbed block: renewed at every scrub, or a growing rate where
    // doubles the scrub does not rewrite stay wrong.
    const bool renewed = scrubbedPart.find("renewed at every scrub (every 2 steps, 0.4 s)") != std::string::npos;
    // The two checks allow exactly one of two descriptions: renewed at every scrub with a mean
    // time to failure, or a growing rate without one. Which of them applies depends on the doubles
    // that stay wrong, so the test accepts both but no mixture.
    EXPECT_EQ(renewed, scrubbedPart.find("constant failure rate: mean time to failure ") != std::string::npos)
        << scrubbedPart;
    EXPECT_NE(renewed, scrubbedPart.find("the failure rate grows") != std::string::npos) << scrubbedPart;
    EXPECT_NE(std::string::npos, r.out.substr(single).find("constant failure rate: mean time to failure ")) << r.out;
}

// The scrub interval for a target over the mission: each interval tried from
// the scrubbed block's own census and runs, the given one as the full
// census has it; the longest at or below the target is the answer.
TEST_F(Command, UpsetCensusFindsTheScrubIntervalForATargetOverTheMission) {
    writeScenario("s.csv", {{95, 105}});
    const Result r = run("upset s.csv --census --scrub-every 2 --k-runs 40 --seed 4 --operating-rate 1e-9 "
                         "--control-period 0.2 --mission-days 20 --target 0.5 --jobs 2");
    ASSERT_EQ(0, r.status) << r.err;
    // Takes the estimate with its interval, up to the semicolon, from the ordinary mission line of
    // the scrubbed block. It is compared below with the line for the same interval in the search.
    std::smatch given;
    ASSERT_TRUE(std::regex_search(r.out, given, std::regex("tmr-scrubbed  failure probability over the mission "
                                                           "([^;]+);")))
        << r.out;
    const std::regex tried("    every ([0-9]+) steps \\(([^)]+) s\\): c1 = ([0-9]+), P\\(fail \\| 2\\) [0-9]+ of 40, "
                           "P\\(fail \\| 3\\) [0-9]+ of 40; over the mission ([^,]+ \\[[^\\]]+\\])(, above the target)?");
    // The pattern's groups are the interval in steps, the same in seconds, c1, the estimate with
    // its interval, and the note "above the target", which is optional. Whether group 5 matched
    // thus tells if an interval fails the target.
    std::vector<std::uint32_t> intervals;
    std::optional<std::uint32_t> longest;
    bool anyAbove = false;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), tried); it != std::sregex_iterator(); ++it) {
        const std::uint32_t every = static_cast<std::uint32_t>(std::stoul((*it)[1]));
        intervals.push_back(every);
        if ((*it)[5].matched) {
            anyAbove = true;
        } else {
            // The lines come in rising order, so the last one without the note is the longest
            // interval that meets the target.
            longest = every;
        }
        if (every == 2) {
            // The interval of 2 steps was given on the command line and is also tried by the
            // search. Both must print the same text, or the search would use other runs or another
            // c1 than the census.
            EXPECT_EQ(given[1].str(), (*it)[4].str()) << r.out;
        }
    }
    // The tried intervals are the divisors of the scenario's 10 steps. All of them meet the
    // generous target of 0.5, so the answer is the longest, 10 steps, which is 2 s at 0.2 s per
    // step.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 5, 10}), intervals) << r.out;
    ASSERT_TRUE(longest.has_value()) << r.out;
    EXPECT_FALSE(anyAbove) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("    scrub every 10 steps (2 s) or more often")) << r.out;
    // Below what single flips give: no interval does it.
    const Result none = run("upset s.csv --census --scrub-every 2 --k-runs 40 --seed 4 --operating-rate 1e-9 "
                            "--control-period 0.2 --mission-days 20 --target 0.01 --jobs 2");
    ASSERT_EQ(0, none.status) << none.err;
    std::size_t above = 0;
    for (auto it = std::sregex_iterator(none.out.begin(), none.out.end(), tried); it != std::sregex_iterator(); ++it) {
        above += (*it)[5].matched ? 1 : 0;
    }
    // With the target at 0.01 all four intervals carry the note. The summary then has to say that
    // none will do and how close the best one comes, and the status stays 0, since the study
    // itself succeeded.
    EXPECT_EQ(4u, above) << none.out;
    EXPECT_NE(std::string::npos, none.out.find("    none of them: the lowest upper end is ")) << none.out;
}

// Rates in physical units reach the study per bit per step; the report adds
// each per day and its acceleration only when a period is known, and a rate
// without a unit says once what it means.
TEST_F(Command, UpsetRatesInUnitsOfTime) {
    writeScenario("s.csv", {{95, 125}});
    // 0.5/bit/s at 0.2 s is 0.1 per bit per step, 4.32e4 per day, 20 times
    // the operating 0.025/bit/s (0.1 / 0.005, rounded); 2s is 10 steps.
    const Result timed = run("upset s.csv --rates 0.5/bit/s,1e-7 --control-period 0.2 --operating-rate 0.025/bit/s "
                             "--scrub-every 2s --runs 3 -o timed.csv");
    ASSERT_EQ(0, timed.status) << timed.err;
    const auto records = csvRecords(read("timed.csv"));
    // Two rates with three implementations each. Rows 0 to 2 belong to the first rate and rows 3
    // to 5 to the second; row 1 is the scrubbed block, whose interval of 2 s has become 10 steps.
    ASSERT_EQ(6u, records.size());
    EXPECT_EQ("0.1", records[0].at("rate"));
    // 0.1 per step with 86400 / 0.2 = 432000 steps a day gives 43200. The acceleration is not
    // quite 20 because the rates were rounded in the conversion; the report shows the double as it
    // is.
    EXPECT_EQ("43200", records[0].at("rate_per_bit_per_day"));
    EXPECT_EQ("19.999999999999996", records[0].at("acceleration"));
    EXPECT_EQ("1e-07", records[3].at("rate"));
    EXPECT_EQ("10", records[1].at("scrub_every"));
    EXPECT_NE(std::string::npos, timed.out.find("(given as 0.5/bit/s)")) << timed.out;
    EXPECT_NE(std::string::npos, timed.out.find("control period     0.2 s (--control-period)")) << timed.out;
    // One rate without a unit (1e-7): the note, once.
    const std::string note = "a rate without a unit is per bit per step";
    EXPECT_NE(std::string::npos, timed.err.find(note)) << timed.err;
    // The first and the last place of the note are the same, so it appears once.
    EXPECT_EQ(timed.err.find(note), timed.err.rfind(note)) << timed.err;
    // 1e-7 per bit per step over 30 steps: 138752 x 30 x 1e-7 and 5888 x 30 x 1e-7
    // expected upsets per run, in the summary and on standard error.
    const std::string few = "expected 0.416 upsets per run of the TMR block and 0.0177 of the single copy "
                            "at 1e-07/bit/step: the study sees almost none and cannot resolve failure "
                            "probabilities this small; extrapolate from accelerated rates";
    EXPECT_NE(std::string::npos, timed.out.find("warning            " + few)) << timed.out;
    EXPECT_NE(std::string::npos, timed.err.find("warning: " + few)) << timed.err;
    EXPECT_EQ(std::string::npos, timed.out.find("at 0.1/bit/step")) << timed.out;  // 416 and 17.7 upsets
    // The same study with its rates per bit per step: the same runs, and
    // without a period the report's columns of today: no rates per day
    // before the exclusive classes, which always come last.
    const Result plain = run("upset s.csv --rates 0.1/bit/step,1e-7/bit/step --scrub-every 10 --runs 3 -o plain.csv");
    ASSERT_EQ(0, plain.status) << plain.err;
    EXPECT_EQ(std::string::npos, plain.err.find(note)) << plain.err;
    // The header is taken without the lines on the report's origin, which hold the command and so
    // differ between the two studies by design.
    const std::string header = reportBody(read("plain.csv")).substr(0, reportBody(read("plain.csv")).find('\n'));
    const std::string classes =
        ",failed_nonzero_sign_runs,failed_nonzero_sign_share,failed_nonzero_sign_low,failed_nonzero_sign_high,"
        "no_wrong_output_runs,no_wrong_output_share,no_wrong_output_low,no_wrong_output_high,"
        "only_zero_sign_runs,only_zero_sign_share,only_zero_sign_low,only_zero_sign_high,"
        "worst_pi_flip_runs,worst_pi_flip_share,worst_pi_flip_low,worst_pi_flip_high,"
        "worst_sign_flip_runs,worst_sign_flip_share,worst_sign_flip_low,worst_sign_flip_high,"
        "worst_other_runs,worst_other_share,worst_other_low,worst_other_high";
    // Asks that the header ends with these columns: the position where they begin must be its
    // length less theirs. The 1 skips the comma in front; if the text were missing, npos + 1 would
    // be 0 and the comparison would fail.
    EXPECT_EQ(header.size() - std::string("failure_ratio_to_single_copy").size() - classes.size(),
              header.rfind(",failure_ratio_to_single_copy" + classes) + 1) << header;
    const auto plainRecords = csvRecords(read("plain.csv"));
    ASSERT_EQ(records.size(), plainRecords.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The loop goes over the columns of the study without a period, and each must have the
        // same value in the other. The columns for time exist in the timed report alone and are
        // not compared.
        for (const auto& [column, value] : plainRecords[i]) EXPECT_EQ(value, records[i].at(column)) << column;
    }
}

// One interval method: the upset study's shares carry the exact
// Clopper-Pearson interval, and the TMR : single ratio never reads a bare 0.
TEST_F(Command, UpsetIntervalsAreExactAndTheRatioHasOne) {
    writeScenario("s.csv", {{95, 125}});
    const Result r = run("upset s.csv --rates 1e-5 --runs 40 --seed 9 -o r.csv");
    ASSERT_EQ(0, r.status) << r.err;
    const auto records = csvRecords(read("r.csv"));
    // Without a scrub interval there is no scrubbed block, so a rate has two rows: tmr first, the
    // single copy second.
    ASSERT_EQ(2u, records.size());
    // No TMR run fails: the upper end solves (1 - p)^40 = 0.025 (Wilson's
    // interval would end at 0.0876).
    ASSERT_EQ("0", records[0].at("failed_runs"));
    EXPECT_EQ("0", records[0].at("failed_low"));
    // The closed form applies because no run failed: 1 - 0.025^(1/40) is about 0.0881. The
    // tolerance of 1e-12 is far below the gap to other interval methods, so it tells them apart.
    EXPECT_NEAR(1.0 - std::pow(0.025, 1.0 / 40.0), std::stod(records[0].at("failed_high")), 1e-12);
    ASSERT_NE("0", records[1].at("failed_runs"));
    EXPECT_NE(std::string::npos, r.out.find("times better")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("no failing run of tmr at 1e-05/bit/step in 40 runs")) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("warning: no failing run of tmr")) << r.err;
    // One single-copy failure against none cannot say TMR is better: no
    // "at least 0.0256 times better".
    const Result few = run("upset --rates 1e-7 --runs 20 --seed 9");
    ASSERT_EQ(0, few.status) << few.err;
    // No scenario is given, so the built-in one is used. The number 0.0256 is about 1 / 39: one
    // failure against none leaves the ratio open in both directions, and the summary has to say so
    // instead of giving a factor.
    EXPECT_NE(std::string::npos, few.out.find("below 39: not resolved, too few failures")) << few.out;
    EXPECT_EQ(std::string::npos, few.out.find("0.0256 times better")) << few.out;
}

TEST_F(Command, SweepWithFlipsIsTheSameForAnyJobsAndItsExamplesReproduceThroughRun) {
    write("cases.csv", sweepCases);
    const Result one = run("sweep --cases cases.csv --modes 1 --steps 3 --flip 63,0 --jobs 1 -o one.csv --examples ex");
    ASSERT_EQ(0, one.status) << one.err;
    const Result four = run("sweep --cases cases.csv --modes 1 --steps 3 --flip 63,0 --jobs 4 -o four.csv");
    ASSERT_EQ(0, four.status) << four.err;
    EXPECT_EQ(read("one.csv"), read("four.csv"));
    EXPECT_EQ(0u, reportBody(read("one.csv")).find("mode,category,site,element,copy,bit,cases,"));
    const auto records = csvRecords(read("one.csv"));
    // One mode with 86 elements, 3 copies and 2 bits gives 516 rows. Unlike the sweep with the
    // injector's write, the copy and the bit are part of what identifies a row, and so of the
    // names of the example files.
    ASSERT_EQ(86u * 3u * 2u, records.size());
    std::size_t leaking = 0;
    for (const auto& rec : records) {
        if (rec.at("first_family").empty()) continue;
        ++leaking;
        // The differences that get through come from copy 1 alone; flips of the sign bit or the
        // lowest bit in copy 2 or 3 are outvoted in all of these cases.
        EXPECT_EQ("1", rec.at("copy")) << rec.at("element");
        const std::string stem = "ex/mode1-" + rec.at("category") + "-site" + rec.at("site") +
                                 "-copy" + rec.at("copy") + "-bit" + rec.at("bit");
        // The script names the bit to flip and not the resulting value, so the replay through run
        // does the same flip on whatever the copy holds in that step.
        EXPECT_NE(std::string::npos, read(stem + ".faults.csv").find(",1,flip:" + rec.at("bit")))
            << stem;
        const Result r = run("run " + stem + ".scenario.csv --fault-script " + stem +
                             ".faults.csv --twin");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos,
                  r.out.find("twin    " + rec.at("first_differing_values") + " of "))
            << stem << "\n" << r.out;
    }
    // At least one row must have leaked, or no example would have been replayed. The last check
    // makes sure the summary tells the reader that these are flips and not the usual writes.
    EXPECT_GT(leaking, 0u);
    EXPECT_NE(std::string::npos, one.out.find("bit flips instead of the injector's write")) << one.out;
}

}  // namespace
}  // namespace vesperlanthorn::command

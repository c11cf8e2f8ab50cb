// The .npy path end to end: run on CSV in parallel, on CSV on one thread and
// on .npy gives the same bytes; convert goes both ways byte for byte; bad
// .npy files and tables of no kind stop with status 2 and write nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <cstring>
#include <string>

#include "end_to_end_fixtures.h"
#include "processes/mix64.h"
#include "formats/number_format.h"
#include "simulation/ports.h"

namespace vesperlanthorn::command {

using formats::formatDouble;
using processes::mix64;
using simulation::StepPorts;
using simulation::scenarioColumns;

namespace {

// Every mode (and mode values that select no law), faults on in stretches,
// and among plain values random bit patterns: NaN payloads of both signs,
// subnormals, infinities, signed zeros. Written in the canonical form, so
// that a round trip gives these bytes back.
std::string mixedScenario(std::size_t rows) {
    std::string text;
    for (std::size_t i = 0; i < scenarioColumns.size(); ++i) {
        text += (i > 0 ? "," : "") + std::string(scenarioColumns[i]);
    }
    text += '\n';
    std::uint64_t payloads[] = {0x7ff8000000000abcull, 0xfff8000000000001ull, 0xfff8000000000000ull};
    double nans[3];
    std::memcpy(nans, payloads, sizeof nans);
    const double special[] = {-0.0,    5e-324,  -2.2250738585072009e-308, 1.0 / 0.0, -1.0 / 0.0,
                              nans[0], nans[1], nans[2]};
    std::uint64_t n = 17;
    for (std::size_t r = 0; r < rows; ++r) {
        for (int i = 0; i < StepPorts::doubleCount - 1; ++i) {
            const std::uint64_t x = mix64(n++);
            double v = static_cast<double>(x >> 11) * 0x1p-51 - 2.0;
            if (x % 40 == 0) v = special[(x >> 8) % 8];
            if (x % 40 == 1) {  // any bit pattern
                const std::uint64_t bits = mix64(n++);
                std::memcpy(&v, &bits, sizeof v);
            }
            text += formatDouble(v) + ",";
        }
        const char* const modes[] = {"0", "1", "2", "7", "-0", "2.5", "nan"};
        text += modes[(r / 97) % 7];
        text += (r / 300) % 2 == 1 ? ",1," : ",0,";
        text += std::to_string(mix64(n++) % 3) + "\n";
    }
    return text;
}

class NpyCommand : public EndToEnd {};

struct PathCase {
    const char* path;
    const char* scenario;
    const char* extension;  // of every output
    const char* options;
};

TEST_F(NpyCommand, ParallelCsvSerialCsvAndNpyPathsWriteTheSameBytes) {
    write("s.csv", mixedScenario(30000));
    ASSERT_EQ(0, run("convert s.csv -o s.npy").status);
    const PathCase cases[] = {
        {"CSV in parallel chunks", "s.csv", "csv", "--threads 5"},
        {"CSV on one thread", "s.csv", "csv", "--threads 1"},
        {".npy", "s.npy", "npy", ""},
        {".npy in, CSV out", "s.npy", "csv", "--threads 3"},
        {"CSV in, .npy out", "s.csv", "npy", "--threads 4"},
        {".npy through the block interface", "s.npy", "npy", "--via-block"},
    };
    const char* const files[] = {"out", "stores", "twin"};
    std::string reference[3];
    std::string referenceNpy[3];
    for (const PathCase& c : cases) {
        const std::string e = c.extension;
        const Result r = run(std::string("run ") + c.scenario + " --seed 11 -o out." + e +
                             " --stores stores." + e + " --twin-output twin." + e + " " + c.options);
        ASSERT_EQ(0, r.status) << c.path << ": " << r.err;
        for (int f = 0; f < 3; ++f) {
            const std::string name = std::string(files[f]) + ".";
            if (e == "npy") {
                const std::string npy = read(name + "npy");
                ASSERT_EQ(0, run("convert " + name + "npy -o back.csv").status) << c.path;
                EXPECT_EQ(reference[f], read("back.csv")) << c.path << ": " << files[f];
                EXPECT_EQ(referenceNpy[f], npy) << c.path << ": " << files[f];
            } else if (reference[f].empty()) {
                reference[f] = read(name + "csv");
                ASSERT_EQ(0, run("convert " + name + "csv -o ref.npy").status) << c.path;
                referenceNpy[f] = read("ref.npy");
            } else {
                EXPECT_EQ(reference[f], read(name + "csv")) << c.path << ": " << files[f];
            }
        }
    }
    EXPECT_GT(reference[0].size(), 3000000u);
    EXPECT_NE(std::string::npos, reference[0].find("nan(0x"));  // payloads reached the output
}

// CSV -> .npy -> CSV and .npy -> CSV -> .npy give the bytes back, for each
// kind of table.
TEST_F(NpyCommand, ConvertRoundTripsEveryKindByteForByte) {
    write("scenario.csv", mixedScenario(500));
    ASSERT_EQ(0, run("run scenario.csv --seed 2 -o output.csv --stores stores.csv").status);
    for (const char* kind : {"scenario", "output", "stores"}) {
        const std::string k = kind;
        const Result r = run("convert " + k + ".csv -o " + k + ".npy");
        ASSERT_EQ(0, r.status) << kind << ": " << r.err;
        EXPECT_NE(std::string::npos, r.out.find(k + ".npy: ")) << r.out;
        ASSERT_EQ(0, run("convert " + k + ".npy -o " + k + "-back.csv").status) << kind;
        EXPECT_EQ(read(k + ".csv"), read(k + "-back.csv")) << kind;
        ASSERT_EQ(0, run("convert " + k + "-back.csv -o " + k + "-back.npy").status) << kind;
        EXPECT_EQ(read(k + ".npy"), read(k + "-back.npy")) << kind;
    }
    const Result toStdout = run("convert output.npy -o -");
    EXPECT_EQ(read("output.csv"), toStdout.out);
}

struct RefusalCase {
    const char* what;
    const char* command;
    const char* message;
    const char* leftOut;  // the file that must not appear
};

TEST_F(NpyCommand, BadTablesStopWithStatusTwoAndWriteNothing) {
    write("s.csv", mixedScenario(20));
    ASSERT_EQ(0, run("convert s.csv -o s.npy").status);
    const std::string npy = read("s.npy");
    write("cut.npy", npy.substr(0, npy.size() - 1));
    const std::string plain = "{'descr': '<f8', 'fortran_order': False, 'shape': (0,), }\n";
    write("plain.npy", std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(plain.size()) +
                           '\0' + plain);
    ASSERT_EQ(0, run("run s.csv -o out.npy").status);
    write("other.csv", "a,b\n1,2\n");
    write("badcopy.csv", "store,element,copy,value\nInputStore,in0Elem0,4,1\n");
    const RefusalCase cases[] = {
        {"a cut .npy scenario", "run cut.npy -o o.npy", "cut.npy: the data is cut short", "o.npy"},
        {"a plain array", "run plain.npy -o o.csv", "plain.npy: a plain array of '<f8'", "o.csv"},
        {"an output given as a scenario", "run out.npy -o o.csv",
         "out.npy: field 1 is 'step', expected 'in0_0'", "o.csv"},
        {"a cut .npy converted", "convert cut.npy -o o.csv", "cut.npy: the data is cut short", "o.csv"},
        {"a header of no kind", "convert other.csv -o o.npy",
         "other.csv:1: the header \"a,b\" is none of a scenario's", "o.npy"},
        {"a stores copy out of range", "convert badcopy.csv -o o.npy",
         "badcopy.csv:2: column 3 (copy): expected 1, 2, 3 or nothing, found \"4\"", "o.npy"},
        {"differences as .npy", "run s.csv --diff d.npy",
         "--diff d.npy: the differences are written as CSV only", "d.npy"},
        {"convert without -o", "convert s.csv", "convert needs -o OUT", ""},
    };
    for (const RefusalCase& c : cases) {
        const Result r = run(c.command);
        EXPECT_EQ(2, r.status) << c.what << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << ": " << r.err;
        if (*c.leftOut != '\0') {
            EXPECT_FALSE(exists(c.leftOut)) << c.what;
        }
    }
}

// A .npy output to a pipe cannot have its row count written into its header
// at the end: refused when the file is opened, before a step, with status 2.
TEST_F(NpyCommand, NpyOutputsToAPipeAreRefusedBeforeTheFirstStep) {
    write("s.csv", mixedScenario(20));
    const std::filesystem::path fifo = dir_ / "p.npy";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const char* command : {"run s.csv -o p.npy", "run s.csv --twin-output p.npy",
                                "run s.csv --stores p.npy", "convert s.csv -o p.npy"}) {
        std::string received;
        std::thread reader([&] { received = read("p.npy"); });
        const Result r = run(command);
        // Unblocks a reader still waiting for a writer (none when one came).
        const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
        reader.join();
        EXPECT_EQ(2, r.status) << command << ": " << r.err;
        EXPECT_NE(std::string::npos,
                  r.err.find("p.npy: a .npy file cannot be written to a pipe or a terminal"))
            << command << ": " << r.err;
        EXPECT_EQ("", r.out) << command;  // no summary: nothing was run
        EXPECT_EQ(0u, received.size()) << command;  // not a byte into the pipe
    }
}

}  // namespace
}  // namespace vesperlanthorn::command

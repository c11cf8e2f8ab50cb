// The parallel CSV path against the serial one: the same rows bit for bit,
// the same errors with the same line numbers, the same output bytes.
#include "command/csv_parallel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "command/run.h"
#include "core/snapshot.h"
#include "formats/error.h"
#include "simulation/output_writer.h"
#include "simulation/scenario.h"

namespace vesperlanthorn::command {

using formats::ToolError;
using formats::maxLineLength;
using simulation::CsvScenarioReader;
using simulation::ScenarioSource;
using simulation::StepPorts;
using simulation::scenarioColumns;

namespace {

// Built from scenarioColumns so that it follows the reader's own column list. It has no line end;
// callers add theirs.
std::string header() {
    std::string h;
    for (std::size_t i = 0; i < scenarioColumns.size(); ++i) {
        h += (i > 0 ? "," : "") + std::string(scenarioColumns[i]);
    }
    return h;
}

// Rows over several chunks: every mode, faults on in stretches, NaN
// payloads, signed zeros, infinities and subnormals among plain values.
std::string mixedScenario(std::size_t rows, const char* lineEnd) {
    // Spellings that lose something if a value is rounded or normalised on the way: NaN signs and
    // payloads, a negative zero, subnormals, and 3 written in hexadecimal as 0x1.8p+1.
    static const char* const special[] = {"nan", "-nan", "nan(0x1)", "-nan(0xfffffffffffff)",
                                          "inf", "-inf", "-0", "5e-324", "-1e-310", "0x1.8p+1"};
    // A fixed seed, so calls in one test run agree: a shorter scenario has the same first rows as
    // a longer one with the same line ends.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::string text = header() + lineEnd;
    char number[32];
    for (std::size_t r = 0; r < rows; ++r) {
        for (int i = 0; i < 20; ++i) {
            if (rng() % 30 == 0) {
                text += special[rng() % std::size(special)];
            } else {
                // 17 significant digits are enough for a double to be read back exactly.
                std::snprintf(number, sizeof number, "%.17g", u(rng));
                text += number;
            }
            text += ',';
        }
        // The value changes every 97 rows and goes 0, 1, 2, 7: row 0 has 0, row 97 has 1, row 291
        // has 7.
        text += std::to_string((r / 97) % 4 == 3 ? 7 : (r / 97) % 4);
        // Off for rows 0 to 299, on for 300 to 599, and so on in turn.
        text += (r / 300) % 2 == 1 ? ",1," : ",0,";
        text += std::to_string(rng() % 3);
        text += lineEnd;
        if (r % 1000 == 999) text += lineEnd;  // an empty line
    }
    return text;
}

std::vector<StepPorts> readAll(ScenarioSource& source) {
    std::vector<StepPorts> rows;
    StepPorts p;
    while (source.next(p)) rows.push_back(p);
    return rows;
}

// The parallel reader row by row, or a chunk's rows at a time as run takes them.
std::vector<StepPorts> readAll(ParallelCsvScenarioReader& source, bool byChunks) {
    if (!byChunks) return readAll(source);
    std::vector<StepPorts> rows;
    // The rows are copied out before the next call, since that call may give the chunk back to the
    // ring. An empty span ends the loop; chunks without rows are skipped inside nextRows.
    for (auto chunk = source.nextRows(); !chunk.empty(); chunk = source.nextRows()) {
        rows.insert(rows.end(), chunk.begin(), chunk.end());
    }
    return rows;
}

// Compares the doubles as bytes, because == would call two equal NaNs different and -0 the same as
// 0. The two integer members are compared by value.
bool sameBits(const std::vector<StepPorts>& a, const std::vector<StepPorts>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(a[i].value.data(), b[i].value.data(), sizeof(double) * a[i].value.size()) !=
                0 ||
            a[i].in7 != b[i].in7 || a[i].in8 != b[i].in8) {
            return false;
        }
    }
    return true;
}

struct TextCase {
    const char* name;
    std::string text;
};

// At about 400 bytes a row, 9000 rows come to over three megabytes, so lines are split across
// chunk borders and carried over. One worker and four are tried, since several can finish chunks
// out of order.
TEST(ParallelCsv, ReadsTheRowsOfTheSerialReaderBitForBit) {
    std::string noFinalEnd = mixedScenario(5000, "\n");
    noFinalEnd.pop_back();
    const TextCase cases[] = {
        {"LF", mixedScenario(9000, "\n")},
        {"CRLF", mixedScenario(5000, "\r\n")},
        {"no final line end", noFinalEnd},
        {"header only", header() + "\n"},
    };
    for (const TextCase& c : cases) {
        for (unsigned workers : {1u, 4u}) {
            for (bool byChunks : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers) +
                             (byChunks ? ", by chunks" : ""));
                // A reader consumes its stream, so there is one for each. They are declared before
                // the readers and so outlive the parallel one's thread.
                std::istringstream a(c.text), b(c.text);
                CsvScenarioReader serial(a, "s.csv");
                ParallelCsvScenarioReader parallel(b, "s.csv", workers);
                const std::vector<StepPorts> expected = readAll(serial);
                EXPECT_TRUE(sameBits(readAll(parallel, byChunks), expected));
            }
        }
    }
}

// The warnings a reader writes while it is read to the end.
template <typename Read>
std::string warningsOf(Read read) {
    char* text = nullptr;
    std::size_t size = 0;
    // The buffer and its size are certain once the stream is closed, so they are read after
    // fclose; the buffer is the caller's to free. If no stream can be opened, the returned text
    // fails the search for the expected warning.
    std::FILE* warnings = ::open_memstream(&text, &size);
    if (warnings == nullptr) return "no memory stream";
    read(warnings);
    std::fclose(warnings);
    std::string written(text, size);
    std::free(text);
    return written;
}

TEST(ParallelCsv, WarnsAboutTheRowsTheSerialReaderWarnsAbout) {
    // Rows asking for over a million faults: in the first chunk and in a
    // later one; fault injection off in the one between does not warn.
    const std::string many = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,0,";
    const std::string text = mixedScenario(100, "\n") + many + "1,1000001\n" +
                             mixedScenario(6000, "\n").substr(header().size() + 1) + many +
                             "0,4294967295\n" + many + "1,4294967295\n";
    const std::string serial = warningsOf([&](std::FILE* to) {
        std::istringstream in(text);
        CsvScenarioReader reader(in, "s.csv");
        reader.setWarnings(to);
        readAll(reader);
    });
    // Pins the serial text itself, so that the comparison below cannot pass with two empty
    // strings.
    EXPECT_NE(std::string::npos, serial.find("s.csv:102: column 23 (in8): 1000001 faults"));
    for (bool byChunks : {false, true}) {
        SCOPED_TRACE(byChunks ? "by chunks" : "row by row");
        EXPECT_EQ(warningsOf([&](std::FILE* to) {
                      std::istringstream in(text);
                      ParallelCsvScenarioReader reader(in, "s.csv", 3);
                      reader.setWarnings(to);
                      readAll(reader, byChunks);
                  }),
                  serial);
    }
}

// The message of the first error, and the rows read before it.
std::pair<std::string, std::size_t> firstError(ScenarioSource& source) {
    std::size_t rows = 0;
    StepPorts p;
    try {
        while (source.next(p)) ++rows;
    } catch (const ToolError& e) {
        return {e.what(), rows};
    }
    return {"", rows};
}

// Counts like firstError, by chunks: the good rows before a bad one are handed out first and the
// error comes with the next call, so the two counts agree.
std::pair<std::string, std::size_t> firstErrorByChunks(ParallelCsvScenarioReader& source) {
    std::size_t rows = 0;
    try {
        for (auto chunk = source.nextRows(); !chunk.empty(); chunk = source.nextRows()) {
            rows += chunk.size();
        }
    } catch (const ToolError& e) {
        return {e.what(), rows};
    }
    return {"", rows};
}

// Compares the message, line number included, and the number of rows read before it. The 6000 good
// rows take up over two megabytes, so the errors after them fall in a later chunk, while rows of
// earlier ones are still to be handed out.
TEST(ParallelCsv, FailsWhereTheSerialReaderFailsWithItsMessage) {
    const std::string good = mixedScenario(6000, "\n");
    const std::string badRow = std::string(20, 'x') + ",1,2\n";
    // The good rows after the first case's bad field show that reading stops there; their repeated
    // header is not reached. The two long lines differ in their line end: the first has one, the
    // last runs to the end of the text.
    const TextCase cases[] = {
        {"bad field in a later chunk", good + "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,x,0,0\n" + good},
        {"too few columns", good + badRow},
        {"too long a line", good + std::string(maxLineLength + 1, '1') + "\n"},
        {"too long a last line", good + std::string(maxLineLength + 2, '1')},
        {"bad counter", good + "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,0,-1,0"},
        {"bad header", "in0_0,in0_1\n1,2\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream a(c.text), b(c.text);
        std::pair<std::string, std::size_t> serial, parallel;
        // The bad header already throws from the constructor, outside firstError, hence the outer
        // try; it counts as 0 rows.
        try {
            CsvScenarioReader s(a, "s.csv");
            serial = firstError(s);
        } catch (const ToolError& e) {
            serial = {e.what(), 0};
        }
        try {
            ParallelCsvScenarioReader p(b, "s.csv", 3);
            parallel = firstError(p);
        } catch (const ToolError& e) {
            parallel = {e.what(), 0};
        }
        std::pair<std::string, std::size_t> byChunks;
        std::istringstream d(c.text);
        try {
            ParallelCsvScenarioReader p(d, "s.csv", 3);
            byChunks = firstErrorByChunks(p);
        } catch (const ToolError& e) {
            byChunks = {e.what(), 0};
        }
        // Without this, a text that no reader rejects would pass as three equal empty messages.
        EXPECT_FALSE(serial.first.empty());
        EXPECT_EQ(parallel, serial);
        EXPECT_EQ(byChunks, serial);
    }
}

// Reads in binary so that bytes are compared as written. A file that cannot be opened gives an
// empty string.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The command end to end, one thread against several: the same output and
// stores bytes on a long mixed scenario with faults on.
TEST(ParallelCsv, RunWritesTheSameBytesOnOneThreadAndOnSeveral) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vesperlanthorn-csv-parallel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary, closed at the end of the statement, so the scenario is
        // complete on disk before the command reads it.
        std::ofstream(dir / "s.csv", std::ios::binary) << mixedScenario(12000, "\n");
    }
    std::string outputs[2], stores[2];
    for (unsigned jobs : {1u, 5u}) {
        RunOptions o;
        o.scenario = (dir / "s.csv").string();
        o.output = (dir / "out.csv").string();
        o.stores = (dir / "stores.csv").string();
        o.seed = 3;
        o.threads = jobs;
        restoreFreshLoad();  // each run from the stores as loaded
        runCommand(o);
        // jobs > 1 picks the slot: 0 for one thread, 1 for five. Both runs write to the same
        // paths, so the files are read before the next run replaces them.
        outputs[jobs > 1] = contents(dir / "out.csv");
        stores[jobs > 1] = contents(dir / "stores.csv");
    }
    std::filesystem::remove_all(dir);
    // Guards against comparing two empty or missing outputs; 12000 rows give far more than a
    // million bytes.
    EXPECT_GT(outputs[0].size(), 1000000u);
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(stores[1], stores[0]);
}

}  // namespace
}  // namespace vesperlanthorn::command

/*
 * Checks the scenario reader through in-memory CSV text and two special paths, covering accepted
 * input, exact bit patterns, warnings and error messages. The tests splice variants out of one
 * good header and one good row, cutting the row at fixed character offsets. Changing the row's
 * text therefore means rechecking each substr call. Error cases go through readError, which reads
 * a text to its end and returns the message thrown on the way.
 */
#include "simulation/scenario.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "formats/error.h"

namespace vesperlanthorn::simulation {

using formats::ToolError;
using formats::exitBadInput;

namespace {

const std::string header =
    "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
    "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8";
// The first twenty fields hold their own column number. The tests rely on the text layout too: the
// first 12 characters are the first six fields with their commas, and the last 12 are
// "1,4294967295", the in7 and in8 fields.
const std::string row = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,2,1,4294967295";

// The message of the ToolError that reading all of `text` throws.
std::string readError(const std::string& text) {
    std::istringstream in(text);
    try {
        CsvScenarioReader reader(in, "s.csv");
        // Without this, each good row would print a warning, because in7 is 1 and in8 is over the
        // limit.
        reader.setWarnings(nullptr);  // the rows ask for 4294967295 faults
        StepPorts ports;
        // The loop body is empty because only the exception matters; errors in the header are
        // thrown earlier, by the constructor.
        while (reader.next(ports)) {
        }
    } catch (const ToolError& e) {
        EXPECT_EQ(exitBadInput, e.exitStatus());
        return e.what();
    }
    // Reached only when nothing was thrown. An empty result contains none of the expected
    // messages, so the caller's check fails.
    return "";
}

TEST(ScenarioReader, ReadsRowsIntoThePortsInColumnOrder) {
    std::istringstream in(header + "\n" + row + "\n");
    CsvScenarioReader reader(in, "s.csv");
    reader.setWarnings(nullptr);
    StepPorts p;
    ASSERT_TRUE(reader.next(p));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(i + 1.0, p.value[static_cast<std::size_t>(i)]);
    // Port 1 follows the three columns of port 0 and so starts with 4; port 5 follows 17 columns
    // and starts with 18.
    EXPECT_EQ(4.0, p.port(1)[0]);
    EXPECT_EQ(18.0, p.port(5)[0]);
    EXPECT_EQ(2.0, p.mode());
    EXPECT_EQ(1u, p.in7);
    EXPECT_EQ(4294967295u, p.in8);
    EXPECT_FALSE(reader.next(p));
}

TEST(ScenarioReader, AcceptsCrlfAMissingFinalNewlineABomAndSkipsEmptyLines) {
    // The input starts with a UTF-8 byte order mark, and two empty lines, one CRLF and one LF,
    // stand between the rows. The last row ends without a newline.
    std::istringstream in("\xEF\xBB\xBF" + header + "\r\n" + row + "\r\n\r\n\n" + row);
    CsvScenarioReader reader(in, "s.csv");
    reader.setWarnings(nullptr);
    StepPorts p;
    int rows = 0;
    while (reader.next(p)) ++rows;
    EXPECT_EQ(2, rows);
    EXPECT_EQ(4294967295u, p.in8);  // the last field, no '\r' left on it
}

TEST(ScenarioReader, KeepsAwkwardValuesBitForBit) {
    // Six fields are replaced, and substr(12) continues the row from its seventh field, so the
    // column count stays 23.
    std::string r = "-0.0,0x1.8p+1,-nan,4.9406564584124654e-324,-inf,nan(0x1)," + row.substr(12);
    std::istringstream in(header + "\n" + r + "\n");
    CsvScenarioReader reader(in, "s.csv");
    reader.setWarnings(nullptr);
    StepPorts p;
    ASSERT_TRUE(reader.next(p));
    // The bits are compared because == would accept 0.0 for -0.0 and would reject a NaN even
    // against itself.
    EXPECT_EQ(0x8000000000000000u, std::bit_cast<std::uint64_t>(p.value[0]));
    // Hexadecimal 1.8 is 1.5, and p+1 doubles it to 3.
    EXPECT_EQ(3.0, p.value[1]);
    EXPECT_EQ(0xFFF8000000000000u, std::bit_cast<std::uint64_t>(p.value[2]));
    // The smallest subnormal double has only its lowest bit set.
    EXPECT_EQ(1u, std::bit_cast<std::uint64_t>(p.value[3]));
    EXPECT_EQ(0xFFF0000000000000u, std::bit_cast<std::uint64_t>(p.value[4]));
    // The payload 1 must survive with the quiet bit clear; a conversion that quieted the NaN would
    // give 0x7FF8000000000001.
    EXPECT_EQ(0x7FF0000000000001u, std::bit_cast<std::uint64_t>(p.value[5]));
}

// A row with more than a million faults is read with a warning naming the
// row and the time it takes; it is not refused.
TEST(ScenarioReader, WarnsBeforeARowWithMoreThanAMillionFaults) {
    // Cuts off the in7 and in8 fields but keeps the comma before them, so each line can append its
    // own pair.
    const std::string prefix = row.substr(0, row.size() - 12);
    std::istringstream in(header + "\n" + prefix + "1,1000000\n" + prefix + "0,4294967295\n" +
                          prefix + "1,4294967295\n" + prefix + "1,1000001\n");
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* warnings = ::open_memstream(&text, &size);
    ASSERT_NE(nullptr, warnings);
    CsvScenarioReader reader(in, "s.csv");
    reader.setWarnings(warnings);
    StepPorts p;
    int rows = 0;
    while (reader.next(p)) ++rows;
    // Closing the stream brings text and size up to date, so it has to come before they are read.
    // The buffer then belongs to the test, which frees it after copying.
    std::fclose(warnings);
    const std::string written(text, size);
    std::free(text);
    EXPECT_EQ(4, rows);
    EXPECT_EQ("vesperlanthorn: warning: s.csv:4: column 23 (in8): 4294967295 faults in one step; the "
              "block injects every one, which takes about 4 minutes\n"
              "vesperlanthorn: warning: s.csv:5: column 23 (in8): 1000001 faults in one step; the "
              "block injects every one, which takes under a second\n",
              written);
    // This many faults take over 90 minutes, so the answer switches to hours and rounds to 2.
    EXPECT_EQ("about 2 hours", expectedFaultTime(100000000000ull));
    // Sixty seconds is still under the 90-second cut-off, so the answer stays in seconds; twice as
    // many faults, on the next line, give minutes.
    EXPECT_EQ("about 60 seconds", expectedFaultTime(1000000000ull));
    EXPECT_EQ("about 2 minutes", expectedFaultTime(2000000000ull));
    EXPECT_EQ("about 6 seconds", expectedFaultTime(100000000ull));
}

// A line at the limit is read as a line (and refused for its columns); a
// CRLF line end does not count.
TEST(ScenarioReader, TakesLinesUpToTheLimit) {
    // With no comma in it, the line counts as one field. Getting the column error instead of the
    // length error shows that all 65536 bytes were accepted.
    const std::string longest(65536, '7');
    for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string()}) {
        EXPECT_NE(std::string::npos,
                  readError(header + "\n" + longest + end).find("s.csv:2: expected 23 columns, found 1"))
            << readError(header + "\n" + longest + end);
    }
}

// Nothing is held beyond the limit: an endless line of zero bytes is
// refused at its first line, and a directory is named as one.
TEST(ScenarioReader, RefusesAnEndlessFileAndADirectory) {
    try {
        // The constructor reads the header line, so the error comes from construction and no call
        // to next is needed.
        CsvScenarioReader reader("/dev/zero");
        ADD_FAILURE() << "read /dev/zero";
    } catch (const ToolError& e) {
        EXPECT_EQ(std::string("/dev/zero:1: the line is longer than 65536 bytes, the most a line "
                              "of these files may hold"),
                  e.what());
    }
    try {
        CsvScenarioReader reader("/");
        ADD_FAILURE() << "read a directory";
    } catch (const ToolError& e) {
        EXPECT_EQ(std::string("/: is a directory, not a scenario file"), e.what());
    }
}

TEST(ScenarioReader, NamesFileLineAndColumnOfEveryFault) {
    const std::string good = header + "\n" + row + "\n";
    // The message needs to be only a part of the full error text, so a case may give its start,
    // its end or a piece from the middle.
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "s.csv: the file is empty"},
        {"", "s.csv: the file is empty (line 1: expected the header line in0_0,...,in6,in7,in8)"},
        {"in0_0,in0_1\n",
         "s.csv:1: wrong header: expected the 23 columns in0_0,...,in6,in7,in8, found 2: column 3 "
         "(in0_2) and after it are missing"},
        {header + ",extra\n", "found 24: column 24 (\"extra\") is one too many"},
        {good + row + ",0\n", "s.csv:3: expected 23 columns, found 24: column 24 (\"0\") is one too many"},
        {good + row + ",0,0\n", "found 25: column 24 (\"0\") and after it are too many"},
        {good + "\n1,2,3\n", "s.csv:4: expected 23 columns, found 3: column 4 (in1_0) and after it are missing"},
        {good + row.substr(0, row.rfind(',')) + "\n", "found 22: column 23 (in8) is missing"},
        {header + "\n1e400" + row.substr(1) + "\n",
         "s.csv:2: column 1 (in0_0): \"1e400\" is outside the double range (finite magnitudes up to "
         "1.7976931348623157e308)"},
        {header + "\n1,-0x1p1024" + row.substr(3) + "\n", "column 2 (in0_1): \"-0x1p1024\" is outside"},
        {header + "\n1,2,-1e-400" + row.substr(5) + "\n",
         "column 3 (in0_2): \"-1e-400\" is too small for a double: it would read as zero"},
        {good + std::string(70000, '1') + "\n" + row + "\n",
         "s.csv:3: the line is longer than 65536 bytes, the most a line of these files may hold"},
        {good + std::string(65537, '1'), "s.csv:3: the line is longer than 65536 bytes"},
        {"in0_0,in0_1\n", "s.csv:1: wrong header: expected the 23 columns"},
        {"in0_0,in0_2\n", "s.csv:1: wrong header: column 2 is \"in0_2\", expected \"in0_1\""},
        {header + ",extra\n", "s.csv:1: wrong header: expected the 23 columns"},
        {good + "\n1,2,3\n", "s.csv:4: expected 23 columns, found 3"},
        {good + row + ",0\n", "s.csv:3: expected 23 columns, found 24"},
        {header + "\n1,2,x" + row.substr(5) + "\n", "s.csv:2: column 3 (in0_2): expected a double"},
        {header + "\n1,2, 3" + row.substr(5) + "\n", "found \" 3\""},
        {header + "\n" + row.substr(0, row.size() - 12) + "-1,0\n",
         "s.csv:2: column 22 (in7): expected an unsigned 32-bit integer (0 to 4294967295); \"-1\" "
         "must not be negative"},
        {header + "\n" + row.substr(0, row.size() - 12) + "1,0.5\n",
         "column 23 (in8): expected an unsigned 32-bit integer (0 to 4294967295); \"0.5\" must be "
         "a whole number"},
        {header + "\n" + row.substr(0, row.size() - 12) + "1,4294967296\n",
         "column 23 (in8): expected an unsigned 32-bit integer (0 to 4294967295); \"4294967296\" "
         "is above 4294967295"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(std::string::npos, readError(c.text).find(c.message))
            << "input: " << c.text << "\nmessage: " << readError(c.text);
    }
}

}  // namespace
}  // namespace vesperlanthorn::simulation

/*
 * Feeds CSV text from string streams to CsvScenarioReader and checks the ports it fills, the line
 * forms it accepts and the messages it throws. The tests build their inputs from one valid header
 * and row, cutting the row at fixed character positions to swap single fields. A change to the
 * text of row therefore means recounting those positions.
 */
#include "harness/scenario.h"

#include <bit>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "harness/error.h"

namespace vesperlanthorn::tool {
namespace {

const std::string header =
    "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
    "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8";
// The first twenty fields equal their column numbers, so a value that lands in the wrong place
// shows where it came from. The last field is the largest 32-bit unsigned value.
const std::string row = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,2,1,4294967295";

// The message of the ToolError that reading all of `text` throws.
std::string readError(const std::string& text) {
    std::istringstream in(text);
    try {
        CsvScenarioReader reader(in, "s.csv");
        StepPorts ports;
        while (reader.next(ports)) {
        }
    } catch (const ToolError& e) {
        EXPECT_EQ(exitBadInput, e.exitStatus());
        return e.what();
    }
    // Reached when nothing was thrown; no expected message is found in an empty string, so such a
    // case fails.
    return "";
}

TEST(ScenarioReader, ReadsRowsIntoThePortsInColumnOrder) {
    std::istringstream in(header + "\n" + row + "\n");
    CsvScenarioReader reader(in, "s.csv");
    StepPorts p;
    ASSERT_TRUE(reader.next(p));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(i + 1.0, p.value[static_cast<std::size_t>(i)]);
    // in1_0 is the fourth column and in5_0 the eighteenth, hence 4 and 18.
    EXPECT_EQ(4.0, p.port(1)[0]);
    EXPECT_EQ(18.0, p.port(5)[0]);
    EXPECT_EQ(2.0, p.mode());
    EXPECT_EQ(1u, p.in7);
    EXPECT_EQ(4294967295u, p.in8);
    EXPECT_FALSE(reader.next(p));
}

TEST(ScenarioReader, AcceptsCrlfAMissingFinalNewlineABomAndSkipsEmptyLines) {
    // Between the two rows stand an empty line ending in CRLF and one ending in LF; the second row
    // ends with the text itself.
    std::istringstream in("\xEF\xBB\xBF" + header + "\r\n" + row + "\r\n\r\n\n" + row);
    CsvScenarioReader reader(in, "s.csv");
    StepPorts p;
    int rows = 0;
    while (reader.next(p)) ++rows;
    EXPECT_EQ(2, rows);
    EXPECT_EQ(4294967295u, p.in8);  // the last field, no '\r' left on it
}

TEST(ScenarioReader, KeepsAwkwardValuesBitForBit) {
    // substr(12) drops "1,2,3,4,5,6,", so six new fields take the place of the first six.
    std::string r = "-0.0,0x1.8p+1,-nan,4.9406564584124654e-324,-inf,nan(0x1)," + row.substr(12);
    std::istringstream in(header + "\n" + r + "\n");
    CsvScenarioReader reader(in, "s.csv");
    StepPorts p;
    ASSERT_TRUE(reader.next(p));
    // Compared as bits because == cannot tell -0.0 from 0.0 and is false for a NaN even against
    // itself.
    EXPECT_EQ(0x8000000000000000u, std::bit_cast<std::uint64_t>(p.value[0]));
    EXPECT_EQ(3.0, p.value[1]);
    EXPECT_EQ(0xFFF8000000000000u, std::bit_cast<std::uint64_t>(p.value[2]));
    // The smallest subnormal double has only its lowest bit set.
    EXPECT_EQ(1u, std::bit_cast<std::uint64_t>(p.value[3]));
    EXPECT_EQ(0xFFF0000000000000u, std::bit_cast<std::uint64_t>(p.value[4]));
    EXPECT_EQ(0x7FF0000000000001u, std::bit_cast<std::uint64_t>(p.value[5]));
}

TEST(ScenarioReader, NamesFileLineAndColumnOfEveryFault) {
    const std::string good = header + "\n" + row + "\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "s.csv: the file is empty"},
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
}  // namespace vesperlanthorn::tool

/*
 * Checks fault scripts from CSV text to their effect in memory. Text is parsed into writes grouped
 * by step, which are then inspected as data, written back as rows, or applied to the stores
 * directly or through a Stepper. The stores and the first-call flag are globals shared by the
 * tests, so a test that applies writes calls freshStores first and sets its own starting values
 * after that call. The last three tests parse against a law's own element names instead of the
 * block's. Refusals are compared as text, so rewording a parser message means changing the tables
 * here.
 */
#include "simulation/fault_script.h"

#include <bit>
#include <climits>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/snapshot.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"
#include "formats/error.h"
#include "simulation/stepper.h"

namespace vesperlanthorn::simulation {

using formats::ToolError;

namespace {

// The name passed here is what messages start with, which is why the expected texts begin with
// "f.csv".
FaultScript parse(const std::string& text) {
    std::istringstream in(text);
    return FaultScript::parse(in, "f.csv");
}

// Returns an empty string when the text is accepted. A search for a non-empty message then finds
// nothing, so a wrongly accepted input fails its case. An exception of another type is not caught
// and fails the test.
std::string parseError(const std::string& text) {
    try {
        parse(text);
    } catch (const ToolError& e) {
        return e.what();
    }
    return "";
}

TEST(FaultScript, GroupsWritesByStepInFileOrder) {
    const FaultScript s = parse(
        "step,element,copy,value\r\n"
        "5,in0Elem0,1,1.5\n"
        "2,mode1Integrator2,3,-0.0\n"
        "\n"
        "5,in0Elem0,2,0x1p-2\n"
        "5,out2Elem1,1,nan\n");
    // The size counts writes, not steps or lines: four rows spread over two steps.
    ASSERT_EQ(4u, s.size());
    EXPECT_TRUE(s.writesAt(0).empty());
    ASSERT_EQ(1u, s.writesAt(2).size());
    EXPECT_EQ("mode1Integrator2", s.writesAt(2)[0].element->name);
    // Copies are numbered from 1 in the text and from 0 in the write, so 3 becomes 2.
    EXPECT_EQ(2, s.writesAt(2)[0].copy);
    // A plain equality would also accept +0.0, because the two zeros compare equal.
    EXPECT_SAME_BITS(-0.0, s.writesAt(2)[0].value);
    const auto five = s.writesAt(5);
    ASSERT_EQ(3u, five.size());
    EXPECT_EQ(2u, five[0].line);
    EXPECT_EQ(5u, five[1].line);
    EXPECT_EQ(0.25, five[1].value);
    EXPECT_EQ(6u, five[2].line);
    // The argument is a number of steps, not the last step: 6 steps run from 0 to 5 and so include
    // step 5, while 5 steps end at 4.
    EXPECT_NO_THROW(s.checkSteps(6));
    try {
        s.checkSteps(5);
        ADD_FAILURE() << "step 5 accepted in a 5-step scenario";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string::npos,
                  std::string(e.what()).find("f.csv:2: step 5 is beyond the scenario"))
            << e.what();
        EXPECT_EQ(std::string("f.csv:2: step 5 is beyond the scenario, which has 5 steps (0 to 4): "
                              "column 1 (step)"),
                  e.what());
    }
    try {
        // With no steps there is no valid range to quote, so the message takes another form than
        // "0 to 4".
        s.checkSteps(0);
        ADD_FAILURE() << "steps accepted in an empty scenario";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("which has no steps: column 1"))
            << e.what();
    }
    try {
        // The message starts with the path itself and has no line number, since the refusal
        // concerns the whole path and not a row.
        FaultScript::load("/");
        ADD_FAILURE() << "a directory accepted";
    } catch (const ToolError& e) {
        EXPECT_EQ(std::string("/: is a directory, not a fault script"), e.what());
    }
}

TEST(FaultScript, NamesTheLineOfEveryFault) {
    const std::string h = "step,element,copy,value\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "f.csv: the file is empty"},
        {"", "f.csv: the file is empty (line 1: expected the header line \"step,element,copy,value\")"},
        {"step,element,value\n",
         "f.csv:1: wrong header \"step,element,value\", expected \"step,element,copy,value\": column "
         "3 is \"value\", expected \"copy\""},
        {"step,element,copy\n", "f.csv:1: wrong header \"step,element,copy\", expected "
                                "\"step,element,copy,value\": column 4 (value) is missing"},
        {"step,element,copy,value,x\n", "column 5 (\"x\") is one too many"},
        {h + "1,in0Elem0,1\n",
         "f.csv:2: expected 4 columns (step,element,copy,value), found 3: column 4 (value) is missing"},
        {h + "1\n", "found 1: column 2 (element) and after it are missing"},
        {h + "1,in0Elem0,1,2,3\n", "found 5: column 5 (\"3\") is one too many"},
        {h + "1,in0Elem0,1,1e999\n",
         "f.csv:2: column 4 (value): \"1e999\" is outside the double range"},
        {h + std::string(65537, 'x') + "\n", "f.csv:2: the line is longer than 65536 bytes"},
        {"step,element,value\n", "f.csv:1: wrong header"},
        {h + "1,in0Elem0,1\n", "f.csv:2: expected 4 columns"},
        {h + "1,in0Elem0,1,2\n-1,in0Elem0,1,2\n", "f.csv:3: column 1 (step)"},
        {h + "1,in9Elem0,1,2\n", "f.csv:2: column 2 (element): unknown element \"in9Elem0\""},
        {h + "1,in0Elem0,0,2\n", "f.csv:2: column 3 (copy): expected 1, 2 or 3, found \"0\""},
        {h + "1,in0Elem0,4,2\n", "found \"4\""},
        {h + "1,in0Elem0,1,2x\n", "f.csv:2: column 4 (value): expected a double"},
        {h + "1,in0Elem0,1,flip:64\n", "f.csv:2: column 4 (value): flip:BIT needs a bit number 0 to 63"},
        {h + "1,in0Elem0,1,flip:-1\n", "found \"flip:-1\""},
        {h + "1,in0Elem0,1,flip:\n", "found \"flip:\""},
        {h + "1,in0Elem0,1,flip:1.5\n", "found \"flip:1.5\""},
        // The block keeps one firstCallFlag, an int32.
        {h + "1,firstCallFlag,2,0\n",
         "f.csv:2: column 3 (copy): firstCallFlag is one value, not three: expected 1, found \"2\""},
        {h + "1,firstCallFlag,1,flip:32\n",
         "f.csv:2: column 4 (value): firstCallFlag is an int32: flip:BIT needs a bit number 0 to 31, found \"flip:32\""},
        {h + "1,firstCallFlag,1,flip:64\n", "flip:BIT needs a bit number 0 to 63"},
        {h + "1,firstCallFlag,1,0.5\n",
         "f.csv:2: column 4 (value): firstCallFlag is an int32: expected a whole number from -2147483648 to 2147483647, found \"0.5\""},
        {h + "1,firstCallFlag,1,2147483648\n", "found \"2147483648\""},
        {h + "1,firstCallFlag,1,nan\n", "found \"nan\""},
        {h + "1,firstcallflag,1,0\n", "unknown element \"firstcallflag\""},
    };
    for (const Case& c : cases) {
        // The expected text may be any part of the message, so a case can pin only the piece it is
        // about.
        EXPECT_NE(std::string::npos, parseError(c.text).find(c.message))
            << "input: " << c.text << "\nmessage: " << parseError(c.text);
    }
}

// The writes land after the random faults and before the law: a write into
// copies 1 and 2 of a mode-0 input outvotes copy 3, one into copy 1 alone
// does not.
TEST(FaultScript, WritesLandAtTheFaultPointOfTheStep) {
    // The inputs 3 and 4 belong to a 3-4-5 triangle, which gives the divisor 5 in the expected
    // -1024 * 3 / 5.
    StepPorts ports;
    ports.port(0)[0] = 3.0;
    ports.port(0)[2] = 4.0;
    const FaultScript pair = parse("step,element,copy,value\n0,in0Elem0,1,6\n0,in0Elem0,2,6\n");
    const FaultScript single = parse("step,element,copy,value\n0,in0Elem0,1,6\n");
    Stepper stepper(StepPath::direct);
    StepOutputs twin{}, withPair{}, withSingle{};
    // Each of the three runs starts from fresh stores, so their outputs can differ only through
    // the script's writes and not through state left by the run before.
    testing::freshStores();
    stepper.step(ports, {}, twin);
    testing::freshStores();
    stepper.step(ports, pair.writesAt(0), withPair);
    // Has to be read before the next freshStores, which would discard what the step left. Index 1
    // is copy 2 of the script.
    EXPECT_EQ(6.0, inputStore[in0Elem0].copy[1]);
    testing::freshStores();
    stepper.step(ports, single.writesAt(0), withSingle);
    EXPECT_SAME_BITS(3.0, twin[3]);      // out1 passes the field through
    // The copies are 6, 6 and 3, so the majority is 6. With the single write they are 6, 3 and 3,
    // and the vote returns the original 3.
    EXPECT_SAME_BITS(6.0, withPair[3]);   // two wrong copies win the vote
    EXPECT_SAME_BITS(-614.4, twin[0]);   // -1024 * 3 / 5
    EXPECT_NE(twin[0], withPair[0]);
    // One outvoted copy must leave no trace at all, so every output is compared by its bits.
    for (std::size_t k = 0; k < twin.size(); ++k) EXPECT_SAME_BITS(twin[k], withSingle[k]);
}

// A flip row flips one bit of one copy, whatever the copy holds: the sign
// of a zero, the lowest fraction bit, the top exponent bit of a NaN; the
// rows read back from what faultScriptRow writes.
TEST(FaultScript, FlipRowsFlipOneBitOfOneCopy) {
    // A quiet NaN with a nonzero payload, so that a flip that lost or normalised the payload would
    // show in the result.
    const double payload = std::bit_cast<double>(0x7FF8000000000123ull);
    struct Case {
        int bit;
        double before;
        double after;
    };
    // Bit 63 is tried in both directions, since a flip toggles and does not set. Clearing bit 52
    // of 1.0 lowers its exponent field from 0x3FF to 0x3FE, giving 0.5. Clearing bit 62 of the NaN
    // turns the leading 0x7FF8 into 0x3FF8, a finite number a little above 1.5 that keeps the low
    // bits 0x123.
    const Case cases[] = {
        {63, 0.0, -0.0},
        {63, -0.0, 0.0},
        {0, 1.0, std::bit_cast<double>(0x3FF0000000000001ull)},
        {52, 1.0, 0.5},
        {62, payload, std::bit_cast<double>(0x3FF8000000000123ull)},
    };
    for (const Case& c : cases) {
        const std::string row = "3,mode1Integrator2,2,flip:" + std::to_string(c.bit);
        const FaultScript s = parse("step,element,copy,value\n" + row + "\n");
        ASSERT_EQ(1u, s.writesAt(3).size());
        const ScriptWrite& w = s.writesAt(3)[0];
        EXPECT_EQ(WriteKind::flip, w.kind);
        EXPECT_EQ(row, faultScriptRow(w));
        testing::freshStores();
        // All three copies start alike, so a flip that reached a neighbouring copy would show.
        // This must follow freshStores, which would otherwise undo it.
        stateStore[mode1Integrator2] = Triple{{c.before, c.before, c.before}};
        // Applied without a Stepper, so no law runs and the state holds exactly what the write
        // left.
        applyWrites(s.writesAt(3));
        EXPECT_IDENTICAL_BITS(c.before, stateStore[mode1Integrator2].copy[0]);
        EXPECT_IDENTICAL_BITS(c.after, stateStore[mode1Integrator2].copy[1]);
        EXPECT_IDENTICAL_BITS(c.before, stateStore[mode1Integrator2].copy[2]);
    }
    const FaultScript v = parse("step,element,copy,value\n0,param12,3,-0x1p-1074\n");
    // The hexadecimal spelling is not kept: the value is written in a short decimal form that
    // reads back to the same double, here the negative subnormal closest to zero.
    EXPECT_EQ("0,param12,3,-5e-324", faultScriptRow(v.writesAt(0)[0]));
}

// firstCallFlag rows write the block's one flag: a flip of one of its 32
// bits or a whole value, written back as read; no double changes.
TEST(FaultScript, FirstCallFlagRowsWriteTheOneFlag) {
    struct Case {
        const char* value;
        std::int32_t before;
        std::int32_t after;
        const char* row;  // as written back
    };
    // Flipping bit 31 of 1 gives the pattern 0x80000001, which is INT32_MIN + 1. The row is kept
    // apart from the value because the two can differ: "-0" is accepted, but an int32 has no
    // negative zero, so it is written back as 0.
    const Case cases[] = {
        {"flip:0", 1, 0, "4,firstCallFlag,1,flip:0"},
        {"flip:0", 0, 1, "4,firstCallFlag,1,flip:0"},
        {"flip:31", 1, INT32_MIN + 1, "4,firstCallFlag,1,flip:31"},
        {"0", 1, 0, "4,firstCallFlag,1,0"},
        {"-0", 1, 0, "4,firstCallFlag,1,0"},
        {"-2147483648", 1, INT32_MIN, "4,firstCallFlag,1,-2147483648"},
        {"7", 0, 7, "4,firstCallFlag,1,7"},
    };
    for (const Case& c : cases) {
        const FaultScript s = parse("step,element,copy,value\n4,firstCallFlag,1," + std::string(c.value) + "\n");
        ASSERT_EQ(1u, s.writesAt(4).size()) << c.value;
        const ScriptWrite& w = s.writesAt(4)[0];
        EXPECT_TRUE(w.firstCallFlag);
        // A flag write has no element to point to, so code that handles writes must test
        // firstCallFlag before it follows element.
        EXPECT_EQ(nullptr, w.element);
        EXPECT_EQ(c.row, faultScriptRow(w));
        testing::freshStores();
        firstCallFlag = c.before;
        // Taken after the flag is set and before the write, so the two snapshots enclose only
        // applyWrites.
        const auto stores = takeSnapshot();
        applyWrites(s.writesAt(4));
        EXPECT_EQ(c.after, firstCallFlag) << c.value;
        const auto after = takeSnapshot();
        // The stores' bytes: negative zeros and NaN payloads count.
        const auto same = [](const auto& a, const auto& b) {
            return std::memcmp(&a, &b, sizeof a) == 0;  // NOLINT(bugprone-suspicious-memory-comparison,cert-exp42-c,cert-flp37-c)
        };
        // Only the five stores are compared; the flag is meant to change and is checked on its own
        // above.
        EXPECT_TRUE(same(stores.input, after.input) && same(stores.output, after.output) &&
                    same(stores.state, after.state) && same(stores.parameter, after.parameter) &&
                    same(stores.signal, after.signal))
            << c.value;
    }
    // The last case leaves the flag at 7, and the reset keeps that from reaching later tests in
    // the same process.
    testing::freshStores();
}

}  // namespace
}  // namespace vesperlanthorn::simulation

namespace vesperlanthorn::simulation {
namespace {

// A law's rows: name or name[k], copies within the law's, refusals with
// the file, the line and a hint.
const LawElements lawNames{"bdot", {{"field_T", 3, 3}, {"primed", 1, 3}, {"plain", 2, 1}}};

FaultScript parseForLaw(const std::string& rows) {
    std::istringstream in("step,element,copy,value\n" + rows);
    return FaultScript::parse(in, "f.csv", &lawNames);
}

TEST(LawFaultScript, RowsNameTheLawsElementsAndValues) {
    const FaultScript s = parseForLaw("4,field_T[2],3,-0.0\n4,primed,1,flip:63\n1,plain[1],1,0x1p-3\n");
    ASSERT_EQ(3u, s.size());
    EXPECT_FALSE(s.writesBlock());
    const ScriptWrite& first = s.writesAt(1)[0];
    // The element is stored as its position in lawNames, so plain is 2. Reordering that list
    // changes what the stored numbers mean.
    EXPECT_EQ(2, first.lawElement);
    EXPECT_EQ(1u, first.lawValue);
    EXPECT_EQ(0, first.copy);
    EXPECT_SAME_BITS(0.125, first.value);
    const auto four = s.writesAt(4);
    ASSERT_EQ(2u, four.size());
    EXPECT_EQ(0, four[0].lawElement);
    EXPECT_EQ(2u, four[0].lawValue);
    EXPECT_EQ(2, four[0].copy);
    // A law's write is identified by lawElement and lawValue, and the pointer used for the block's
    // elements stays null.
    EXPECT_EQ(nullptr, four[0].element);
    EXPECT_SAME_BITS(-0.0, four[0].value);
    EXPECT_EQ(1, four[1].lawElement);
    EXPECT_EQ(WriteKind::flip, four[1].kind);
    EXPECT_EQ(63, four[1].bit);
    EXPECT_EQ(3u, four[1].line);
    // The block's script names none of these.
    EXPECT_TRUE(parse("step,element,copy,value\n1,in0Elem0,1,1\n").writesBlock());
}

// A law's rows written back read back as they were: a value of several
// named by its index, one of one value by its name alone, the value's bits.
TEST(LawFaultScript, RowsWrittenBackReadBackTheSame) {
    // Rows must be in the exact form the writer produces to survive the comparison: -0 instead of
    // -0.0, 0.125 instead of 0x1p-3. The NaN row shows that both sign and payload are kept. An
    // index of 0 is still written when the element has several values.
    const std::string rows[] = {"4,field_T[2],3,-0", "4,primed,1,flip:63", "1,plain[1],1,0.125",
                                "7,field_T[0],2,-nan(0x123)", "9,plain[0],1,5e-324"};
    for (const std::string& row : rows) {
        const FaultScript s = parseForLaw(row + "\n");
        ASSERT_EQ(1u, s.size());
        // The conversion stops at the first comma, so the whole row can be passed to get its
        // leading step number.
        const std::uint64_t step = std::stoull(row);
        EXPECT_EQ(row, faultScriptRow(s.writesAt(step)[0], &lawNames));
    }
    // Without the law's names a law's row cannot be written.
    EXPECT_THROW(faultScriptRow(parseForLaw("4,primed,1,1\n").writesAt(4)[0]), std::logic_error);
}

TEST(LawFaultScript, BadNamesValuesCopiesAndBitsAreRefusedWithFileLineAndHint) {
    // The near miss feild_T gets a suggestion, while mode1Integrator0, a name of the block,
    // resembles nothing here and gets only the list. The copy range follows the element: 1 to 3
    // for primed, but only 1 for plain. In the unclosed bracket case the row is split at commas
    // first, which leaves "field_T[1" as the element.
    const struct {
        std::string row;
        std::string message;
    } cases[] = {
        {"1,feild_T[0],1,1", "f.csv:2: column 2 (element): the law bdot has no element \"feild_T\"; "
                             "did you mean \"field_T\"? (its elements: field_T, primed, plain)"},
        {"1,mode1Integrator0,1,1", "f.csv:2: column 2 (element): the law bdot has no element "
                                   "\"mode1Integrator0\" (its elements: field_T, primed, plain)"},
        {"1,field_T,1,1", "f.csv:2: column 2 (element): field_T holds 3 values: name one, field_T[0] to field_T[2]"},
        {"1,field_T[3],1,1", "f.csv:2: column 2 (element): \"field_T[3]\" is beyond field_T, which holds 3 "
                             "values, field_T[0] to field_T[2]"},
        {"1,primed[1],1,1", "f.csv:2: column 2 (element): \"primed[1]\" is beyond primed, which holds one "
                            "value: name it primed"},
        {"1,field_T[x],1,1", "f.csv:2: column 2 (element): expected a value number k (0, 1, ...) in name[k], "
                             "found \"field_T[x]\""},
        {"1,field_T[1,1,1", "f.csv:2: column 2 (element): expected name or name[k], found \"field_T[1\""},
        {"1,primed,4,1", "f.csv:2: column 3 (copy): expected 1 to 3, found \"4\""},
        {"1,primed,0,1", "f.csv:2: column 3 (copy): expected 1 to 3, found \"0\""},
        {"1,plain[0],2,1", "f.csv:2: column 3 (copy): the law keeps one copy: expected 1, found \"2\""},
        {"1,primed,1,flip:64", "f.csv:2: column 4 (value): flip:BIT needs a bit number 0 to 63"},
        {"1,primed,1,one", "f.csv:2: column 4 (value): "},
        {"x,primed,1,1", "f.csv:2: column 1 (step): expected a step number"},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            parseForLaw(c.row + "\n");
        } catch (const ToolError& e) {
            error = e.what();
        }
        // Compares the start of the message, so file, line and column must come first while the
        // end may vary. If nothing was thrown, error is empty and the comparison fails.
        EXPECT_EQ(c.message, error.substr(0, c.message.size())) << c.row << "\n" << error;
    }
}

}  // namespace
}  // namespace vesperlanthorn::simulation

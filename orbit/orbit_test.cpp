// Two-line element sets read and refused, and TEME to the inertial frame.
// SGP4's figures are checked against the published set in
// verification_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/sgp4.h"
#include "orbit/teme.h"
#include "orbit/tle.h"
#include "test_support/bits.h"

namespace vesperlanthorn::orbit {
namespace {

// Both lines have the full 69 columns and carry the right checksums, 3 and 7, because the tests
// below edit copies of them by column and expect no fault besides the one put in.
const std::string line1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string line2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";

// The line with its checksum made right again after an edit.
std::string resummed(std::string line) {
    // Index 68 is column 69. tleChecksum reads the first 68 columns, so the stale digit does not
    // enter the sum. The line must already be 69 columns long for the write to land inside it.
    line[68] = static_cast<char>('0' + tleChecksum(line));
    return line;
}

TEST(Tle, ChecksumCountsDigitsAndMinusSigns) {
    EXPECT_EQ(tleChecksum(line1), 3);
    EXPECT_EQ(tleChecksum(line2), 7);
    // '-' counts 1, '+', letters, '.' and blanks 0; column 69 itself not at all.
    EXPECT_EQ(tleChecksum(std::string(68, ' ') + "9"), 0);
    // Worked through: 1 for the first digit, 1 for the minus sign and 2 for the last digit give 4.
    // The 7 characters and 61 blanks fill 68 columns, so the 5 falls on column 69 and is left out.
    EXPECT_EQ(tleChecksum("1-+A. 2" + std::string(61, ' ') + "5"), 4);
    // 68 minus signs sum to 68, and 68 mod 10 is 8.
    EXPECT_EQ(tleChecksum(std::string(68, '-')), 8);
}

TEST(Tle, FieldsOfALine) {
    const TwoLineElements e = parseTle(line1, line2, "tle.txt", 1);
    EXPECT_EQ(e.satnum, 5);
    EXPECT_EQ(e.classification, 'U');
    EXPECT_EQ(e.designator, "58002B");
    EXPECT_EQ(e.epochYear, 2000);
    EXPECT_SAME_BITS(179.78495062, e.epochDay);
    EXPECT_SAME_BITS(2451543.5, e.epochJd);  // 2000-01-01 0h is JD 2451544.5
    EXPECT_SAME_BITS(0.00000023, e.ndot);
    EXPECT_SAME_BITS(0.0, e.nddot);
    // The field reads 28098-4: an implied decimal point before the digits, then a power of ten.
    // The comparison is of bits, so the expected value is written as a product; the literal
    // 0.28098e-4 could round differently.
    EXPECT_SAME_BITS(0.28098 * 1e-4, e.bstar);
    EXPECT_EQ(e.elementNumber, 475);
    EXPECT_SAME_BITS(34.2682, e.inclination);
    EXPECT_SAME_BITS(348.7242, e.raan);
    EXPECT_SAME_BITS(0.1859667, e.eccentricity);
    EXPECT_SAME_BITS(331.7664, e.argPerigee);
    EXPECT_SAME_BITS(19.3264, e.meanAnomaly);
    EXPECT_SAME_BITS(10.82419157, e.meanMotion);
    // Mean motion and revolution number touch in the line: 10.82419157413667 splits into
    // 10.82419157 (columns 53-63), 41366 (columns 64-68) and the checksum 7.
    EXPECT_EQ(e.revolution, 41366);
}

TEST(Tle, SignedExponentsAndBlankFields) {
    // negative BSTAR and second derivative, no designator, no ephemeris type
    const TwoLineElements e = parseTle(
        resummed("1 11801U          80230.29629788 -.01431103 -12345-3 -14311-1      13"),
        resummed("2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13"), "tle.txt", 1);
    EXPECT_EQ(e.designator, "");
    EXPECT_EQ(e.epochYear, 1980);
    EXPECT_SAME_BITS(-0.01431103, e.ndot);
    EXPECT_SAME_BITS(-(0.12345 * 1e-3), e.nddot);
    EXPECT_SAME_BITS(-(0.14311 * 1e-1), e.bstar);
    // Both lines end in 13, which is a 1 in column 68 and the checksum in column 69, so this
    // number and the revolution below are 1 and not 13.
    EXPECT_EQ(e.elementNumber, 1);
    EXPECT_EQ(e.revolution, 1);
}

TEST(Tle, TwoDigitYears) {
    const struct {
        const char* yy;
        int year;
    } cases[] = {{"57", 1957}, {"99", 1999}, {"00", 2000}, {"56", 2056}, {"24", 2024}};
    for (const auto& c : cases) {
        std::string l1 = line1;
        // Index 18 is column 19, where the two year digits stand. Day 179 exists in every year, so
        // the edit stays valid; 57 and 56 are the two sides of the century switch.
        l1.replace(18, 2, c.yy);
        EXPECT_EQ(parseTle(resummed(l1), line2, "tle.txt", 1).epochYear, c.year) << c.yy;
    }
}

// Each fault, and the message that names its line and column.
TEST(Tle, RefusalsNameTheLineAndColumn) {
    struct Fault {
        const char* what;
        std::string l1, l2;
        const char* message;
    };
    std::string wrongSum1 = line1;
    wrongSum1[68] = '4';
    std::string wrongSum2 = line2;
    wrongSum2[68] = '0';
    // Takes a column counted from 1, as the messages do, and overwrites as many characters as the
    // text has, so nothing after it shifts. The sum is made right again so that a checksum refusal
    // cannot stand in for the fault under test.
    const auto edit = [](std::string line, std::size_t column, const std::string& text) {
        line.replace(column - 1, text.size(), text);
        return resummed(line);
    };
    const Fault faults[] = {
        {"checksum of line 1", wrongSum1, line2, "tle.txt:7: column 69: checksum 4 does not match the line's sum 3"},
        {"checksum of line 2", line1, wrongSum2, "tle.txt:8: column 69: checksum 0 does not match the line's sum 7"},
        {"short line", line1.substr(0, 68), line2, "tle.txt:7: column 69: line 1 has 68 columns, expected 69"},
        {"long line", line1, line2 + " ", "tle.txt:8: column 70: line 2 has 70 columns, expected 69"},
        {"lines swapped", line2, line1, "tle.txt:7: column 1: expected '1'"},
        {"field shifted", edit(line1, 9, "B"), line2, "tle.txt:7: column 9: expected a blank, found 'B'"},
        {"other satellite", line1, edit(line2, 3, "00006"), "tle.txt:8: columns 3-7 (satellite number): \"00006\" differs"},
        {"letter in eccentricity", line1, edit(line2, 27, "18596O7"), "tle.txt:8: columns 27-33 (eccentricity)"},
        {"bstar without exponent", edit(line1, 54, "280980 "), line2, "tle.txt:7: columns 54-61 (BSTAR drag term)"},
        {"epoch day 0", edit(line1, 21, "000.78495062"), line2, "tle.txt:7: columns 21-32 (epoch day)"},
        {"epoch day 367 of 2000", edit(line1, 21, "367.00000000"), line2, "is not a day of 2000"},
        {"mean motion 0", line1, edit(line2, 53, " 0.00000000"), "tle.txt:8: columns 53-63 (mean motion)"},
        {"inclination 190", line1, edit(line2, 9, "190.0000"), "tle.txt:8: columns 9-16 (inclination)"},
        {"comma in inclination", line1, edit(line2, 9, " 34,2682"), "\" 34,2682\" is not a decimal number"},
    };
    for (const Fault& f : faults) {
        try {
            parseTle(f.l1, f.l2, "tle.txt", 7);
            // Reached when the edited lines were accepted; without it a missing refusal would pass
            // unnoticed.
            ADD_FAILURE() << f.what << ": taken";
        } catch (const TleError& e) {
            // A substring search, since some of the expected texts are just a part of the message.
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << f.what << ": " << e.what();
        }
    }
}

TEST(Tle, TextWithTitlesCommentsAndCrLf) {
    // Three sets in one text: a comment and a title with CRLF ends, then a title whose leading "0
    // " is not part of the name, then a set with no title and no line end after its last line. A
    // title must not carry over to the third set.
    const std::string text = "# a comment\r\nSAT ONE\r\n" + line1 + "\r\n" + line2 + "\r\n\r\n0 SAT TWO\n" + line1 +
                             "\n" + line2 + "\n" + line1 + "\n" + line2;
    const std::vector<TwoLineElements> sets = parseTleText(text, "f.tle");
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].name, "SAT ONE");
    EXPECT_EQ(sets[1].name, "SAT TWO");
    EXPECT_EQ(sets[2].name, "");
    EXPECT_EQ(sets[2].satnum, 5);
}

TEST(Tle, TextRefusalsCountLinesOfTheFile) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"NAME\n" + line1 + "\n" + line1 + "\n", "f.tle:3: column 1: expected line 2 of the element set begun on line 2"},
        {"\n" + line2 + "\n", "f.tle:2: column 1: line 2 of an element set without its line 1"},
        {"NAME\n" + line1 + "\n", "f.tle:2: line 1 of an element set without its line 2"},
        {"NAME\nOTHER\n", "f.tle:2: column 1: a second title line (the first on line 1)"},
        {"A TITLE THAT IS FAR TOO LONG\n", "f.tle:1: column 25: a title line longer than 24 columns"},
        {"NAME\n", "f.tle:1: title line without an element set"},
        {"X\n" + line1 + "\n" + line2.substr(0, 68) + "8\n", "f.tle:3: column 69: checksum 8"},
    };
    for (const auto& c : cases) {
        try {
            parseTleText(c.text, "f.tle");
            ADD_FAILURE() << c.message << ": taken";
        } catch (const TleError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Sgp4, RecordAtEpochAndBranch) {
    const Sgp4Satellite s = sgp4Init(parseTle(line1, line2, "tle.txt", 1));
    EXPECT_EQ(s.initError, Sgp4Error::none);
    EXPECT_FALSE(s.deepSpace);  // a period of 133 minutes
    EXPECT_SAME_BITS(2451543.5 + 179.78495062, s.epochJd);
    // A failed propagation (this one's drag has taken its orbit away by a
    // day after the epoch) leaves the state as it was.
    const Sgp4Satellite decaying = sgp4Init(
        parseTle("1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894",
                 "2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490", "tle.txt", 1));
    Sgp4State state;
    // Marker values, so that a write to the state by the failing call would show.
    state.position = {1.0, 2.0, 3.0};
    EXPECT_EQ(sgp4Propagate(decaying, 1560.0, state), Sgp4Error::meanEccentricity);
    EXPECT_SAME_BITS(2.0, state.position[1]);
    // The same record still works at 1440 minutes after failing at 1560: the failure belongs to
    // the time asked for and leaves nothing behind in the record.
    EXPECT_EQ(sgp4Propagate(decaying, 1440.0, state), Sgp4Error::none);
}

TEST(Teme, TheSameAxesInMetres) {
    Sgp4State teme;
    // The negative zero checks the sign bit: a plain product with 1000 keeps -0.0, while adding
    // 0.0 on the way would turn it into +0.0.
    teme.position = {7022.46529266, -1400.08296755, -0.0};
    teme.velocity = {1.893841015, 6.405893759, 4.534807250};
    const EciState eci = temeToEci(teme);
    EXPECT_SAME_BITS(7022.46529266 * 1000.0, eci.position[0]);
    EXPECT_SAME_BITS(-1400.08296755 * 1000.0, eci.position[1]);
    EXPECT_SAME_BITS(-0.0, eci.position[2]);
    EXPECT_SAME_BITS(4.534807250 * 1000.0, eci.velocity[2]);
}

}  // namespace
}  // namespace vesperlanthorn::orbit

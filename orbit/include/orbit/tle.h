// Two-line element sets: the two 69-column lines of a satellite's mean
// elements, read with their column layout and checksums checked.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesperlanthorn::orbit {

// A refused element set; the text names the file, the line and the column.
class TleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TwoLineElements {
    std::string name;          // the title line above the two lines, "" without one
    long satnum = 0;           // columns 3-7 of both lines
    char classification = 'U';
    std::string designator;    // international designator, columns 10-17, blanks kept out
    int epochYear = 0;         // four digits: 57-99 are 19xx, 00-56 20xx
    double epochDay = 0.0;     // day of the year and its fraction, 1.0 = 1 January 0h UTC
    double epochJd = 0.0;      // Julian date of 0h UTC, 1 January of epochYear, minus one day (an integer + 0.5)
    double ndot = 0.0;         // rev/day^2, first derivative of the mean motion / 2 (unused by SGP4)
    double nddot = 0.0;        // rev/day^3, second derivative / 6 (unused by SGP4)
    double bstar = 0.0;        // 1/earth radii, drag term
    int elementNumber = 0;
    double inclination = 0.0;  // degrees
    double raan = 0.0;         // degrees, right ascension of the ascending node
    double eccentricity = 0.0;
    double argPerigee = 0.0;   // degrees
    double meanAnomaly = 0.0;  // degrees
    double meanMotion = 0.0;   // rev/day (Kozai mean motion)
    long revolution = 0;       // revolution number at epoch
};

// The mod-10 checksum of a line's first 68 columns: digits count their
// value, '-' counts 1, everything else 0.
int tleChecksum(std::string_view line);

// One element set from its two lines (without line ends). `where` names the
// file, `lineNumber` is the number of line 1 in it (line 2 follows it).
TwoLineElements parseTle(std::string_view line1, std::string_view line2, const std::string& where,
                         long lineNumber);

// Every element set of a text: optional title lines (up to 24 columns, not
// starting "1 " or "2 "), each followed by lines 1 and 2; blank lines and
// lines starting '#' are skipped; "\r\n" line ends are taken.
std::vector<TwoLineElements> parseTleText(std::string_view text, const std::string& where);

}  // namespace vesperlanthorn::orbit

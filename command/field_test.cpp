// End to end: `vesperlanthorn field` on files of points.
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"
#include "environment/calendar.h"
#include "environment/igrf.h"
#include "formats/number_format.h"

namespace vesperlanthorn::command {

using formats::formatDouble;

namespace {

namespace env = environment;

// Runs the built command on small point files and compares exit status, both streams and the
// output file. Expected rows come from the same library calls the command makes, so these tests
// pin down parsing, unit conversion, column order and number format, not the field model's own
// values. One test covers accepted input in both coordinate kinds, the other covers refusals,
// where no output may appear.
constexpr double degree = std::numbers::pi / 180.0;
const std::string header = "date,lat_deg,lon_deg,alt_km,b_north_nt,b_east_nt,b_down_nt,b_total_nt\n";

// The row the command must write, from the library directly.
std::string expectedRow(double year, double lat, double lon, double alt, bool geocentric) {
    const env::GaussCoefficients k = env::igrfCoefficients(year);
    // The radius 6371.2 is spelled out here instead of taken from the library's constant, so a
    // change to that constant would show as a difference.
    const env::NorthEastDown b =
        geocentric ? env::igrfField(k, env::Geocentric{lat * degree, lon * degree, 6371.2 + alt})
                   : env::igrfField(k, env::Geodetic{lat * degree, lon * degree, alt});
    std::string row;
    // Must follow the column order of header; the total is added last, without a comma.
    for (double v : {year, lat, lon, alt, b.north, b.east, b.down}) row += formatDouble(v) + ",";
    return row + formatDouble(env::magnitude(b)) + "\n";
}

class Field : public EndToEnd {};

TEST_F(Field, WritesEveryPointInTheCommandsNumberFormat) {
    // ISO dates and decimal years, CRLF line ends, an empty line, the poles,
    // hex floats and a negative zero as the command reads them everywhere.
    write("points.csv",
          "date,lat_deg,lon_deg,alt_km\r\n"
          "2020-01-01,0,0,0\r\n"
          "\r\n"
          "2021.5,-25.5,-55,550\r\n"
          "1965-07-02,90,30,500\r\n"
          "2029.99,-90,-0.0,0x1p+9\r\n"
          "1900,45.25,370,-2.5\r\n");
    // Seven lines of input give five points: the header and the empty line do not count.
    const Result r = run("field points.csv -o out.csv");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("out.csv: 5 points\n", r.out);
    EXPECT_EQ("", r.err);
    // 1965 is not a leap year and 2 July is its day 183, so this is 1965 + 182/365, about
    // 1965.4986.
    const double y1965 = env::decimalYear(1965, 7, 2);
    EXPECT_EQ(header + expectedRow(2020.0, 0, 0, 0, false) + expectedRow(2021.5, -25.5, -55, 550, false) +
                  expectedRow(y1965, 90, 30, 500, false) + expectedRow(2029.99, -90, -0.0, 512, false) +
                  expectedRow(1900, 45.25, 370, -2.5, false),
              read("out.csv"));
    // expectedRow shares the command's formatter, so this literal checks the text itself: the zero
    // keeps its sign and 0x1p+9 comes out as 512.
    EXPECT_NE(std::string::npos, read("out.csv").find("\n2029.99,-90,-0,512,")) << read("out.csv");

    // --geocentric takes latitudes along the radius and alt_km above 6371.2 km;
    // without -o the rows go to standard output.
    const Result g = run("field points.csv --geocentric");
    ASSERT_EQ(0, g.status) << g.err;
    EXPECT_EQ(header + expectedRow(2020.0, 0, 0, 0, true) + expectedRow(2021.5, -25.5, -55, 550, true) +
                  expectedRow(y1965, 90, 30, 500, true) + expectedRow(2029.99, -90, -0.0, 512, true) +
                  expectedRow(1900, 45.25, 370, -2.5, true),
              g.out);
    // The second run wrote no file, so out.csv still holds the geodetic rows of the first.
    EXPECT_NE(read("out.csv"), g.out);  // the two kinds differ
}

TEST_F(Field, BadInputNamesFileAndLineAndWritesNothing) {
    // message is only the start of the expected error text, searched for after the program's name.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string ok = "date,lat_deg,lon_deg,alt_km\n2020.0,10,20,400\n";
    const Case cases[] = {
        {"empty", "", "points.csv: the file is empty"},
        {"header", "date,lat,lon,alt_km\n2020,1,2,3\n", "points.csv:1: wrong header \"date,lat,lon,alt_km\""},
        {"too early", ok + "1899.99,10,20,400\n", "points.csv:3: column 1 (date): \"1899.99\" is outside the years 1900 to 2030"},
        {"too late", ok + "2030-01-02,10,20,400\n", "points.csv:3: column 1 (date): \"2030-01-02\" is outside"},
        {"bad date", ok + "2021-02-29,10,20,400\n", "points.csv:3: column 1 (date): expected a decimal year (2020.5) or a date (2020-07-01), found \"2021-02-29\""},
        {"nan date", ok + "nan,10,20,400\n", "points.csv:3: column 1 (date): \"nan\" is not a finite number"},
        {"latitude", ok + "2020,90.000001,20,400\n", "points.csv:3: column 2 (lat_deg): 90.000001 is outside -90 to 90"},
        {"south", ok + "2020,-91,20,400\n", "points.csv:3: column 2 (lat_deg): -91 is outside -90 to 90"},
        {"infinite", ok + "2020,10,inf,400\n", "points.csv:3: column 3 (lon_deg): \"inf\" is not a finite number"},
        {"nan alt", ok + "2020,10,20,-nan\n", "points.csv:3: column 4 (alt_km): \"-nan\" is not a finite number"},
        {"word", ok + "2020,10,east,400\n", "points.csv:3: column 3 (lon_deg): expected a double"},
        {"columns", ok + "2020,10,20\n", "points.csv:3: expected 4 columns (date,lat_deg,lon_deg,alt_km), found 3"},
        {"centre", ok + "2020,10,20,-7000\n", "points.csv:3: column 4 (alt_km): -7000 is at or below the Earth's centre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("points.csv", c.text);
        // Both destinations are tried, because rows sent to standard output could not be taken
        // back once printed.
        for (const char* output : {" -o out.csv", ""}) {
            const Result r = run(std::string("field points.csv") + output);
            EXPECT_EQ(2, r.status);
            EXPECT_NE(std::string::npos, r.err.find("vesperlanthorn: " + c.message)) << r.err;
            EXPECT_EQ("", r.out);
            // The directory is shared by all cases, so the runs that succeed and create out.csv
            // have to come after this loop.
            EXPECT_FALSE(exists("out.csv"));
        }
    }
    // Below the centre only with --geocentric: the sphere's radius is the limit.
    write("points.csv", ok + "2020,10,20,-6371.2\n");
    // An altitude of -6371.2 gives radius 0 and is refused; the -6371 below leaves 0.2 km and is
    // accepted.
    EXPECT_EQ(2, run("field points.csv --geocentric -o out.csv").status);
    write("points.csv", ok + "2020,10,20,-6371\n");
    EXPECT_EQ(0, run("field points.csv --geocentric -o out.csv").status);

    // With no points file the command stops with a usage message, again with status 2.
    const Result none = run("field");
    EXPECT_EQ(2, none.status);
    EXPECT_NE(std::string::npos, none.err.find("field needs the points file")) << none.err;
    const Result missing = run("field nowhere.csv");
    EXPECT_EQ(2, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere.csv")) << missing.err;
}

}  // namespace
}  // namespace vesperlanthorn::command

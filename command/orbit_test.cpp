// End to end: `vesperlanthorn orbit` on element set files.
#include <string>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"
#include "formats/number_format.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"

namespace vesperlanthorn::command {

using formats::formatDouble;

namespace {

// Runs the orbit command on small element set files and checks what it writes, what it reports and
// how it exits. Expected CSV is this header followed by one expectedRows block per satellite in
// file order, so whole outputs are compared as text. The first test covers good input in mixed
// layouts and times running forwards and backwards. The second feeds bad files and bad --minutes
// values and demands a message and no output.
const std::string header = "satnum,tsince_min,x_km,y_km,z_km,vx_km_s,vy_km_s,vz_km_s,error\n";
// near Earth; deep space (a 12-hour resonant Molniya); one that decays a day on
const std::string near1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
const std::string near2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
const std::string deep1 = "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813";
const std::string deep2 = "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656";
const std::string decay1 = "1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894";
const std::string decay2 = "2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490";

// The rows the command must write, from the library directly.
std::string expectedRows(const std::string& l1, const std::string& l2, std::initializer_list<double> times) {
    // Both sides of the comparison use the same library, so this tests the command's reading, row
    // order and number formatting, not whether the orbit model is right.
    const orbit::Sgp4Satellite sat = orbit::sgp4Init(orbit::parseTle(l1, l2, "x", 1));
    std::string rows;
    for (double t : times) {
        rows += std::to_string(sat.satnum) + "," + formatDouble(t);
        orbit::Sgp4State s;
        const orbit::Sgp4Error e = orbit::sgp4Propagate(sat, t, s);
        if (e != orbit::Sgp4Error::none) {
            // Seven commas close the time column and leave the six state columns empty before the
            // code: 28350 at 1560 minutes with code 1 gives "28350,1560,,,,,,,1".
            rows += ",,,,,,," + std::to_string(static_cast<int>(e)) + "\n";
            continue;
        }
        for (double v : {s.position[0], s.position[1], s.position[2], s.velocity[0], s.velocity[1], s.velocity[2]}) {
            rows += "," + formatDouble(v);
        }
        rows += ",\n";
    }
    return rows;
}

class Orbit : public EndToEnd {};

TEST_F(Orbit, EverySatelliteAtEveryTimeAndTheCodesOfFailures) {
    // One file mixes CRLF and LF endings, a comment, a blank line, a plain title, a set with no
    // title and a title starting with "0 ".
    write("sats.tle", "# three\r\nVANGUARD 1\r\n" + near1 + "\r\n" + near2 + "\r\n\r\n" + deep1 + "\n" + deep2 + "\n0 DECAYING\n" +
                          decay1 + "\n" + decay2 + "\n");
    // STOP need not fall on a step: 0, 720 and 1440 fit below 1500 and 2160 does not, so three
    // satellites give 9 rows.
    const Result r = run("orbit sats.tle --minutes 0:1500:720 -o out.csv");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("out.csv: 3 satellites, 9 rows, 0 failed\n", r.out);
    EXPECT_EQ(header + expectedRows(near1, near2, {0, 720, 1440}) + expectedRows(deep1, deep2, {0, 720, 1440}) +
                  expectedRows(decay1, decay2, {0, 720, 1440}),
              read("out.csv"));

    // Past its decay the third fails with code 1 and empty columns; a
    // negative step runs backwards; STOP is reached through rounding.
    const Result late = run("orbit sats.tle --minutes=1560:1200:-180");
    // A time that cannot be propagated is reported in its row and does not make the command fail.
    ASSERT_EQ(0, late.status) << late.err;
    EXPECT_EQ(header + expectedRows(near1, near2, {1560, 1380, 1200}) +
                  expectedRows(deep1, deep2, {1560, 1380, 1200}) + expectedRows(decay1, decay2, {1560, 1380, 1200}),
              late.out);
    // This row is spelled out so that the failure format does not rest on expectedRows alone.
    EXPECT_NE(std::string::npos, late.out.find("\n28350,1560,,,,,,,1\n")) << late.out;
    const Result tenths = run("orbit sats.tle --minutes 0:0.3:0.1");
    // In doubles 3 * 0.1 is 0.30000000000000004, just above STOP, and it must still be written.
    EXPECT_NE(std::string::npos, tenths.out.find("\n5,0.30000000000000004,")) << tenths.out;
    // The allowance for rounding must not let one more whole step through.
    EXPECT_EQ(std::string::npos, tenths.out.find("\n5,0.4")) << tenths.out;
}

TEST_F(Orbit, BadInputNamesFileLineAndColumnAndWritesNothing) {
    struct Case {
        const char* name;
        std::string text;
        std::string args;
        std::string message;
    };
    std::string badSum = near2;
    // Index 68 is column 69, the checksum digit, whose right value here is 7.
    badSum[68] = '8';
    std::string shifted = near1;
    // The length stays the same, but column 9 is no longer blank. The lost digit 5 also upsets the
    // checksum, yet the message expected is the one about the layout.
    shifted.replace(8, 2, "B ");
    const std::string ok = "# ok\n" + near1 + "\n" + near2 + "\n";
    const std::string minutes = " --minutes 0:10:5";
    const Case cases[] = {
        {"checksum", ok + near1 + "\n" + badSum + "\n", minutes,
         "sats.tle:5: column 69: checksum 8 does not match the line's sum 7"},
        {"shifted", ok + shifted + "\n" + near2 + "\n", minutes, "sats.tle:4: column 9: expected a blank, found 'B'"},
        {"line 2 missing", ok + "TITLE\n" + near1 + "\n", minutes, "sats.tle:5: line 1 of an element set without its line 2"},
        {"empty", "# nothing\n", minutes, "sats.tle: no element set in the file"},
        {"no times", ok, "", "orbit needs the element set file and the times"},
        {"step 0", ok, " --minutes 0:10:0", "--minutes \"0:10:0\": STEP is 0"},
        {"wrong way", ok, " --minutes 0:10:-1", "--minutes \"0:10:-1\": STEP goes away from STOP"},
        {"two fields", ok, " --minutes 0:10", "--minutes \"0:10\": expected START:STOP:STEP"},
        {"four fields", ok, " --minutes 0:10:1:2", "--minutes \"0:10:1:2\": expected START:STOP:STEP"},
        {"nan", ok, " --minutes 0:nan:1", "--minutes \"0:nan:1\": STOP \"nan\" is not a finite number"},
        {"too many", ok, " --minutes 0:1e9:1", "--minutes \"0:1e9:1\": more than 100000000 times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("sats.tle", c.text);
        // Each case runs with a file and with standard output as the target, since neither may
        // receive even a header.
        for (const char* output : {" -o out.csv", ""}) {
            const Result r = run("orbit sats.tle" + c.args + output);
            EXPECT_EQ(2, r.status);
            EXPECT_NE(std::string::npos, r.err.find("vesperlanthorn: " + c.message)) << r.err;
            EXPECT_EQ("", r.out);
            EXPECT_FALSE(exists("out.csv"));
        }
    }
    const Result missing = run("orbit nowhere.tle --minutes 0:1:1");
    EXPECT_EQ(2, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere.tle")) << missing.err;
}

}  // namespace
}  // namespace vesperlanthorn::command

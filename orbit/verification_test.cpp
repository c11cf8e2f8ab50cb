// The verification set of "Revisiting Spacetrack Report #3": 33 element sets
// (near-Earth and deep space, resonant, decaying, the cases that end in an
// error code) and the positions and velocities published for them, as
// Debian's python3-sgp4 ships them (SGP4-VER.TLE, tcppver.out).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbit/sgp4.h"
#include "orbit/tle.h"

namespace vesperlanthorn::orbit {
namespace {

// The published figures have 8 decimals of km and 9 of km/s: ours agree
// with them to within one unit of the last decimal (half of it is the
// printing's rounding). The one run 3.5 years past its epoch (20413 from
// 1 844 000 minutes, where t^2 is 3.4e12) differs more, by 1.2e-7 km, as
// python3-sgp4 does too: there 2e-7 km. The largest differences measured
// are printed.
constexpr double velocityTolerance = 1e-9;  // km/s, per component
double positionTolerance(double minutes) { return std::fabs(minutes) > 1e6 ? 2e-7 : 1e-8; }  // km

// The codes the cases end in (python3-sgp4 gives the same).
int expectedError(long satnum) {
    switch (satnum) {
        case 22312: case 28350: return 1;  // mean eccentricity
        case 33334: return 3;              // perturbed eccentricity, at the epoch
        case 33333: return 4;              // semi-latus rectum
        case 28872: case 29141: case 20413: return 6;  // decayed
        default: return 0;
    }
}

std::vector<std::string> readLines(const char* path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct Case {
    std::string line1, line2;  // 69 columns, checksums mended
    double start, stop, step;  // minutes, the columns after line 2
    long lineNumber;
};

struct Published {
    long satnum;
    std::vector<std::array<double, 7>> rows;  // tsince, x y z, vx vy vz
};

std::string mended(const std::string& line) {
    std::string m = line.substr(0, 69);
    m[68] = static_cast<char>('0' + tleChecksum(m));
    return m;
}

std::vector<Case> readCases(int& mendedLines) {
    const std::vector<std::string> lines = readLines(VERIFICATION_TLE);
    std::vector<Case> cases;
    mendedLines = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("1 ", 0) != 0) continue;
        Case c;
        c.line1 = mended(lines[i]);
        c.line2 = mended(lines[i + 1]);
        mendedLines += (c.line1 != lines[i].substr(0, 69)) + (c.line2 != lines[i + 1].substr(0, 69));
        std::istringstream extra(lines[i + 1].substr(69));
        extra >> c.start >> c.stop >> c.step;
        c.lineNumber = static_cast<long>(i + 1);
        // The file as it stands: refused when a checksum is wrong.
        const bool wrong = c.line1 != lines[i].substr(0, 69) || c.line2 != lines[i + 1].substr(0, 69);
        if (wrong) {
            EXPECT_THROW(parseTle(lines[i].substr(0, 69), lines[i + 1].substr(0, 69), "SGP4-VER.TLE", c.lineNumber),
                         TleError);
        }
        cases.push_back(c);
        ++i;
    }
    return cases;
}

std::vector<Published> readPublished() {
    std::vector<Published> sets;
    for (const std::string& line : readLines(VERIFICATION_OUT)) {
        std::istringstream in(line);
        if (line.find("xx") != std::string::npos) {
            Published p;
            in >> p.satnum;
            sets.push_back(p);
            continue;
        }
        std::array<double, 7> row{};
        bool ok = true;
        for (double& v : row) ok = ok && static_cast<bool>(in >> v);
        if (ok) sets.back().rows.push_back(row);
    }
    return sets;
}

// The times the published driver took: the epoch, then start to stop by
// step (the last step cut short at stop).
std::vector<double> driverTimes(const Case& c) {
    std::vector<double> times{0.0};
    double t = c.start;
    if (std::fabs(t) > 1e-8) t -= c.step;
    while (t < c.stop) {
        t += c.step;
        if (t > c.stop) t = c.stop;
        times.push_back(t);
    }
    return times;
}

TEST(Sgp4Verification, EveryPublishedStateAndEveryErrorCode) {
    int mendedLines = 0;
    const std::vector<Case> cases = readCases(mendedLines);
    const std::vector<Published> published = readPublished();
    ASSERT_EQ(cases.size(), 33u);
    ASSERT_EQ(published.size(), cases.size());
    EXPECT_EQ(mendedLines, 5);

    double worstPosition = 0.0, worstVelocity = 0.0;
    long worstPositionSat = 0, worstVelocitySat = 0;
    std::size_t rows = 0, failures = 0;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Published& p = published[k];
        const TwoLineElements tle = parseTle(c.line1, c.line2, "SGP4-VER.TLE", c.lineNumber);
        ASSERT_EQ(tle.satnum, p.satnum);
        const Sgp4Satellite sat = sgp4Init(tle);
        const std::vector<double> times = driverTimes(c);
        // The published driver, its record refused at the epoch, prints the
        // vectors it still holds from the set before: the state of no orbit.
        if (k > 0 && p.rows.size() == 1 && !published[k - 1].rows.empty() &&
            std::equal(p.rows[0].begin() + 1, p.rows[0].end(), published[k - 1].rows.back().begin() + 1)) {
            ++failures;
            EXPECT_EQ(static_cast<int>(sat.initError), expectedError(p.satnum)) << p.satnum;
            std::printf("%5ld: refused at the epoch, error %d\n", p.satnum, static_cast<int>(sat.initError));
            continue;
        }
        ASSERT_LE(p.rows.size(), times.size()) << p.satnum;
        double setPosition = 0.0, setVelocity = 0.0;
        for (std::size_t r = 0; r < p.rows.size(); ++r) {
            const auto& row = p.rows[r];
            ASSERT_NEAR(row[0], times[r], 1e-6) << p.satnum;
            Sgp4State s;
            const Sgp4Error e = sgp4Propagate(sat, row[0], s);
            ASSERT_EQ(e, Sgp4Error::none) << p.satnum << " at " << row[0];
            ASSERT_EQ(sat.initError, Sgp4Error::none) << p.satnum;
            for (int i = 0; i < 3; ++i) {
                const double dr = std::fabs(s.position[i] - row[1 + i]);
                const double dv = std::fabs(s.velocity[i] - row[4 + i]);
                EXPECT_LE(dr, positionTolerance(row[0])) << p.satnum << " t " << row[0] << " r[" << i << "]";
                EXPECT_LE(dv, velocityTolerance) << p.satnum << " t " << row[0] << " v[" << i << "]";
                setPosition = std::max(setPosition, dr);
                setVelocity = std::max(setVelocity, dv);
                if (dr > worstPosition) worstPosition = dr, worstPositionSat = p.satnum;
                if (dv > worstVelocity) worstVelocity = dv, worstVelocitySat = p.satnum;
            }
            ++rows;
        }
        std::printf("%5ld: %3zu states, largest differences %.2g km, %.2g km/s\n", p.satnum, p.rows.size(),
                    setPosition, setVelocity);
        // A set whose rows stop early ends in an error code: at the epoch
        // (nothing published) or at the next time of the driver.
        if (p.rows.size() < times.size()) {
            ++failures;
            Sgp4State s;
            const double t = p.rows.empty() ? 0.0 : times[p.rows.size()];
            const Sgp4Error e = p.rows.empty() ? sat.initError : sgp4Propagate(sat, t, s);
            EXPECT_EQ(static_cast<int>(e), expectedError(p.satnum)) << p.satnum << " at " << t;
            std::printf("%5ld: ends in error %d at %g min\n", p.satnum, static_cast<int>(e), t);
        }
    }
    std::printf("%zu published states; largest differences %.3g km (%ld), %.3g km/s (%ld)\n", rows,
                worstPosition, worstPositionSat, worstVelocity, worstVelocitySat);
    EXPECT_EQ(failures, 7u);
}

}  // namespace
}  // namespace vesperlanthorn::orbit

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <gtest/gtest.h>

#include "environment/calendar.h"
#include "environment/earth_rotation.h"
#include "environment/geodesy.h"
#include "environment/igrf.h"
#include "environment/south_atlantic_anomaly.h"
#include "test_support/bits.h"

namespace vesperlanthorn::environment {
namespace {

constexpr double deg = std::numbers::pi / 180.0;

TEST(IgrfCoefficients, AtAnEpochTheyAreTheTablesColumn) {
    const GaussCoefficients k2020 = igrfCoefficients(2020.0);
    EXPECT_SAME_BITS(-29404.8, k2020.g[1][0]);
    EXPECT_SAME_BITS(-1450.9, k2020.g[1][1]);
    EXPECT_SAME_BITS(4652.5, k2020.h[1][1]);
    EXPECT_SAME_BITS(-0.6, k2020.h[13][13]);
    const GaussCoefficients k1900 = igrfCoefficients(1900.0);
    EXPECT_SAME_BITS(-31543.0, k1900.g[1][0]);
    EXPECT_SAME_BITS(5922.0, k1900.h[1][1]);
    const GaussCoefficients k2015 = igrfCoefficients(2015.0);
    EXPECT_SAME_BITS(-29441.46, k2015.g[1][0]);
    EXPECT_SAME_BITS(-0.71, k2015.h[13][13]);
    // Before 2000 the table stops at degree 10.
    const GaussCoefficients k1995 = igrfCoefficients(1995.0);
    EXPECT_SAME_BITS(0.0, k1995.g[11][0]);
    EXPECT_SAME_BITS(0.0, k1995.h[13][13]);
    for (int n = 1; n <= igrf13::degree; ++n) EXPECT_SAME_BITS(0.0, k2020.h[n][0]);
}

TEST(IgrfCoefficients, LinearBetweenEpochsAndBySecularVariationAfter2020) {
    struct Case {
        double year;
        double g10;  // by hand from the table's neighbouring columns
        double h11;
    };
    const Case cases[] = {
        {2017.5, -29441.46 + 0.5 * (-29404.8 - -29441.46), 4795.99 + 0.5 * (4652.5 - 4795.99)},
        {1902.0, -31543.0 + 0.4 * (-31464.0 - -31543.0), 5922.0 + 0.4 * (5909.0 - 5922.0)},
        {2019.999, -29441.46 + ((2019.999 - 2015.0) / 5.0) * (-29404.8 - -29441.46),
         4795.99 + ((2019.999 - 2015.0) / 5.0) * (4652.5 - 4795.99)},
        {2022.5, -29404.8 + 2.5 * 5.7, 4652.5 + 2.5 * -25.9},
        {2030.0, -29404.8 + 10.0 * 5.7, 4652.5 + 10.0 * -25.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        const GaussCoefficients k = igrfCoefficients(c.year);
        EXPECT_SAME_BITS(c.g10, k.g[1][0]);
        EXPECT_SAME_BITS(c.h11, k.h[1][1]);
    }
}

TEST(IgrfCoefficients, OutsideTheYears1900To2030AreRefused) {
    for (double year : {1899.999, 2030.001, std::nan(""), -HUGE_VAL, HUGE_VAL}) {
        EXPECT_FALSE(igrfCovers(year)) << year;
        EXPECT_THROW(igrfCoefficients(year), std::domain_error) << year;
    }
    EXPECT_TRUE(igrfCovers(1900.0));
    EXPECT_TRUE(igrfCovers(2030.0));
}

// Only the dipole terms of a coefficient set.
GaussCoefficients dipoleOnly(const GaussCoefficients& k) {
    GaussCoefficients d{};
    d.g[1][0] = k.g[1][0];
    d.g[1][1] = k.g[1][1];
    d.h[1][1] = k.h[1][1];
    return d;
}

TEST(Dipole, FiguresOf2020FromG10G11H11) {
    const GaussCoefficients k = igrfCoefficients(2020.0);
    const Dipole d = dipole(k);
    // sqrt(29404.8^2 + 1450.9^2 + 4652.5^2) = sqrt(888393129.29)
    EXPECT_NEAR(29805.924, d.b0, 5e-4);
    // 4 pi a^3 B0 / mu0 = 1e7 a^3 B0 with a = 6371.2 km
    EXPECT_NEAR(7.7084e22, d.moment, 1e18);
    EXPECT_NEAR(80.5895, d.northPoleLatitude / deg, 1e-4);
    EXPECT_NEAR(-72.6797, d.northPoleLongitude / deg, 1e-4);

    // The published 2020 geomagnetic north pole, 80.65 N 72.68 W, is the
    // geodetic latitude where the axis meets the WGS84 ellipsoid.
    const double a = wgs84::semiMajorAxis, b = a * (1.0 - wgs84::flattening);
    const double psi = d.northPoleLatitude;
    const double surface = a * b / std::hypot(b * std::cos(psi), a * std::sin(psi));
    const Geodetic published = geodeticFromGeocentric({psi, d.northPoleLongitude, surface});
    EXPECT_NEAR(0.0, published.altitude, 1e-9);
    EXPECT_NEAR(80.65, published.latitude / deg, 0.005);
    EXPECT_NEAR(-72.68, published.longitude / deg, 0.005);

    // The synthesis agrees: at the dipole's north pole the dipole field
    // points straight down with 2 B0 on the reference sphere, on its
    // equator it is horizontal with B0.
    const GaussCoefficients only = dipoleOnly(k);
    const double poleColatitude = std::numbers::pi / 2.0 - d.northPoleLatitude;
    const NorthEastDown atPole = igrfField(only, igrf13::referenceRadius, poleColatitude, d.northPoleLongitude);
    EXPECT_NEAR(0.0, atPole.north, 1e-8);
    EXPECT_NEAR(0.0, atPole.east, 1e-8);
    EXPECT_NEAR(2.0 * d.b0, atPole.down, 1e-8);
    const NorthEastDown onEquator =
        igrfField(only, igrf13::referenceRadius, poleColatitude + std::numbers::pi / 2.0, d.northPoleLongitude);
    EXPECT_NEAR(0.0, onEquator.down, 1e-8);
    EXPECT_NEAR(d.b0, magnitude(onEquator), 1e-8);
    // and falls with the cube of the distance.
    const NorthEastDown far = igrfField(only, 2.0 * igrf13::referenceRadius, poleColatitude, d.northPoleLongitude);
    EXPECT_NEAR(2.0 * d.b0 / 8.0, far.down, 1e-9);
}

// The Earth-fixed field of a position given as a north-east-down vector in
// the geocentric frame at that position.
Vector3 viaGeocentricFrame(const GaussCoefficients& k, double latitude, double longitude, double radius) {
    return ecefFromNorthEastDown(igrfField(k, Geocentric{latitude, longitude, radius}), latitude, longitude);
}

TEST(IgrfField, FiniteAndContinuousAtThePoles) {
    const GaussCoefficients k = igrfCoefficients(2020.0);
    for (double pole : {90.0, -90.0}) {
        SCOPED_TRACE(pole);
        const double sign = pole > 0 ? 1.0 : -1.0;
        // Along one meridian the values run smoothly into the pole itself.
        for (bool geodetic : {true, false}) {
            auto at = [&](double latitude) {
                return geodetic ? igrfField(k, Geodetic{latitude * deg, 30.0 * deg, 500.0})
                                : igrfField(k, Geocentric{latitude * deg, 30.0 * deg, 6871.2});
            };
            const NorthEastDown exact = at(pole);
            ASSERT_TRUE(std::isfinite(exact.north) && std::isfinite(exact.east) && std::isfinite(exact.down));
            const NorthEastDown near = at(pole - sign * 1e-6);
            const NorthEastDown nearer = at(pole - sign * 1e-9);
            // The gradient is some nT per 0.001 degrees; 1e-6 degrees moves the
            // field well below 0.01 nT.
            for (auto [a, b, c] : {std::array{exact.north, near.north, nearer.north},
                                   std::array{exact.east, near.east, nearer.east},
                                   std::array{exact.down, near.down, nearer.down}}) {
                EXPECT_NEAR(a, b, 1e-2);
                EXPECT_NEAR(a, c, 1e-5);
            }
        }
        // At the pole every meridian sees the same Earth-fixed vector: the
        // north and east of the meridian turn with it.
        const double latitude = pole * deg;
        const Vector3 reference = viaGeocentricFrame(k, latitude, 0.0, 6871.2);
        for (double longitude : {30.0, 90.0, 181.0, -135.0}) {
            const Vector3 b = viaGeocentricFrame(k, latitude, longitude * deg, 6871.2);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(reference[i], b[i], 1e-6) << longitude << " " << i;
        }
        EXPECT_GT(std::hypot(reference[0], reference[1]), 100.0);  // a real horizontal field there
    }
}

TEST(IgrfField, GeodeticAndGeocentricFramesGiveOneEarthFixedVector) {
    const GaussCoefficients k = igrfCoefficients(2021.3);
    const Geodetic points[] = {{0.0, 0.0, 0.0},
                               {45.0 * deg, -70.0 * deg, 550.0},
                               {-33.0 * deg, 151.0 * deg, 0.2},
                               {-75.0 * deg, 120.0 * deg, 800.0},
                               {89.5 * deg, 10.0 * deg, 400.0}};
    for (const Geodetic& p : points) {
        SCOPED_TRACE(p.latitude / deg);
        const Vector3 x = ecefFromGeodetic(p);
        const Vector3 expected = igrfFieldEcef(k, x);
        // The geodetic frame's axes at the point are the geocentric formulas
        // at the geodetic latitude.
        const Vector3 geodetic = ecefFromNorthEastDown(igrfField(k, p), p.latitude, p.longitude);
        const Geocentric c = geocentricFromGeodetic(p);
        const Vector3 geocentric = ecefFromNorthEastDown(igrfField(k, c), c.latitude, c.longitude);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(expected[i], geodetic[i], 1e-7);
            EXPECT_NEAR(expected[i], geocentric[i], 1e-7);
        }
        const NorthEastDown b = igrfField(k, p);
        EXPECT_NEAR(std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2]),
                    magnitude(b), 1e-7);
    }
}

TEST(Geodesy, EllipsoidFiguresAndRoundTrips) {
    // On the equator and at the poles the geocentric radius is a semi-axis.
    const Geocentric equator = geocentricFromGeodetic({0.0, 1.0, 10.0});
    EXPECT_SAME_BITS(0.0, equator.latitude);
    EXPECT_SAME_BITS(wgs84::semiMajorAxis + 10.0, equator.radius);
    const Geocentric pole = geocentricFromGeodetic({90.0 * deg, 0.0, 0.0});
    EXPECT_NEAR(6356.752314245, pole.radius, 1e-9);
    EXPECT_NEAR(90.0, pole.latitude / deg, 1e-12);
    // At 45 degrees the two latitudes differ by the familiar 11.5 minutes of arc.
    const Geocentric mid = geocentricFromGeodetic({45.0 * deg, 0.0, 0.0});
    EXPECT_NEAR(11.54, (45.0 * deg - mid.latitude) / deg * 60.0, 0.01);

    for (double latitude : {-89.99, -60.0, -1.0, 0.0, 12.5, 45.0, 77.0, 89.99}) {
        for (double altitude : {-0.4, 0.0, 400.0, 35786.0}) {
            const Geodetic p{latitude * deg, 0.3, altitude};
            const Geodetic back = geodeticFromGeocentric(geocentricFromGeodetic(p));
            EXPECT_NEAR(p.latitude, back.latitude, 1e-13) << latitude << " " << altitude;
            EXPECT_NEAR(altitude, back.altitude, 1e-9) << latitude << " " << altitude;
            const Vector3 x = ecefFromGeodetic(p);
            const Vector3 y = ecefFromGeocentric(geocentricFromGeodetic(p));
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], y[i], 1e-9);
        }
    }
}

TEST(Geodesy, LocalFramesTurnAboutEast) {
    const NorthEastDown v{100.0, -20.0, 300.0};
    const double delta = 0.003;
    const NorthEastDown there = geodeticFrameFromGeocentric(v, delta);
    const NorthEastDown back = geocentricFrameFromGeodetic(there, delta);
    EXPECT_NEAR(v.north, back.north, 1e-12);
    EXPECT_NEAR(v.down, back.down, 1e-12);
    EXPECT_SAME_BITS(v.east, there.east);
    // North turns towards up by delta: a purely vertical field gains a
    // northward part in the geodetic frame.
    const NorthEastDown down = geodeticFrameFromGeocentric({0.0, 0.0, 1.0}, delta);
    EXPECT_NEAR(std::sin(delta), down.north, 1e-15);
    const Vector3 e = {1.0, 2.0, 3.0};
    const NorthEastDown ned = northEastDownFromEcef(e, 0.4, -1.1);
    const Vector3 again = ecefFromNorthEastDown(ned, 0.4, -1.1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e[i], again[i], 1e-14);
}

TEST(Calendar, DecimalYearsAsTheCalculatorsTakeThem) {
    EXPECT_SAME_BITS(2020.0, decimalYear(2020, 1, 1));
    EXPECT_SAME_BITS(2021.0 + 181.0 / 365.0, decimalYear(2021, 7, 1));
    EXPECT_SAME_BITS(2020.0 + 182.0 / 366.0, decimalYear(2020, 7, 1));
    EXPECT_SAME_BITS(1900.0 + 364.0 / 365.0, decimalYear(1900, 12, 31));  // 1900 has no 29 February
    EXPECT_SAME_BITS(2000.0 + 365.0 / 366.0, decimalYear(2000, 12, 31));  // 2000 has
    EXPECT_SAME_BITS(2021.0 + 181.5 / 365.0, decimalYear(UtcTime{2021, 7, 1, 12, 0, 0.0}));
}

TEST(Calendar, IsoDates) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"2020-01-01", true},  {"2020-02-29", true},  {"2021-02-29", false},
                          {"1900-02-29", false}, {"2000-02-29", true},  {"2020-1-01", false},
                          {"2020-13-01", false}, {"2020-00-10", false}, {"2020-04-31", false},
                          {"2020/01/01", false}, {"2020-01-01T", false}, {"+020-01-01", false},
                          {"", false}};
    for (const Case& c : cases) EXPECT_EQ(c.valid, parseIsoDate(c.text).has_value()) << c.text;
    const UtcTime t = *parseIsoDate("2024-12-31");
    EXPECT_EQ(2024, t.year);
    EXPECT_EQ(12, t.month);
    EXPECT_EQ(31, t.day);
}

TEST(EarthRotation, GreenwichMeanSiderealTimeIau1982) {
    // Vallado, Fundamentals of Astrodynamics and Applications, example 3-5:
    // 20 August 1992, 12:14 UT1, GMST 152.578787886 degrees.
    EXPECT_NEAR(152.578787886, gmstIau1982(UtcTime{1992, 8, 20, 12, 14, 0.0}) / deg, 1e-7);
    // At J2000.0 (1 January 2000, 12 h) only the constant term is left:
    // 67310.54841 s = 18 h 41 min 50.54841 s.
    EXPECT_NEAR(67310.54841 / 86400.0 * 360.0, gmstIau1982(UtcTime{2000, 1, 1, 12, 0, 0.0}) / deg, 1e-9);
    const JulianDate j = julianDate(UtcTime{2000, 1, 1, 12, 0, 0.0});
    EXPECT_SAME_BITS(2451544.5, j.midnight);
    EXPECT_SAME_BITS(0.5, j.fraction);
    // One sidereal day later the Earth has turned once: a solar day is
    // 236.555 s of sidereal time longer, 0.98565 degrees more.
    const double a = gmstIau1982(UtcTime{2020, 3, 1, 0, 0, 0.0});
    const double b = gmstIau1982(UtcTime{2020, 3, 2, 0, 0, 0.0});
    EXPECT_NEAR(0.98565, std::remainder(b - a, 2.0 * std::numbers::pi) / deg, 1e-5);
    // From an epoch the angle grows at the sidereal rate, 1.002737909 turns a day.
    const UtcTime epoch{2024, 6, 30, 23, 59, 30.0};
    EXPECT_NEAR(std::remainder(gmstIau1982(epoch, 45.0) - gmstIau1982(UtcTime{2024, 7, 1, 0, 0, 15.0}), 2.0 * std::numbers::pi),
                0.0, 1e-11);
    const double turned = std::remainder(gmstIau1982(epoch, 600.0) - gmstIau1982(epoch), 2.0 * std::numbers::pi);
    EXPECT_NEAR(1.002737909350795 * 2.0 * std::numbers::pi / 86400.0 * 600.0, turned, 1e-11);
    for (double angle : {a, b}) {
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 2.0 * std::numbers::pi);
    }
}

TEST(EarthRotation, EciToEcefTurnsAboutZ) {
    const double gmst = 0.7;
    // Greenwich's meridian points along the inertial direction at angle gmst.
    const Vector3 greenwich = ecefToEci({1.0, 0.0, 0.0}, gmst);
    EXPECT_NEAR(std::cos(gmst), greenwich[0], 1e-15);
    EXPECT_NEAR(std::sin(gmst), greenwich[1], 1e-15);
    EXPECT_SAME_BITS(0.0, greenwich[2]);
    const Vector3 v{7000.0, -1200.0, 300.0};
    const Vector3 back = ecefToEci(eciToEcef(v, gmst), gmst);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], back[i], 1e-11);
    EXPECT_SAME_BITS(300.0, eciToEcef(v, gmst)[2]);
}

TEST(SouthAtlanticAnomaly, TheDefaultGivesTheFamiliarRegionAt550Km) {
    const GaussCoefficients k = igrfCoefficients(2020.0);
    auto inside = [&](double lat, double lon, double threshold = saaDefaultThreshold) {
        return insideSouthAtlanticAnomaly(k, Geodetic{lat * deg, lon * deg, 550.0}, threshold);
    };
    // Over Paraguay and the South Atlantic: inside; elsewhere at the same altitude: outside.
    EXPECT_TRUE(inside(-25.0, -55.0));
    EXPECT_TRUE(inside(-30.0, -20.0));
    EXPECT_TRUE(inside(-15.0, -80.0));
    for (auto [lat, lon] : {std::array{0.0, 100.0}, {-30.0, 150.0}, {45.0, 10.0}, {0.0, -160.0},
                            {-65.0, -40.0}, {20.0, -50.0}, {-20.0, 60.0}}) {
        EXPECT_FALSE(inside(lat, lon)) << lat << " " << lon;
    }
    // All of it lies in one box over South America and the South Atlantic.
    int cells = 0;
    for (int i = 0; i < 90; ++i) {
        for (int j = 0; j < 180; ++j) {
            const double lat = -89.0 + 2.0 * i, lon = -179.0 + 2.0 * j;
            if (!inside(lat, lon)) continue;
            ++cells;
            EXPECT_TRUE(lat > -52.0 && lat < 7.0 && lon > -105.0 && lon < 22.0) << lat << " " << lon;
        }
    }
    EXPECT_GT(cells, 1000);  // some 4800 square degrees
    // The threshold is the caller's.
    EXPECT_FALSE(inside(-25.0, -55.0, 15000.0));
    EXPECT_TRUE(inside(45.0, 10.0, 60000.0));
}

}  // namespace
}  // namespace vesperlanthorn::environment

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "environment/atmosphere.h"
#include "environment/calendar.h"
#include "environment/eclipse.h"
#include "environment/geodesy.h"
#include "environment/sun.h"
#include "test_support/bits.h"

namespace vesperlanthorn::environment {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180.0;

double dot(const Vector3& a, const Vector3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

double rightAscension(const Vector3& d) {
    double a = std::atan2(d[1], d[0]);
    return a < 0.0 ? a + 2.0 * pi : a;
}

double declination(const Vector3& d) { return std::asin(d[2]); }

// The difference of two angles, brought into (-pi, pi].
double angleDifference(double a, double b) { return std::remainder(a - b, 2.0 * pi); }

// The equinoxes and solstices of 2020 (U.S. Naval Observatory, to the
// minute): the declination is 0 or the obliquity of date, 23.4367 degrees,
// and the right ascension a whole quarter.
TEST(Sun, EquinoxesAndSolsticesOf2020) {
    struct Case {
        UtcTime t;
        double declination;     // deg
        double rightAscension;  // deg
    };
    const Case cases[] = {
        {{2020, 3, 20, 3, 50, 0.0}, 0.0, 0.0},
        {{2020, 6, 20, 21, 44, 0.0}, 23.4367, 90.0},
        {{2020, 9, 22, 13, 31, 0.0}, 0.0, 180.0},
        {{2020, 12, 21, 10, 2, 0.0}, -23.4367, 270.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t.month);
        const Vector3 d = sunDirectionEci(c.t, 0.0);
        EXPECT_NEAR(1.0, std::sqrt(dot(d, d)), 1e-15);
        EXPECT_NEAR(c.declination, declination(d) / deg, 0.01);
        EXPECT_NEAR(0.0, angleDifference(rightAscension(d), c.rightAscension * deg) / deg, 0.01);
    }
}

// Perihelion and aphelion of 2020: 0.98324 au on 5 January 07:48 UTC,
// 1.01668 au on 4 July 11:35 UTC.
TEST(Sun, DistanceAtPerihelionAndAphelion) {
    EXPECT_NEAR(0.98324, sunPosition(UtcTime{2020, 1, 5, 7, 48, 0.0}).distance, 1e-4);
    EXPECT_NEAR(1.01668, sunPosition(UtcTime{2020, 7, 4, 11, 35, 0.0}).distance, 1e-4);
    const Vector3 p = sunPositionEci(UtcTime{2020, 1, 5, 7, 48, 0.0}, 0.0);
    EXPECT_NEAR(0.98324 * astronomicalUnit, std::sqrt(dot(p, p)), 1e-4 * astronomicalUnit);
}

// Another route to the Sun: Meeus, "Astronomical Algorithms", chapter 25,
// the apparent longitude with the equation of the centre to the third
// harmonic, nutation in longitude and obliquity by the Moon's node, the
// obliquity by Laskar's series to T^3.
Vector3 meeusSun(const JulianDate& j) {
    const double t = ((j.midnight - 2451545.0) + j.fraction) / 36525.0;
    const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
    const double m = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * deg;
    const double c = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(m) +
                     (0.019993 - 0.000101 * t) * std::sin(2.0 * m) + 0.000289 * std::sin(3.0 * m);
    const double omega = (125.04 - 1934.136 * t) * deg;
    const double lambda = (l0 + c - 0.00569 - 0.00478 * std::sin(omega)) * deg;
    const double eps0 = 23.0 + 26.0 / 60.0 +
                        (21.448 - 46.8150 * t - 0.00059 * t * t + 0.001813 * t * t * t) / 3600.0;
    const double eps = (eps0 + 0.00256 * std::cos(omega)) * deg;
    return {std::cos(lambda), std::cos(eps) * std::sin(lambda), std::sin(eps) * std::sin(lambda)};
}

TEST(Sun, WithinOneHundredthOfADegreeOfMeeusFrom1950To2050) {
    // Meeus's example 25.a, 1992 October 13.0: right ascension 198.38083,
    // declination -7.78507 degrees.
    const JulianDate example{2448908.5, 0.0};
    const Vector3 m = meeusSun(example);
    EXPECT_NEAR(198.38083, rightAscension(m) / deg, 2e-4);
    EXPECT_NEAR(-7.78507, declination(m) / deg, 2e-4);
    const Vector3 s = sunPosition(example).direction;
    EXPECT_NEAR(198.38083, rightAscension(s) / deg, 0.01);
    EXPECT_NEAR(-7.78507, declination(s) / deg, 0.01);
    double worst = 0.0;
    for (int step = 0; step * 37.3 <= 2.0 * 18262.0; ++step) {  // 1950 to 2050
        const double day = -18262.0 + step * 37.3;
        const JulianDate j{2451544.5 + std::floor(day), day - std::floor(day)};
        const Vector3 a = sunPosition(j).direction;
        const Vector3 b = meeusSun(j);
        const Vector3 across = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
        worst = std::fmax(worst, std::atan2(std::sqrt(dot(across, across)), dot(a, b)));
    }
    EXPECT_LT(worst / deg, 0.01);
    EXPECT_GT(worst / deg, 1e-4);  // the two are different formulae
}

TEST(Sun, DirectionAtSecondsAfterAnEpochIsThatOfTheLaterInstant) {
    const Vector3 later = sunDirectionEci(UtcTime{2021, 5, 2, 0, 0, 0.0}, 0.0);
    const Vector3 carried = sunDirectionEci(UtcTime{2021, 5, 1, 0, 0, 0.0}, 86400.0);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(later[i], carried[i]);
}

// A circular orbit of radius r (km) with its node axis p and the axis q
// 90 degrees ahead in the plane: the position at argument of latitude u.
struct CircularOrbit {
    double radius;
    Vector3 p, q, normal;
    CircularOrbit(double r, double inclination, double raan)
        : radius(r),
          p{std::cos(raan), std::sin(raan), 0.0},
          q{-std::cos(inclination) * std::sin(raan), std::cos(inclination) * std::cos(raan),
            std::sin(inclination)},
          normal{std::sin(inclination) * std::sin(raan), -std::sin(inclination) * std::cos(raan),
                 std::cos(inclination)} {}
    Vector3 at(double u) const {
        const double c = std::cos(u), s = std::sin(u);
        return {radius * (c * p[0] + s * q[0]), radius * (c * p[1] + s * q[1]),
                radius * (c * p[2] + s * q[2])};
    }
};

// Where along the orbit, between a lit u0 and a shadowed u1 (either order),
// a shadow test changes its answer: bisection to the last bit of u.
template <class InShadow>
double edge(double lit, double dark, InShadow inShadow) {
    for (int i = 0; i < 200 && lit != dark; ++i) {
        const double mid = 0.5 * (lit + dark);
        if (mid == lit || mid == dark) break;
        (inShadow(mid) ? dark : lit) = mid;
    }
    return 0.5 * (lit + dark);
}

// The closed form for a circular orbit: with the Sun at beta above the
// orbit plane and at argument of latitude uSun in it, the shadow is centred
// on uSun + pi with half-angle phi, cos phi = cos(rho) / cos(beta), where
// rho is the edge's angle off the anti-Sun line: asin(R_E / r) for the
// cylinder; for the cones the Earth's apparent radius b = asin(R_E / r)
// minus (umbra) or plus (penumbra) the Sun's, a.
TEST(Eclipse, EntryAndExitAgainstTheClosedFormOfACircularOrbit) {
    const UtcTime epoch{2020, 3, 20, 0, 0, 0.0};
    const Vector3 sunDirection = sunDirectionEci(epoch, 0.0);
    const double sunDistance = sunPosition(epoch).distance * astronomicalUnit;
    const Vector3 sun = {sunDistance * sunDirection[0], sunDistance * sunDirection[1],
                         sunDistance * sunDirection[2]};
    struct Case {
        double altitude;     // km
        double inclination;  // deg
        double raan;         // deg
    };
    const Case cases[] = {{550.0, 97.6, 0.0},   {550.0, 97.6, 60.0},  {400.0, 51.6, 200.0},
                          {800.0, 98.6, 120.0}, {1500.0, 0.0, 30.0}, {550.0, 45.0, 300.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.raan);
        const double r = wgs84::semiMajorAxis + k.altitude;
        const CircularOrbit orbit(r, k.inclination * deg, k.raan * deg);
        const double beta = std::asin(dot(sunDirection, orbit.normal));
        const double uSun = std::atan2(dot(sunDirection, orbit.q), dot(sunDirection, orbit.p));
        const double midnight = uSun + pi;
        const double earth = std::asin(wgs84::semiMajorAxis / r);
        const double sunDisc = std::asin(sunRadius / sunDistance);
        const auto halfAngle = [&](double rho) { return std::acos(std::cos(rho) / std::cos(beta)); };
        ASSERT_LT(std::fabs(beta), earth - sunDisc);  // every case has an umbra

        const auto cylinder = [&](double u) {
            return cylindricalShadow(orbit.at(u), sunDirection).shadow == Shadow::umbra;
        };
        const auto umbra = [&](double u) {
            return conicalShadow(orbit.at(u), sun).shadow == Shadow::umbra;
        };
        const auto anyShadow = [&](double u) {
            return conicalShadow(orbit.at(u), sun).shadow != Shadow::sunlit;
        };
        const double noon = uSun;
        // The cylinder: exact up to rounding.
        EXPECT_NEAR(midnight - halfAngle(earth), edge(noon, midnight, cylinder), 1e-9);
        EXPECT_NEAR(midnight + halfAngle(earth), edge(noon + 2.0 * pi, midnight, cylinder), 1e-9);
        // The cones: the Sun's parallax over the orbit (r / 1 au, 5e-5 rad)
        // is left out of the closed form; 2e-4 rad is a fiftieth of the
        // penumbra's width.
        EXPECT_NEAR(midnight - halfAngle(earth - sunDisc), edge(noon, midnight, umbra), 2e-4);
        EXPECT_NEAR(midnight + halfAngle(earth - sunDisc), edge(noon + 2.0 * pi, midnight, umbra), 2e-4);
        EXPECT_NEAR(midnight - halfAngle(earth + sunDisc), edge(noon, midnight, anyShadow), 2e-4);
        EXPECT_NEAR(midnight + halfAngle(earth + sunDisc), edge(noon + 2.0 * pi, midnight, anyShadow),
                    2e-4);
        // Through the penumbra the visible fraction falls steadily from 1 to 0.
        const double from = midnight - halfAngle(earth + sunDisc);
        const double to = midnight - halfAngle(earth - sunDisc);
        double previous = 1.0;
        for (int i = 1; i < 20; ++i) {
            const Illumination l = conicalShadow(orbit.at(from + (to - from) * i / 20.0), sun);
            if (l.shadow != Shadow::penumbra) continue;
            EXPECT_LT(l.fraction, previous);
            EXPECT_GT(l.fraction, 0.0);
            previous = l.fraction;
        }
        EXPECT_LT(previous, 0.2);
    }
}

TEST(Eclipse, NoShadowWhenTheSunIsFarEnoughOffTheOrbitPlane) {
    const Vector3 sunDirection = sunDirectionEci(UtcTime{2020, 6, 20, 21, 44, 0.0}, 0.0);
    // A dawn-dusk orbit: its normal near the Sun, beta about 80 degrees.
    const CircularOrbit orbit(wgs84::semiMajorAxis + 700.0, 98.2 * deg, 0.0);
    const Vector3 sun = {astronomicalUnit * sunDirection[0], astronomicalUnit * sunDirection[1],
                         astronomicalUnit * sunDirection[2]};
    ASSERT_GT(std::fabs(std::asin(dot(sunDirection, orbit.normal))), 60.0 * deg);
    for (int i = 0; i < 3600; ++i) {
        const Vector3 r = orbit.at(2.0 * pi * i / 3600.0);
        EXPECT_EQ(Shadow::sunlit, cylindricalShadow(r, sunDirection).shadow);
        EXPECT_SAME_BITS(1.0, conicalShadow(r, sun).fraction);
    }
}

// Beyond the umbra's tip (about 1.38 million km behind the Earth) the Earth
// is a disc inside the Sun's: the fraction left is 1 - (b / a)^2.
TEST(Eclipse, AntumbraBeyondTheUmbrasTip) {
    const Vector3 sun = {astronomicalUnit, 0.0, 0.0};
    const Vector3 far = {-2.0e6, 0.0, 0.0};
    const Illumination l = conicalShadow(far, sun);
    EXPECT_EQ(Shadow::antumbra, l.shadow);
    const double a = std::asin(sunRadius / (astronomicalUnit + 2.0e6));
    const double b = std::asin(wgs84::semiMajorAxis / 2.0e6);
    EXPECT_NEAR(1.0 - (b / a) * (b / a), l.fraction, 1e-12);
    EXPECT_EQ(Shadow::umbra, conicalShadow(Vector3{-1.0e6, 0.0, 0.0}, sun).shadow);
}

// Each layer carried to the next one's base gives that layer's nominal
// density to 0.14 % (the table is continuous as printed): a mistyped
// density or scale height breaks it.
TEST(Atmosphere, TheTableIsContinuousAndExactAtEachBase) {
    for (std::size_t i = 0; i < atmosphereLayerCount; ++i) {
        const AtmosphereLayer& l = atmosphereLayers[i];
        SCOPED_TRACE(l.baseAltitude);
        EXPECT_SAME_BITS(l.density, atmosphericDensity(l.baseAltitude));
        if (i + 1 == atmosphereLayerCount) break;
        const AtmosphereLayer& next = atmosphereLayers[i + 1];
        EXPECT_LT(l.baseAltitude, next.baseAltitude);
        const double below = atmosphericDensity(std::nextafter(next.baseAltitude, 0.0));
        EXPECT_NEAR(1.0, below / next.density, 1.5e-3);
    }
    EXPECT_SAME_BITS(0.0, atmosphereLayers[0].baseAltitude);
    EXPECT_SAME_BITS(1000.0, atmosphereLayers[atmosphereLayerCount - 1].baseAltitude);
}

TEST(Atmosphere, ByHandInALayerAndBeyondTheTable) {
    EXPECT_SAME_BITS(6.967e-13 * std::exp(-(550.0 - 500.0) / 63.822), atmosphericDensity(550.0));
    EXPECT_SAME_BITS(3.019e-15 * std::exp(-(1200.0 - 1000.0) / 268.00), atmosphericDensity(1200.0));
    EXPECT_SAME_BITS(1.225 * std::exp(-(-0.5 - 0.0) / 7.249), atmosphericDensity(-0.5));
    EXPECT_TRUE(std::isnan(atmosphericDensity(std::nan(""))));
}

// The density's altitude: Heikkinen's closed form against the five rounds
// of Bowring's iteration, from 100 km below the surface to 40 000 km up,
// pole to pole (the poles and the equator included).
TEST(GeodeticAltitude, TheClosedFormAgreesWithBowringsIteration) {
    double worst = 0.0;
    for (double altitude : {-100.0, 0.0, 0.5, 200.0, 550.0, 1000.0, 20000.0, 40000.0}) {
        for (int latitude = -90; latitude <= 90; latitude += 3) {
            for (double longitude : {-170.0, 0.0, 33.0, 120.0}) {
                const Geodetic g{latitude * deg, longitude * deg, altitude};
                const Vector3 p = ecefFromGeodetic(g);
                const double bowring = geodeticFromGeocentric(geocentricFromEcef(p)).altitude;
                worst = std::fmax(worst, std::fabs(geodeticAltitude(p) - bowring));
                EXPECT_NEAR(altitude, geodeticAltitude(p), 1e-6) << latitude << " " << longitude;
            }
        }
    }
    EXPECT_LT(worst, 1e-9);  // km: a micrometre (measured 1.5e-11)
}

}  // namespace
}  // namespace vesperlanthorn::environment

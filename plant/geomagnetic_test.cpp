// The IGRF-13 dipole against published figures: about 30 µT on the
// magnetic equator and twice that at the magnetic poles, the boreal
// geomagnetic pole of 2020.0 at 80.65° N (geodetic), 72.68° W, and the
// field turning with the Earth.
#include "plant/geomagnetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vesperlanthorn::plant {
namespace {

constexpr double a = igrf13::referenceRadius;
constexpr double degree = std::numbers::pi / 180.0;

// |m| = sqrt(g10² + g11² + h11²), in T.
const double dipoleStrength =
    std::sqrt(igrf13::g10 * igrf13::g10 + igrf13::g11 * igrf13::g11 + igrf13::h11 * igrf13::h11) *
    1e-9;

// The direction from the centre to the boreal magnetic pole, where the
// field points straight down: -m.
Vector3 borealPole() { return -unit(Vector3(igrf13::g11, igrf13::h11, igrf13::g10)); }

TEST(DipoleField, ThirtyMicroteslaOnTheMagneticEquatorAndTwiceAtThePoles) {
    EXPECT_NEAR(dipoleStrength, 29805.9e-9, 0.1e-9);
    const Vector3 pole = borealPole();
    const Vector3 onEquator = unit(cross(pole, Vector3::UnitX()));
    EXPECT_NEAR(norm(DipoleField::earthFixed(a * onEquator)), dipoleStrength, 1e-15);
    const Vector3 atPole = DipoleField::earthFixed(a * pole);
    EXPECT_NEAR(norm(atPole), 2.0 * dipoleStrength, 1e-15);
    EXPECT_NEAR(dot(unit(atPole), -pole), 1.0, 1e-15);  // straight down, into the Earth
    // At the geographic poles and on the geographic equator.
    EXPECT_NEAR(norm(DipoleField::earthFixed(Vector3(0.0, 0.0, a))), 59011.2e-9, 0.1e-9);
    for (int step = 0; step < 24; ++step) {
        const double longitude = 15.0 * step;
        const Vector3 r(a * std::cos(longitude * degree), a * std::sin(longitude * degree), 0.0);
        const double b = norm(DipoleField::earthFixed(r));
        EXPECT_GE(b, 29.8e-6);
        EXPECT_LE(b, 31.0e-6);
    }
    // An inverse cube of the distance.
    EXPECT_NEAR(norm(DipoleField::earthFixed(2.0 * a * onEquator)), dipoleStrength / 8.0, 1e-15);
}

TEST(DipoleField, TheBorealPoleOf2020IsWherePublished) {
    const Vector3 pole = borealPole();
    const double geocentric = std::asin(pole[2]);
    // Geodetic latitude on the WGS 84 ellipsoid (e² = 0.00669437999).
    const double geodetic = std::atan(std::tan(geocentric) / (1.0 - 0.00669437999));
    EXPECT_NEAR(geodetic / degree, 80.65, 0.005);
    EXPECT_NEAR(std::atan2(pole[1], pole[0]) / degree, -72.68, 0.005);
}

TEST(DipoleField, TurnsWithTheEarth) {
    const double angle0 = 0.7;
    const DipoleField field(angle0);
    const Vector3 r(5.1e6, -3.3e6, 3.9e6);  // inertial
    const double t = 3600.0;
    const double theta = angle0 + earthRotationRate * t;
    const auto rotate = [](double angle, const Vector3& v) {  // inertial from Earth-fixed
        return Vector3(std::cos(angle) * v[0] - std::sin(angle) * v[1],
                       std::sin(angle) * v[0] + std::cos(angle) * v[1], v[2]);
    };
    const Vector3 fixed = rotate(-theta, r);
    const Vector3 expected = rotate(theta, DipoleField::earthFixed(fixed));
    EXPECT_LT(norm(field.inertial(r, t) - expected), 1e-20);
    // After one sidereal turn the field at an inertial point is back.
    const double turn = 2.0 * std::numbers::pi / earthRotationRate;
    EXPECT_LT(norm(field.inertial(r, turn) - field.inertial(r, 0.0)), 1e-15 * norm(expected));
    // And it has moved in between.
    EXPECT_GT(norm(field.inertial(r, turn / 4.0) - field.inertial(r, 0.0)), 0.1 * norm(expected));
}

}  // namespace
}  // namespace vesperlanthorn::plant

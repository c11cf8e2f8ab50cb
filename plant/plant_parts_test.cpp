// The plant's smaller parts: orbit, sensors, actuators, guidance and the
// mode manager.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "plant/actuators.h"
#include "plant/guidance.h"
#include "plant/mersenne_twister.h"
#include "plant/mode_manager.h"
#include "plant/orbit.h"
#include "plant/sensors.h"
#include "test_support/bits.h"

namespace vesperlanthorn::plant {
namespace {

constexpr double degree = std::numbers::pi / 180.0;

TEST(CircularOrbit, RadiusSpeedPeriodAndPlane) {
    const CircularOrbit orbit({550e3, 97.6 * degree, 40.0 * degree, 20.0 * degree});
    EXPECT_NEAR(orbit.period(), 5738.99, 0.01);  // 95.65 minutes at 550 km
    Vector3 r, v;
    for (double t : {0.0, 1000.0, 4321.5}) {
        orbit.at(t, r, v);
        EXPECT_NEAR(norm(r), 6928137.0, 1e-6);
        EXPECT_NEAR(norm(v), std::sqrt(earthGravitationalParameter / 6928137.0), 1e-9);
        EXPECT_NEAR(dot(r, v), 0.0, 1e-3);
        // The orbit normal r × v is fixed by the inclination and the node.
        const Vector3 n = unit(cross(r, v));
        EXPECT_NEAR(std::acos(n[2]) / degree, 97.6, 1e-9);
        EXPECT_NEAR(std::atan2(n[0], -n[1]) / degree, 40.0, 1e-9);
    }
    orbit.at(0.0, r, v);  // 20 degrees past the ascending node
    EXPECT_NEAR(std::asin(r[2] / norm(r)) / degree,
                std::asin(std::sin(97.6 * degree) * std::sin(20.0 * degree)) / degree, 1e-9);
}

TEST(Sensors, NoiseIsSeededNormalAndEachSensorHasItsOwnStream) {
    NormalSource a(7, 1), b(7, 1), other(7, 2);
    double sum = 0.0, squares = 0.0;
    bool sameAsOther = true;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const double x = a.next();
        ASSERT_EQ(x, b.next());
        sameAsOther = sameAsOther && x == other.next();
        sum += x;
        squares += x * x;
    }
    EXPECT_FALSE(sameAsOther);
    EXPECT_NEAR(sum / n, 0.0, 0.02);
    EXPECT_NEAR(std::sqrt(squares / n), 1.0, 0.02);

    // Without noise a sensor gives the true value plus its bias, exactly.
    Magnetometer clean({0.0, Vector3(1e-7, 0.0, -2e-7)}, 1);
    EXPECT_EQ(clean.read(Vector3(2e-5, 3e-5, -1e-5)), Vector3(2e-5 + 1e-7, 3e-5, -1e-5 - 2e-7));
    AttitudeSensor star({0.0, Vector3(0.0, 0.0, 1e-3)}, 1);
    const Quaternion q = normalised(Quaternion(0.8, 0.2, -0.4, 0.4));
    const Quaternion m = star.read(q);
    EXPECT_NEAR(rotationAngle(multiply(conjugate(q), m)), 1e-3, 1e-15);
    // The bias is a turn about the body z axis: body z stays where it was.
    EXPECT_LT(norm(toInertial(m, Vector3::UnitZ()) - toInertial(q, Vector3::UnitZ())), 1e-15);
}

TEST(Sensors, TheGeneratorIsTheStandardsMt19937_64AndTheNoiseThePolarMethodsValues) {
    // Past several refills, from seed sequences of the sensors' form.
    for (const std::uint64_t seed : {0ull, 1ull, 123456789ull, 0xffffffffffffffffull}) {
        for (const std::uint32_t stream : {1u, 2u}) {
            const std::uint32_t low = static_cast<std::uint32_t>(seed);
            const std::uint32_t high = static_cast<std::uint32_t>(seed >> 32);
            std::seed_seq sequence{low, high, stream};
            std::mt19937_64 standard(sequence);
            MersenneTwister64 ours({low, high, stream});
            for (int i = 0; i < 2000; ++i) ASSERT_EQ(standard(), ours()) << "draw " << i;

            // The polar method one pair at a time, as the noise is defined.
            std::seed_seq again{low, high, stream};
            std::mt19937_64 g(again);
            NormalSource source(seed, stream);
            for (int pair = 0; pair < 5000; ++pair) {
                double x, y, s;
                do {
                    x = static_cast<double>(g() >> 11) * 0x1p-52 - 1.0;
                    y = static_cast<double>(g() >> 11) * 0x1p-52 - 1.0;
                    s = x * x + y * y;
                } while (s >= 1.0 || s == 0.0);
                const double f = std::sqrt(-2.0 * std::log(s) / s);
                ASSERT_TRUE(testing::identicalBits(x * f, source.next())) << "pair " << pair;
                ASSERT_TRUE(testing::identicalBits(y * f, source.next())) << "pair " << pair;
            }
        }
    }
}

TEST(Actuators, ClipPerAxisAndKeepTheWheelsWithinTheirMomentum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const MagnetorquerSpec torquers{2.0, 10.0};
    const Vector3 m = magnetorquerDipole(torquers, Vector3(3.0, -7.5, nan));
    EXPECT_EQ(m[0], 6.0);
    EXPECT_EQ(m[1], -10.0);
    EXPECT_TRUE(std::isnan(m[2]));  // a NaN command is not hidden

    const WheelSpec wheels{40.0, 0.01, 0.5};
    struct Case {
        double command, momentum, torque;
    };
    const Case cases[] = {
        {1e-4, 0.0, 0.004},        // within the limits: k_w · out0
        {1e-3, 0.0, 0.01},         // clipped to the torque limit
        {-1e-3, 0.0, -0.01},
        {1e-3, -0.499, 0.005},     // h - τ T may not pass -0.5 (T = 0.2)
        {-1e-3, 0.5, -0.0},        // a full wheel cannot take more
        {-1e-3, -0.5, -0.01},      // but can unload
        {0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const Vector3 t = wheelTorque(wheels, Vector3(c.command, 0.0, 0.0),
                                      Vector3(c.momentum, 0.0, 0.0), 0.2);
        EXPECT_NEAR(t[0], c.torque, 1e-15) << c.command << " at " << c.momentum;
        EXPECT_LE(std::fabs(c.momentum - t[0] * 0.2), 0.5 + 1e-15);
    }
}

TEST(Guidance, TargetsAndTheAttitudesTheLawsAimFor) {
    const Vector3 r(4e6, -3e6, 5e6), v(-5e3, 1e3, 4.6e3);
    PointingTarget t;
    GuidanceInputs g = guidance(t, r, v);  // nadir and LVLH
    EXPECT_LT(norm(g.in2 + unit(r)), 1e-15);
    EXPECT_LT(norm(g.in4 - unit(v)), 1e-15);
    EXPECT_LT(norm(g.in5 - unit(r)), 1e-15);
    // LVLH: body z to nadir, body y against the orbit normal.
    const Quaternion lvlh = mode2Attitude(g.in4, g.in5);
    EXPECT_LT(norm(toInertial(lvlh, Vector3::UnitZ()) + unit(r)), 1e-15);
    EXPECT_LT(norm(toInertial(lvlh, Vector3::UnitY()) + unit(cross(r, v))), 1e-15);
    // Mode 1: body -z on the target, body +x towards inertial +z.
    t.vector = VectorTarget::inertial;
    t.direction = Vector3(0.3, -0.8, 0.5);
    g = guidance(t, r, v);
    const Quaternion q = mode1Attitude(g.in2);
    EXPECT_LT(norm(toInertial(q, -Vector3::UnitZ()) - unit(t.direction)), 1e-15);
    const Vector3 x = toInertial(q, Vector3::UnitX());
    EXPECT_NEAR(dot(x, unit(t.direction)), 0.0, 1e-15);
    EXPECT_GT(x[2], 0.0);
    EXPECT_NEAR(dot(cross(x, Vector3::UnitZ()), unit(t.direction)), 0.0, 1e-15);
    t.vector = VectorTarget::orbitNormal;
    EXPECT_LT(norm(guidance(t, r, v).in2 - unit(cross(r, v))), 1e-15);
    // Along the inertial z axis the turn about it is free; x is then +x.
    const Quaternion polar = mode1Attitude(Vector3(0.0, 0.0, -1.0));
    EXPECT_LT(norm(toInertial(polar, Vector3::UnitX()) - Vector3::UnitX()), 1e-15);
}

// Mode 1's alignment gap: within a cosine of 1e-6 of inertial ±z the law
// aims only the boresight, and the error measured there is the boresight's
// angle to the target, whatever the turn about it.
TEST(Guidance, TheAlignmentGapAndTheBoresightError) {
    const double inside = std::acos(1.0 - 0.9e-6), outside = std::acos(1.0 - 1.1e-6);
    const struct {
        Vector3 in2;
        bool free;
    } cases[] = {
        {Vector3(0.0, 0.0, 1.0), true},
        {Vector3(0.0, 0.0, -2.0), true},  // any length, either sign
        {Vector3(std::sin(inside), 0.0, std::cos(inside)), true},
        {Vector3(0.0, std::sin(outside), -std::cos(outside)), false},
        {Vector3(0.3, -0.8, 0.5), false},
        {Vector3(1.0, 0.0, 0.0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(mode1LeavesTurnFree(c.in2), c.free) << c.in2.transpose();
    // Body -z on inertial +z (half a turn about x), then 20 degrees about the
    // target: no boresight error, while the full aim is 20 degrees away.
    const double half = 10.0 * std::numbers::pi / 180.0;
    const Quaternion turned(0.0, std::cos(half), std::sin(half), 0.0);
    const Vector3 z = Vector3::UnitZ();
    EXPECT_LT(boresightError(turned, z), 1e-15);
    EXPECT_NEAR(angleFrom(mode1Aim(z), turned), 2.0 * half, 1e-15);
    // Off the target by a known angle: a turn of 0.3 rad about body x.
    const Quaternion tilted = multiply(turned, Quaternion(std::cos(0.15), std::sin(0.15), 0.0, 0.0));
    EXPECT_NEAR(boresightError(tilted, z), 0.3, 1e-15);
}

TEST(ModeManager, PhasesByTimeOrUntilTheRateHasStayedLow) {
    const std::vector<PhasePlan> plans{{0, 10, true, 0.01, 3}, {2, 4, false, 0.0, 1}};
    ModeManager m(plans);
    const double rates[] = {0.5, 0.005, 0.005, 0.02, 0.005, 0.005, 0.005};
    int steps = 0;
    for (double rate : rates) {
        ASSERT_EQ(m.phase(), 0u);
        m.stepDone(rate);
        ++steps;
    }
    EXPECT_EQ(steps, 7);       // three steps in a row below 0.01 ended it
    EXPECT_EQ(m.phase(), 1u);  // the rate does not matter in a timed phase
    for (int i = 0; i < 4; ++i) m.stepDone(1.0);
    EXPECT_TRUE(m.finished());
    ModeManager never(plans);  // the detumble phase lasts at most its steps
    for (int i = 0; i < 10; ++i) never.stepDone(1.0);
    EXPECT_EQ(never.phase(), 1u);
}

}  // namespace
}  // namespace vesperlanthorn::plant

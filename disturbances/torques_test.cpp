#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "disturbances/environment_torques.h"
#include "disturbances/torques.h"
#include "environment/sun.h"
#include "plant/geomagnetic.h"
#include "plant/orbit.h"
#include "plant/rigid_body.h"
#include "test_support/bits.h"

namespace vesperlanthorn::disturbances {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double mu = plant::earthGravitationalParameter;

void expectNear(const Vector3& expected, const Vector3& actual, double relative) {
    const double scale = plant::norm(expected);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], actual[i], relative * scale) << "axis " << i;
}

TEST(GravityGradient, ByHand) {
    const double r = 7.0e6;
    const double k = 3.0 * mu / (r * r * r);
    const double h = std::sqrt(0.5);
    Matrix3 diagonal = Matrix3::Zero();
    diagonal.diagonal() << 10.0, 20.0, 30.0;
    Matrix3 full;
    full << 10.0, 1.0, -2.0, 1.0, 20.0, 0.5, -2.0, 0.5, 30.0;
    struct Case {
        Matrix3 inertia;
        Vector3 position;
        Vector3 torque;  // u x J u, by hand
    };
    const Case cases[] = {
        {diagonal, Vector3(h, h, 0.0) * r, Vector3(0.0, 0.0, 0.5 * (20.0 - 10.0))},
        {diagonal, Vector3(0.0, h, -h) * r, Vector3(0.5 * (20.0 - 30.0), 0.0, 0.0)},
        {diagonal, Vector3(0.0, 0.0, -1.0) * r, Vector3::Zero()},  // along a principal axis
        {Matrix3::Identity() * 7.0, Vector3(0.3, -0.4, 1.2) * 6.0e6, Vector3::Zero()},  // a sphere
        // u = z: u x J u = z x (J_xz, J_yz, J_zz) = (-J_yz, J_xz, 0).
        {full, Vector3(0.0, 0.0, 1.0) * r, Vector3(-0.5, -2.0, 0.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.transpose());
        const double rc = plant::norm(c.position);
        const Vector3 t = gravityGradientTorque(c.inertia, c.position);
        const Vector3 expected = (3.0 * mu / (rc * rc * rc)) * c.torque;
        if (c.torque == Vector3::Zero()) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(0.0, t[i], 1e-12 * k * 30.0);
        } else {
            expectNear(expected, t, 1e-14);
        }
    }
    // The inverse cube of the distance.
    const Vector3 near = gravityGradientTorque(diagonal, Vector3(h, h, 0.0) * r);
    const Vector3 far = gravityGradientTorque(diagonal, Vector3(h, h, 0.0) * (2.0 * r));
    expectNear(near / 8.0, far, 1e-15);
}

// A body held nadir-pointing by nothing but the gravity gradient swings in
// pitch at w_p = n sqrt(3 (Jx - Jz) / Jy). Axes: x along the velocity
// (roll), y along the negative orbit normal (pitch), z to nadir (yaw);
// stable in pitch for Jx > Jz. The torque goes in through the wheel-torque
// input of the plant's rigid body, held over each 0.5 s period and with the
// wheel momentum cleared after it: pitch alone keeps the rate and the
// momentum along y, where they do not couple.
TEST(GravityGradient, PitchLibrationOfANadirPointingBody) {
    struct Case {
        double jx, jy, jz;
    };
    for (const Case& c : {Case{12.0, 10.0, 4.0}, Case{8.0, 6.0, 2.0}, Case{3.0, 5.0, 2.5}}) {
        SCOPED_TRACE(c.jx);
        Matrix3 inertia = Matrix3::Zero();
        inertia.diagonal() << c.jx, c.jy, c.jz;
        const plant::RigidBody body(inertia);
        const plant::CircularOrbit orbit(plant::OrbitElements{550e3, 0.0, 0.0, 0.0});
        const double n = orbit.meanMotion();
        const double expected = 2.0 * pi / (n * std::sqrt(3.0 * (c.jx - c.jz) / c.jy));

        const auto lvlh = [&](double t, Vector3& x, Vector3& z) {
            Vector3 r, v;
            orbit.at(t, r, v);
            x = plant::unit(v);
            z = -plant::unit(r);
        };
        Vector3 x, z;
        lvlh(0.0, x, z);
        Matrix3 aim;
        aim.row(0) = x;
        aim.row(1) = plant::cross(z, x);
        aim.row(2) = z;
        const double amplitude = 0.01;  // rad
        plant::BodyState s;
        s.attitude = plant::multiply(plant::fromAttitudeMatrix(aim),
                                     plant::fromRotationVector(Vector3(0.0, amplitude, 0.0)));
        s.rate = Vector3(0.0, -n, 0.0);

        const double dt = 0.5;
        std::vector<double> crossings;
        double previous = amplitude;
        double biggest = 0.0;
        for (int k = 1; k * dt < 4.5 * expected; ++k) {
            const double t0 = (k - 1) * dt;
            Vector3 r, v;
            orbit.at(t0, r, v);
            plant::Actuation a;
            a.wheelTorque = gravityGradientTorque(inertia, plant::toBody(s.attitude, r));
            s = body.advance(s, a, dt, 4);
            s.wheelMomentum = Vector3::Zero();
            lvlh(k * dt, x, z);
            const Vector3 bodyX = plant::toInertial(s.attitude, Vector3(1.0, 0.0, 0.0));
            const double pitch = std::atan2(-plant::dot(bodyX, z), plant::dot(bodyX, x));
            biggest = std::fmax(biggest, std::fabs(pitch));
            if ((previous < 0.0) != (pitch < 0.0)) {
                crossings.push_back(t0 + dt * previous / (previous - pitch));
            }
            previous = pitch;
        }
        ASSERT_GE(crossings.size(), 8u);
        const double period = 2.0 * (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
        EXPECT_NEAR(1.0, period / expected, 2e-4) << "period " << period << " s";
        // A libration, not a tumble. (The torque held over each period lags
        // the swing by half a period, which pumps it by some 0.6 % here.)
        EXPECT_LT(biggest, 1.01 * amplitude);
        EXPECT_GT(biggest, amplitude);
    }
}

TEST(ResidualDipole, TheDipoleCrossedWithTheField) {
    expectNear(Vector3(0.0, 2e-5 * 1.5, 0.0),
               residualDipoleTorque(Vector3(0.0, 0.0, 1.5), Vector3(2e-5, 0.0, 0.0)), 0.0);
    const Vector3 m(0.1, -0.2, 0.05), b(1e-5, 3e-5, -2e-5);
    const Vector3 t = residualDipoleTorque(m, b);
    EXPECT_SAME_BITS(-0.2 * -2e-5 - 0.05 * 3e-5, t[0]);
    EXPECT_SAME_BITS(0.05 * 1e-5 - 0.1 * -2e-5, t[1]);
    EXPECT_SAME_BITS(0.1 * 3e-5 - -0.2 * 1e-5, t[2]);
    EXPECT_SAME_BITS(0.0, plant::dot(residualDipoleTorque(m, 4.0 * m), Vector3(1.0, 1.0, 1.0)));
}

TEST(Drag, TheAtmosphereTurnsWithTheEarth) {
    const Vector3 v = velocityRelativeToAtmosphere(Vector3(7.0e6, 0.0, 1.0e6), Vector3(0.0, 7500.0, 10.0));
    EXPECT_SAME_BITS(0.0, v[0]);
    EXPECT_SAME_BITS(7500.0 - plant::earthRotationRate * 7.0e6, v[1]);  // 510 m/s less
    EXPECT_SAME_BITS(10.0, v[2]);
    const Vector3 w = velocityRelativeToAtmosphere(Vector3(0.0, 7.0e6, 0.0), Vector3::Zero());
    EXPECT_SAME_BITS(plant::earthRotationRate * 7.0e6, w[0]);
}

// A flat plate of 1 m^2 with its normal on body x, its centre of pressure
// 0.2 m along z, the flow arriving 30 degrees off the normal in the x-y
// plane at 7.5 km/s: it shows cos 30 of its area, the force is
// 1/2 rho Cd A cos30 v^2 against the flow, the torque c x F.
TEST(Drag, AFlatPlateByHand) {
    const double rho = 1e-12, cd = 2.2, speed = 7500.0;
    const double c30 = std::sqrt(3.0) / 2.0, s30 = 0.5;
    Surface plate;
    plate.area = 1.0;
    plate.normal = Vector3(1.0, 0.0, 0.0);
    plate.centreOfPressure = Vector3(0.0, 0.0, 0.2);
    const double force = 0.5 * rho * cd * (1.0 * c30) * speed * speed;  // 5.35853e-5 N
    const double fx = -force * c30, fy = -force * s30;
    const Vector3 expected(-0.2 * fy, 0.2 * fx, 0.0);  // (5.35853e-6, -9.28125e-6, 0) N m
    expectNear(expected, dragTorque(plate, cd, rho, Vector3(c30, s30, 0.0) * speed), 1e-14);
    EXPECT_NEAR(5.35853e-6, expected[0], 1e-11);
    EXPECT_NEAR(-9.28125e-6, expected[1], 1e-11);
    // Either face meets the flow alike; edge-on, nothing; at rest, nothing.
    expectNear(-expected, dragTorque(plate, cd, rho, -Vector3(c30, s30, 0.0) * speed), 1e-14);
    EXPECT_EQ(Vector3::Zero(), dragTorque(plate, cd, rho, Vector3(0.0, speed, 0.0)));
    EXPECT_EQ(Vector3::Zero(), dragTorque(plate, cd, rho, Vector3::Zero()));
    // With no normal, the whole area faces the flow at any attitude.
    Surface ball = plate;
    ball.normal = Vector3::Zero();
    expectNear(expected / c30, dragTorque(ball, cd, rho, Vector3(c30, s30, 0.0) * speed), 1e-14);
}

// A 2 m^2 plate facing the Sun (normal and Sun on body z), reflectivity
// 0.6, its centre of pressure 5 cm along x: F = -P (1 + 0.6) 2 z at 1 au.
TEST(SolarPressure, AFlatPlateByHand) {
    Surface plate;
    plate.area = 2.0;
    plate.normal = Vector3(0.0, 0.0, 1.0);
    plate.centreOfPressure = Vector3(0.05, 0.0, 0.0);
    const Vector3 sun(0.0, 0.0, 1.0);
    const double au = astronomicalUnitMetres;
    const Vector3 expected(0.0, 0.05 * 4.56e-6 * 1.6 * 2.0, 0.0);  // 7.296e-7 N m
    expectNear(expected, solarPressureTorque(plate, 0.6, sun, au, 1.0), 1e-15);
    expectNear(4.0 * expected, solarPressureTorque(plate, 0.6, sun, 0.5 * au, 1.0), 1e-15);
    expectNear(0.25 * expected, solarPressureTorque(plate, 0.6, sun, au, 0.25), 1e-15);
    EXPECT_EQ(Vector3::Zero(), solarPressureTorque(plate, 0.6, sun, au, 0.0));  // umbra
    // 60 degrees off the normal: half the area, the force along the Sun line.
    const Vector3 tilted(std::sqrt(3.0) / 2.0, 0.0, 0.5);
    const Vector3 f = -4.56e-6 * 1.6 * (2.0 * 0.5) * tilted;
    expectNear(plant::cross(plate.centreOfPressure, f), solarPressureTorque(plate, 0.6, tilted, au, 1.0),
               1e-14);
}

// One instant through the environment: in the Earth's shadow the Sun
// pushes on nothing; on the day side it does, away from the Sun; the
// other three are the plain models' in body axes.
TEST(DisturbanceTorques, AnInstantOfAnOrbitThroughTheEnvironment) {
    const environment::UtcTime epoch{2020, 3, 20, 0, 0, 0.0};
    const environment::Vector3 s = environment::sunDirectionEci(epoch, 0.0);
    const Vector3 sun(s[0], s[1], s[2]);
    DisturbanceModel model;
    model.inertia.diagonal() << 12.0, 10.0, 4.0;
    model.residualDipole = Vector3(0.01, 0.0, -0.02);
    model.drag.area = 0.5;
    model.drag.centreOfPressure = Vector3(0.0, 0.03, 0.0);
    model.solar.area = 1.0;
    model.solar.centreOfPressure = Vector3(0.04, 0.0, 0.0);
    model.reflectivity = 0.3;
    const double r = plant::earthEquatorialRadius + 550e3;
    const Vector3 field(1e-5, -2e-5, 3e-5);
    const Quaternion q = plant::fromRotationVector(Vector3(0.2, -0.1, 0.4));
    // Equatorial, the day side facing the Sun and the night side behind.
    const Vector3 up = plant::unit(Vector3(sun[0], sun[1], 0.0));
    const Vector3 velocity = std::sqrt(mu / r) * Vector3(-up[1], up[0], 0.0);
    const DisturbanceTorques day = disturbanceTorques(model, q, r * up, velocity, field, epoch, 0.0);
    const DisturbanceTorques night = disturbanceTorques(model, q, -r * up, -velocity, field, epoch, 0.0);
    EXPECT_EQ(Vector3::Zero(), night.solarPressure);
    const Vector3 sunBody = plant::toBody(q, sun);
    expectNear(solarPressureTorque(model.solar, 0.3, sunBody, environment::sunPosition(epoch).distance * astronomicalUnitMetres, 1.0),
               day.solarPressure, 1e-3);
    expectNear(gravityGradientTorque(model.inertia, plant::toBody(q, r * up)), day.gravityGradient, 1e-15);
    expectNear(residualDipoleTorque(model.residualDipole, plant::toBody(q, field)), day.magnetic, 1e-15);
    // The density of 550 km, the flow of the orbit less the turning air.
    const Vector3 flow = plant::toBody(q, velocityRelativeToAtmosphere(r * up, velocity));
    const double rho = 6.967e-13 * std::exp(-(550.0 - 500.0) / 63.822);
    expectNear(dragTorque(model.drag, 2.2, rho, flow), day.drag, 1e-9);
    expectNear(((day.gravityGradient + day.magnetic) + day.drag) + day.solarPressure, day.total(), 0.0);
}

}  // namespace
}  // namespace vesperlanthorn::disturbances

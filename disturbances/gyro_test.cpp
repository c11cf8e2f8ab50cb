#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "disturbances/gyro.h"
#include "test_support/bits.h"

namespace vesperlanthorn::disturbances {
namespace {

using plant::Vector3;

// The overlapping Allan deviation of one axis at tau = m dt, from the
// angle (the rate summed over the periods).
double allanDeviation(const std::vector<double>& angle, std::size_t m, double dt) {
    const double tau = static_cast<double>(m) * dt;
    double sum = 0.0;
    const std::size_t terms = angle.size() - 2 * m;
    for (std::size_t k = 0; k < terms; ++k) {
        const double d = (angle[k + 2 * m] - 2.0 * angle[k + m]) + angle[k];
        sum += d * d;
    }
    return std::sqrt(sum / (2.0 * tau * tau * static_cast<double>(terms)));
}

// Readings of a gyro at rest on each axis, as angles.
std::vector<std::vector<double>> angles(const GyroSpec& spec, double dt, std::size_t count,
                                        std::uint64_t seed, Vector3* mean = nullptr) {
    Gyro gyro(spec, dt, seed);
    std::vector<std::vector<double>> theta(3, std::vector<double>(count + 1, 0.0));
    Vector3 sum = Vector3::Zero();
    for (std::size_t k = 0; k < count; ++k) {
        const Vector3 w = gyro.read(Vector3::Zero());
        sum += w;
        for (int i = 0; i < 3; ++i) theta[i][k + 1] = theta[i][k] + w[i] * dt;
    }
    if (mean) *mean = sum / static_cast<double>(count);
    return theta;
}

// Angle random walk alone: sigma(tau) = N / sqrt(tau), a slope of -1/2 on
// the log-log plot; the bias does not show in it, and is the mean.
TEST(Gyro, AngleRandomWalkAndBias) {
    GyroSpec spec;
    spec.angleRandomWalk = 1e-4;  // rad/s^(1/2), 0.34 deg per root hour
    spec.bias = Vector3(1e-3, -2e-3, 5e-4);
    const double dt = 0.1;
    const std::size_t count = 1u << 18;
    Vector3 mean;
    const auto theta = angles(spec, dt, count, 7, &mean);
    // The mean's own scatter: N / sqrt(dt) / sqrt(count) = 6e-7 rad/s.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(spec.bias[i], mean[i], 3e-6) << "axis " << i;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (std::size_t m : {1u, 4u, 16u, 64u, 256u}) {
            const double tau = static_cast<double>(m) * dt;
            EXPECT_NEAR(1.0, allanDeviation(theta[i], m, dt) * std::sqrt(tau) / spec.angleRandomWalk, 0.05)
                << "m " << m;
        }
        const double slope = std::log(allanDeviation(theta[i], 256, dt) / allanDeviation(theta[i], 1, dt)) /
                             std::log(256.0);
        EXPECT_NEAR(-0.5, slope, 0.02);
    }
}

// Rate random walk alone: sigma(tau) = K sqrt(tau / 3), a slope of +1/2;
// the bias wanders by K sqrt(t).
TEST(Gyro, RateRandomWalk) {
    GyroSpec spec;
    spec.rateRandomWalk = 1e-7;  // rad/s^(3/2)
    const double dt = 1.0;
    const std::size_t count = 1u << 18;
    const auto theta = angles(spec, dt, count, 11);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (std::size_t m : {4u, 32u, 256u, 1024u}) {
            const double tau = static_cast<double>(m) * dt;
            EXPECT_NEAR(1.0, allanDeviation(theta[i], m, dt) / (spec.rateRandomWalk * std::sqrt(tau / 3.0)),
                        0.15)
                << "m " << m;
        }
        const double slope = std::log(allanDeviation(theta[i], 1024, dt) / allanDeviation(theta[i], 4, dt)) /
                             std::log(256.0);
        EXPECT_NEAR(0.5, slope, 0.05);
    }
}

TEST(Gyro, DeterministicFromItsSeed) {
    GyroSpec spec;
    spec.angleRandomWalk = 2e-5;
    spec.rateRandomWalk = 3e-8;
    spec.bias = Vector3(1e-4, 0.0, -1e-4);
    Gyro a(spec, 0.5, 42), b(spec, 0.5, 42), c(spec, 0.5, 43);
    bool differs = false;
    for (int k = 0; k < 1000; ++k) {
        const Vector3 rate(0.01 * k, -0.002, 0.003);
        const Vector3 ra = a.read(rate), rb = b.read(rate), rc = c.read(rate);
        for (int i = 0; i < 3; ++i) {
            ASSERT_SAME_BITS(ra[i], rb[i]);
            differs = differs || ra[i] != rc[i];
        }
    }
    EXPECT_TRUE(differs);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(a.bias()[i], b.bias()[i]);
}

TEST(Gyro, WithoutNoiseTheRatePlusTheBias) {
    GyroSpec spec;
    spec.bias = Vector3(1e-4, -0.0, 3e-3);
    Gyro g(spec, 0.1, 1);
    const Vector3 rate(0.1, -0.0, -2e-3);
    for (int k = 0; k < 3; ++k) {
        const Vector3 w = g.read(rate);
        for (int i = 0; i < 3; ++i) EXPECT_IDENTICAL_BITS(rate[i] + spec.bias[i], w[i]);
    }
}

}  // namespace
}  // namespace vesperlanthorn::disturbances

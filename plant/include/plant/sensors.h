// Sensors with noise and bias. The noise is the plant's own: a seeded
// mt19937_64 per sensor, never the C library's rand (which belongs to
// the block's fault injector), so that noise does not change which faults
// are drawn. Each sensor draws the same number of values at every reading,
// whatever the flight does, so two flights from one seed see the same noise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "plant/algebra.h"
#include "plant/mersenne_twister.h"

namespace vesperlanthorn::plant {

// Standard normal values: Marsaglia's polar method on uniforms from the top
// 53 bits of a mt19937_64 (MersenneTwister64, the same values). The
// generator is fixed by the C++ standard; the
// values also depend on the C library's log. They are worked out a batch
// ahead (the same values in the same order as one pair at a time), so that
// the logarithms, divisions and square roots of many pairs overlap.
class NormalSource {
public:
    // stream: one generator per sensor from the one seed.
    NormalSource(std::uint64_t seed, std::uint64_t stream);
    double next() {
        if (at_ == batch) refill();
        return values_[at_++];
    }
    Vector3 nextVector() {
        const double x = next();
        const double y = next();
        return {x, y, next()};
    }

private:
    static constexpr std::size_t batch = 64;  // even: values come in pairs
    void refill();

    MersenneTwister64 generator_;
    std::array<double, batch> values_{};
    std::size_t at_ = batch;
};

struct MagnetometerSpec {
    double noise = 0.0;                // T, standard deviation per axis
    Vector3 bias = Vector3::Zero();    // T, body frame
};

// in0: the field in body components, plus bias and noise.
class Magnetometer {
public:
    Magnetometer(const MagnetometerSpec& spec, std::uint64_t seed);
    Vector3 read(const Vector3& bodyField);

private:
    MagnetometerSpec spec_;
    NormalSource noise_;
};

struct AttitudeSensorSpec {
    double noise = 0.0;               // rad, standard deviation per body axis
    Vector3 bias = Vector3::Zero();   // rad, a fixed small rotation (rotation vector, body frame)
};

// in1 and in3: the attitude, turned by the bias and noise rotation, which
// is taken in the body frame: q_measured = q ⊗ rotation(bias + noise).
class AttitudeSensor {
public:
    AttitudeSensor(const AttitudeSensorSpec& spec, std::uint64_t seed);
    Quaternion read(const Quaternion& attitude);

private:
    AttitudeSensorSpec spec_;
    NormalSource noise_;
};

}  // namespace vesperlanthorn::plant

// A rate gyro: the body rate plus a bias that wanders (rate random walk)
// and white rate noise (angle random walk), read once a period. The
// discrete model is Farrenkopf's, exact for a rate integrated over the
// period:
//   b_{k+1} = b_k + sigma_u sqrt(dt) n_u
//   w_meas  = w + (b_{k+1} + b_k) / 2 + sqrt(sigma_v^2 / dt + sigma_u^2 dt / 12) n_v
// with n_u, n_v standard normal per axis. The noise is the plant's own
// (NormalSource: a seeded mt19937_64) on a stream of its own, so that a
// gyro beside the magnetometer and the attitude sensor changes neither's
// noise. Each reading draws six values (n_v, then n_u), or none when both
// noises are zero.
#pragma once

#include <cstdint>

#include "plant/algebra.h"
#include "plant/sensors.h"

namespace vesperlanthorn::disturbances {

struct GyroSpec {
    double angleRandomWalk = 0.0;                 // sigma_v, rad/s^(1/2) (rad/s per root hertz)
    double rateRandomWalk = 0.0;                  // sigma_u, rad/s^(3/2)
    plant::Vector3 bias = plant::Vector3::Zero();  // rad/s, body axes, at the first reading
};

class Gyro {
public:
    // One reading every `period` seconds (> 0).
    Gyro(const GyroSpec& spec, double period, std::uint64_t seed);

    // The measured rate (rad/s, body axes) for the true rate over the period.
    plant::Vector3 read(const plant::Vector3& rate);

    // The bias the next reading starts from.
    const plant::Vector3& bias() const { return bias_; }

private:
    plant::Vector3 bias_;
    double rateNoise_;  // sqrt(sigma_v^2 / dt + sigma_u^2 dt / 12)
    double biasStep_;   // sigma_u sqrt(dt)
    bool noisy_;
    plant::NormalSource noise_;
};

}  // namespace vesperlanthorn::disturbances

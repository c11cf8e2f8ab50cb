/*
 * Models a rate gyro whose noise sizes are fixed at construction, while each reading moves the
 * bias on.
 */
#include "disturbances/gyro.h"

#include <cmath>

namespace vesperlanthorn::disturbances {
namespace {

// The plant's sensors use streams 1 (magnetometer) and 2 (attitude sensor).
constexpr std::uint64_t gyroStream = 3;

}  // namespace

// The period must be positive, as it is a divisor. With only an angle random walk of 1e-4 and a
// period of 0.1, rateNoise_ is about 3.16e-4.
Gyro::Gyro(const GyroSpec& spec, double period, std::uint64_t seed)
    : bias_(spec.bias),
      rateNoise_(std::sqrt(spec.angleRandomWalk * spec.angleRandomWalk / period +
                           spec.rateRandomWalk * spec.rateRandomWalk * period / 12.0)),
      biasStep_(spec.rateRandomWalk * std::sqrt(period)),
      noisy_(spec.angleRandomWalk != 0.0 || spec.rateRandomWalk != 0.0),
      noise_(seed, gyroStream) {}

plant::Vector3 Gyro::read(const plant::Vector3& rate) {
    if (!noisy_) return rate + bias_;
    // Separate statements fix the order of the draws, which a single expression would leave
    // unspecified.
    const plant::Vector3 white = noise_.nextVector();
    const plant::Vector3 next = bias_ + biasStep_ * noise_.nextVector();
    const plant::Vector3 measured = (rate + 0.5 * (bias_ + next)) + rateNoise_ * white;
    bias_ = next;
    return measured;
}

}  // namespace vesperlanthorn::disturbances

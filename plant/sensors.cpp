#include "plant/sensors.h"

#include <numbers>

namespace vesperlanthorn::plant {
namespace {

constexpr std::uint64_t magnetometerStream = 1;
constexpr std::uint64_t attitudeStream = 2;

}  // namespace

NormalSource::NormalSource(std::uint64_t seed, std::uint64_t stream) {
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                           static_cast<std::uint32_t>(stream)};
    generator_.seed(sequence);
}

double NormalSource::next() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    constexpr double toUnit = 0x1p-53;
    // u1 in (0, 1], so that its logarithm is finite; u2 in [0, 1).
    const double u1 = static_cast<double>((generator_() >> 11) + 1) * toUnit;
    const double u2 = static_cast<double>(generator_() >> 11) * toUnit;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_ = radius * std::sin(angle);
    hasSpare_ = true;
    return radius * std::cos(angle);
}

Magnetometer::Magnetometer(const MagnetometerSpec& spec, std::uint64_t seed)
    : spec_(spec), noise_(seed, magnetometerStream) {}

Vector3 Magnetometer::read(const Vector3& bodyField) {
    if (spec_.noise == 0.0) return bodyField + spec_.bias;
    return (bodyField + spec_.bias) + spec_.noise * noise_.nextVector();
}

AttitudeSensor::AttitudeSensor(const AttitudeSensorSpec& spec, std::uint64_t seed)
    : spec_(spec), noise_(seed, attitudeStream) {}

Quaternion AttitudeSensor::read(const Quaternion& attitude) {
    Vector3 error = spec_.bias;
    if (spec_.noise != 0.0) error += spec_.noise * noise_.nextVector();
    return multiply(attitude, fromRotationVector(error));
}

}  // namespace vesperlanthorn::plant

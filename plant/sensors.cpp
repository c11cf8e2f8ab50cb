#include "plant/sensors.h"

#include <cmath>

namespace vesperlanthorn::plant {
namespace {

constexpr std::uint64_t magnetometerStream = 1;
constexpr std::uint64_t attitudeStream = 2;

}  // namespace

NormalSource::NormalSource(std::uint64_t seed, std::uint64_t stream)
    : generator_({static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                  static_cast<std::uint32_t>(stream)}) {}

void NormalSource::refill() {
    // Marsaglia's polar method: a point uniform in the unit disc gives two
    // independent normal values, without sine or cosine. First the points
    // (every draw of the generator, in order; a rejected point is simply
    // overwritten), then the scale of each accepted one.
    constexpr double toUnit = 0x1p-52;
    constexpr std::size_t pairs = batch / 2;
    double xs[pairs], ys[pairs], ss[pairs];
    std::size_t accepted = 0;
    while (accepted < pairs) {
        const double x = static_cast<double>(generator_() >> 11) * toUnit - 1.0;  // [-1, 1)
        const double y = static_cast<double>(generator_() >> 11) * toUnit - 1.0;
        const double s = x * x + y * y;
        xs[accepted] = x;
        ys[accepted] = y;
        ss[accepted] = s;
        accepted += s < 1.0 && s != 0.0;
    }
    for (std::size_t i = 0; i < pairs; ++i) {
        const double f = std::sqrt(-2.0 * std::log(ss[i]) / ss[i]);
        values_[2 * i] = xs[i] * f;
        values_[2 * i + 1] = ys[i] * f;
    }
    at_ = 0;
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

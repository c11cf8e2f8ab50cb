#include "plant/sensors.h"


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
    // Marsaglia's polar method: a point uniform in the unit disc gives two
    // independent normal values, without sine or cosine.
    constexpr double toUnit = 0x1p-52;
    double x, y, s;
    do {
        x = static_cast<double>(generator_() >> 11) * toUnit - 1.0;  // [-1, 1)
        y = static_cast<double>(generator_() >> 11) * toUnit - 1.0;
        s = x * x + y * y;
    } while (s >= 1.0 || s == 0.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = y * f;
    hasSpare_ = true;
    return x * f;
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

#include "environment/eclipse.h"

#include <cmath>
#include <numbers>

#include "environment/geodesy.h"

namespace vesperlanthorn::environment {
namespace {

double dot(const Vector3& a, const Vector3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

}  // namespace

Illumination cylindricalShadow(const Vector3& position, const Vector3& sunDirection) {
    const double along = dot(position, sunDirection);
    if (along >= 0.0) return {Shadow::sunlit, 1.0};
    const Vector3 off = {position[0] - along * sunDirection[0], position[1] - along * sunDirection[1],
                         position[2] - along * sunDirection[2]};
    if (dot(off, off) < wgs84::semiMajorAxis * wgs84::semiMajorAxis) return {Shadow::umbra, 0.0};
    return {Shadow::sunlit, 1.0};
}

Illumination conicalShadow(const Vector3& position, const Vector3& sun) {
    const Vector3 toSun = {sun[0] - position[0], sun[1] - position[1], sun[2] - position[2]};
    const double sunDistance = std::sqrt(dot(toSun, toSun));
    const double radius = std::sqrt(dot(position, position));
    const double a = std::asin(sunRadius / sunDistance);       // the Sun's apparent radius
    const double b = std::asin(wgs84::semiMajorAxis / radius);  // the Earth's
    // The angle between the Earth's centre and the Sun's, seen from the spacecraft.
    double cosC = -dot(position, toSun) / (radius * sunDistance);
    cosC = cosC > 1.0 ? 1.0 : (cosC < -1.0 ? -1.0 : cosC);
    const double c = std::acos(cosC);
    if (c >= a + b) return {Shadow::sunlit, 1.0};
    if (c <= b - a) return {Shadow::umbra, 0.0};
    if (c <= a - b) return {Shadow::antumbra, 1.0 - (b * b) / (a * a)};
    // The two discs overlap in part: the area of the lens.
    // (Kept inside the cosines' range against rounding at the edges.)
    const double x = ((c * c + a * a) - b * b) / (2.0 * c);
    const double y = std::sqrt(std::fmax(a * a - x * x, 0.0));
    const auto angle = [](double cosine) { return std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))); };
    const double covered = (a * a * angle(x / a) + b * b * angle((c - x) / b)) - c * y;
    return {Shadow::penumbra, 1.0 - covered / (std::numbers::pi * a * a)};
}

}  // namespace vesperlanthorn::environment

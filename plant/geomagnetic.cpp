/*
 * Computes a centred dipole's field: inertial turns the position into Earth-fixed axes, calls
 * earthFixed and turns the result back.
 */
#include "plant/geomagnetic.h"

namespace vesperlanthorn::plant {

Vector3 DipoleField::earthFixed(const Vector3& position) {
    const Vector3 m(igrf13::g11 * 1e-9, igrf13::h11 * 1e-9, igrf13::g10 * 1e-9);  // T
    // Must not be zero, as it divides twice below.
    const double r = norm(position);
    const Vector3 radial = position / r;
    const double scale = igrf13::referenceRadius / r;
    // At the reference radius this gives -m on the magnetic equator and 2m along the axis.
    return (scale * scale * scale) * ((3.0 * dot(m, radial)) * radial - m);
}

Vector3 DipoleField::inertial(const Vector3& position, double t) const {
    const double angle = earthAngle(t);
    const double c = std::cos(angle), s = std::sin(angle);
    // Earth-fixed = R3(angle) inertial, and back with its transpose.
    const Vector3 fixed(c * position[0] + s * position[1], c * position[1] - s * position[0],
                        position[2]);
    const Vector3 b = earthFixed(fixed);
    return {c * b[0] - s * b[1], s * b[0] + c * b[1], b[2]};
}

}  // namespace vesperlanthorn::plant

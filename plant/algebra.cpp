#include "plant/algebra.h"

namespace vesperlanthorn::plant {

Quaternion fromRotationVector(const Vector3& phi) {
    const double angle = norm(phi);
    if (angle == 0.0) return {1.0, 0.0, 0.0, 0.0};
    const double s = std::sin(0.5 * angle) / angle;
    return {std::cos(0.5 * angle), s * phi[0], s * phi[1], s * phi[2]};
}

Quaternion fromAttitudeMatrix(const Matrix3& a) {
    // For A(q): A12 - A21 = 4 q0 q1, A20 - A02 = 4 q0 q2, A01 - A10 = 4 q0 q3,
    // the sums of opposite off-diagonal elements are 4 qi qj, and
    // 1 + trace = 4 q0², 1 + A00 - A11 - A22 = 4 q1², and so on.
    const double trace = (a(0, 0) + a(1, 1)) + a(2, 2);
    Quaternion q;
    if (trace >= a(0, 0) && trace >= a(1, 1) && trace >= a(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + trace);  // 4 q0
        q = {0.25 * s, (a(1, 2) - a(2, 1)) / s, (a(2, 0) - a(0, 2)) / s, (a(0, 1) - a(1, 0)) / s};
    } else if (a(0, 0) >= a(1, 1) && a(0, 0) >= a(2, 2)) {
        const double s = 2.0 * std::sqrt(((1.0 + a(0, 0)) - a(1, 1)) - a(2, 2));  // 4 q1
        q = {(a(1, 2) - a(2, 1)) / s, 0.25 * s, (a(0, 1) + a(1, 0)) / s, (a(0, 2) + a(2, 0)) / s};
    } else if (a(1, 1) >= a(2, 2)) {
        const double s = 2.0 * std::sqrt(((1.0 + a(1, 1)) - a(0, 0)) - a(2, 2));  // 4 q2
        q = {(a(2, 0) - a(0, 2)) / s, (a(0, 1) + a(1, 0)) / s, 0.25 * s, (a(1, 2) + a(2, 1)) / s};
    } else {
        const double s = 2.0 * std::sqrt(((1.0 + a(2, 2)) - a(0, 0)) - a(1, 1));  // 4 q3
        q = {(a(0, 1) - a(1, 0)) / s, (a(0, 2) + a(2, 0)) / s, (a(1, 2) + a(2, 1)) / s, 0.25 * s};
    }
    if (q[0] < 0.0) q = -q;
    return normalised(q);
}

double rotationAngle(const Quaternion& q) {
    const double vector = std::sqrt((q[1] * q[1] + q[2] * q[2]) + q[3] * q[3]);
    return 2.0 * std::atan2(vector, std::fabs(q[0]));
}

double angleFrom(const Matrix3& aim, const Quaternion& q) {
    // M = aim · A(q)ᵀ turns the body axes onto the aimed ones: cos θ from
    // its trace, sin θ from its antisymmetric part.
    const Matrix3 a = attitudeMatrix(q);
    Matrix3 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m(i, j) = (aim(i, 0) * a(j, 0) + aim(i, 1) * a(j, 1)) + aim(i, 2) * a(j, 2);
        }
    }
    const Vector3 axis(m(2, 1) - m(1, 2), m(0, 2) - m(2, 0), m(1, 0) - m(0, 1));
    return std::atan2(0.5 * norm(axis), 0.5 * (((m(0, 0) + m(1, 1)) + m(2, 2)) - 1.0));
}

}  // namespace vesperlanthorn::plant

// The plant's vector and quaternion algebra. Eigen supplies the value types
// and the element-wise arithmetic; every sum of products is spelled out
// here, left to right, because Eigen's vectorised products and reductions
// may regroup sums and use fused multiply-adds when the target has them, and
// the trajectory must not depend on the build's instruction set.
//
// Quaternions are scalar first, (q0, q1, q2, q3), multiplied with the
// Hamilton product, as in the block. The attitude q of the body rotates
// body components into inertial ones: (0, v_I) = q ⊗ (0, v_B) ⊗ q*.
#pragma once

#include <Eigen/Core>
#include <cmath>

namespace vesperlanthorn::plant {

using Vector3 = Eigen::Vector3d;
using Matrix3 = Eigen::Matrix3d;
using Quaternion = Eigen::Vector4d;  // (scalar, x, y, z)

inline double dot(const Vector3& a, const Vector3& b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

inline double norm(const Vector3& a) { return std::sqrt(dot(a, a)); }

inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline Vector3 times(const Matrix3& m, const Vector3& v) {
    return {(m(0, 0) * v[0] + m(0, 1) * v[1]) + m(0, 2) * v[2],
            (m(1, 0) * v[0] + m(1, 1) * v[1]) + m(1, 2) * v[2],
            (m(2, 0) * v[0] + m(2, 1) * v[1]) + m(2, 2) * v[2]};
}

inline Vector3 transposeTimes(const Matrix3& m, const Vector3& v) {
    return {(m(0, 0) * v[0] + m(1, 0) * v[1]) + m(2, 0) * v[2],
            (m(0, 1) * v[0] + m(1, 1) * v[1]) + m(2, 1) * v[2],
            (m(0, 2) * v[0] + m(1, 2) * v[1]) + m(2, 2) * v[2]};
}

inline Vector3 unit(const Vector3& a) { return a * (1.0 / norm(a)); }

// p ⊗ q, the block's order of terms.
inline Quaternion multiply(const Quaternion& p, const Quaternion& q) {
    return {((p[0] * q[0] - p[1] * q[1]) - p[2] * q[2]) - p[3] * q[3],
            ((p[0] * q[1] + p[1] * q[0]) + p[2] * q[3]) - p[3] * q[2],
            ((p[0] * q[2] - p[1] * q[3]) + p[2] * q[0]) + p[3] * q[1],
            ((p[0] * q[3] + p[1] * q[2]) - p[2] * q[1]) + p[3] * q[0]};
}

inline Quaternion conjugate(const Quaternion& q) { return {q[0], -q[1], -q[2], -q[3]}; }

inline double squaredNorm(const Quaternion& q) {
    return ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
}

inline Quaternion normalised(const Quaternion& q) { return q * (1.0 / std::sqrt(squaredNorm(q))); }

// The attitude matrix A(q) of a unit quaternion: body components of an
// inertial vector, v_B = A(q) v_I. Row 0 is (1 - 2(q2² + q3²),
// 2(q1q2 + q0q3), 2(q1q3 - q0q2)), the matrix the block builds from in1.
inline Matrix3 attitudeMatrix(const Quaternion& q) {
    const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
    Matrix3 a;
    a << 1.0 - 2.0 * (q2 * q2 + q3 * q3), 2.0 * (q1 * q2 + q0 * q3), 2.0 * (q1 * q3 - q0 * q2),
        2.0 * (q1 * q2 - q0 * q3), 1.0 - 2.0 * (q1 * q1 + q3 * q3), 2.0 * (q2 * q3 + q0 * q1),
        2.0 * (q1 * q3 + q0 * q2), 2.0 * (q2 * q3 - q0 * q1), 1.0 - 2.0 * (q1 * q1 + q2 * q2);
    return a;
}

inline Vector3 toBody(const Quaternion& q, const Vector3& inertial) {
    return times(attitudeMatrix(q), inertial);
}

inline Vector3 toInertial(const Quaternion& q, const Vector3& body) {
    return transposeTimes(attitudeMatrix(q), body);
}

// The unit quaternion of a rotation by |phi| about phi's direction.
Quaternion fromRotationVector(const Vector3& phi);

// The unit quaternion q with attitudeMatrix(q) = a, for a rotation matrix a
// (Shepperd's method: the largest of the four candidates, so no division by
// a small number). The scalar part comes out non-negative.
Quaternion fromAttitudeMatrix(const Matrix3& a);

// The angle of the rotation a quaternion performs, 0 to pi, accurate near 0.
double rotationAngle(const Quaternion& q);

// The angle of the rotation between the attitude q and the attitude whose
// attitude matrix is `aim` (rows: the body axes in inertial components),
// 0 to pi, accurate near 0 and near pi.
double angleFrom(const Matrix3& aim, const Quaternion& q);

}  // namespace vesperlanthorn::plant

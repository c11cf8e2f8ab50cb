// The arithmetic both single-copy forms share: the block's procedures on one
// copy, every sum in the block's order (Eigen's reductions may regroup them).
// Private to single_copy/.
#pragma once

#include <cmath>

#include "single_copy/single_copy.h"

namespace vesperlanthorn::single_copy::arithmetic {

// Sums run left to right, as in the block; Eigen's reductions may regroup
// them, so they are spelled out.
inline double dot(const Vector3& a, const Vector3& b) {
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2];
}

inline double squaredNorm(const Quaternion& q) {
    return ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
}

inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                   a[0] * b[1] - a[1] * b[0]);
}

// Full products, also against the zeros of a constant vector, so that a
// non-finite matrix element still spoils the component.
inline Vector3 times(const Matrix3& m, const Vector3& v) {
    Vector3 out;
    for (int i = 0; i < 3; ++i) {
        out[i] = (m(i, 0) * v[0] + m(i, 1) * v[1]) + m(i, 2) * v[2];
    }
    return out;
}

inline Quaternion hamilton(const Quaternion& p, const Quaternion& q) {
    return Quaternion(((p[0] * q[0] - p[1] * q[1]) - p[2] * q[2]) - p[3] * q[3],
                      ((p[0] * q[1] + p[1] * q[0]) + p[2] * q[3]) - p[3] * q[2],
                      ((p[0] * q[2] - p[1] * q[3]) + p[2] * q[0]) + p[3] * q[1],
                      ((p[0] * q[3] + p[1] * q[2]) - p[2] * q[1]) + p[3] * q[0]);
}

inline Quaternion normalised(const Quaternion& q) { return q / std::sqrt(squaredNorm(q)); }

// Direction-cosine matrix of q, which need not have unit length.
inline Matrix3 rotationMatrix(const Quaternion& q) {
    const Quaternion r = normalised(q);
    const double xx = r[1] * r[1];
    const double yy = r[2] * r[2];
    const double zz = r[3] * r[3];
    Matrix3 m;
    m(0, 0) = 2.0 * ((0.5 - yy) - zz);
    m(0, 1) = 2.0 * (r[0] * r[3] + r[1] * r[2]);
    m(0, 2) = 2.0 * (r[1] * r[3] - r[0] * r[2]);
    m(1, 0) = 2.0 * (r[1] * r[2] - r[0] * r[3]);
    m(1, 1) = 2.0 * ((0.5 - xx) - zz);
    m(1, 2) = 2.0 * (r[2] * r[3] + r[0] * r[1]);
    m(2, 0) = 2.0 * (r[1] * r[3] + r[0] * r[2]);
    m(2, 1) = 2.0 * (r[2] * r[3] - r[0] * r[1]);
    m(2, 2) = 2.0 * ((0.5 - xx) - yy);
    return m;
}

inline constexpr double alignmentLimit = 1e-6;

// 1 parallel, -1 opposite, 0 neither (also for a NaN cosine).
inline double alignment(double dotProduct, double normProduct) {
    const double cosine = dotProduct / normProduct;
    if (std::abs(cosine - 1.0) < alignmentLimit) {
        return 1.0;
    }
    if (std::abs(cosine + 1.0) < alignmentLimit) {
        return -1.0;
    }
    return 0.0;
}

// Unit quaternion of a direction-cosine matrix; the largest diagonal term
// picks the formula, f = 0 guards a zero root.
inline Quaternion matrixQuaternion(const Matrix3& r) {
    const double trace = (r(0, 0) + r(1, 1)) + r(2, 2);
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0);
        return Quaternion(0.5 * s, (r(1, 2) - r(2, 1)) / (s + s), (r(2, 0) - r(0, 2)) / (s + s),
                          (r(0, 1) - r(1, 0)) / (s + s));
    }
    auto factor = [](double s) { return s == 0.0 ? 0.0 : 0.5 / s; };
    if (r(1, 1) > r(0, 0) && r(1, 1) > r(2, 2)) {
        const double s = std::sqrt(((r(1, 1) - r(0, 0)) - r(2, 2)) + 1.0);
        const double f = factor(s);
        return Quaternion((r(2, 0) - r(0, 2)) * f, (r(1, 0) + r(0, 1)) * f, s * 0.5,
                          (r(2, 1) + r(1, 2)) * f);
    }
    if (r(2, 2) > r(0, 0)) {
        const double s = std::sqrt(((r(2, 2) - r(0, 0)) - r(1, 1)) + 1.0);
        const double f = factor(s);
        return Quaternion((r(0, 1) - r(1, 0)) * f, (r(2, 0) + r(0, 2)) * f,
                          (r(2, 1) + r(1, 2)) * f, s * 0.5);
    }
    const double s = std::sqrt(((r(0, 0) - r(1, 1)) - r(2, 2)) + 1.0);
    const double f = factor(s);
    return Quaternion((r(1, 2) - r(2, 1)) * f, s * 0.5, (r(1, 0) + r(0, 1)) * f,
                      (r(2, 0) + r(0, 2)) * f);
}

inline constexpr double fieldGain = -1024.0;
// The double nearest 1.732050807568877e-9, one unit below sqrt(3) * 1e-9.
inline constexpr double fieldMagnitudeFloor = 1.732050807568877e-9;

// Mode 1's second rotation: the primary rotation `ca` applied to the law's
// secondary axis gives u, which turns onto the part of the frame's z at
// right angles to the target w.
inline Quaternion secondaryRotation(const Matrix3& ca, const Vector3& axis, const Vector3& w,
                                    const Vector3& z) {
    const Vector3 u = times(ca, axis);
    const Vector3 d = cross(cross(w, z), w);
    const Vector3 e = times(ca, d);
    const double ue = dot(u, e);
    const double m = std::sqrt(dot(e, e) * dot(u, u));
    Vector3 f;
    if (alignment(ue, m) != -1.0) {
        f = cross(u, e);
    } else {
        // Opposite: rotate about any axis at right angles to u.
        const Vector3 q = u[0] > u[2] ? Vector3(-u[1], u[0], 0.0) : Vector3(0.0, -u[2], u[1]);
        f = cross(u, q);
    }
    return normalised(Quaternion(ue + m, f[0], f[1], f[2]));
}

}  // namespace vesperlanthorn::single_copy::arithmetic

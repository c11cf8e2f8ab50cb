// The vector and quaternion building blocks of the attitude laws, on
// step-local values held in three copies. Each procedure fixes where the
// copies are joined by a vote and the exact order of every operation, so
// that a single wrong copy is outvoted where a procedure votes and passes
// through to the same copy of the result where it does not.
#pragma once

#include <cmath>

#include "core/triple.h"

namespace vesperlanthorn {

// A 3-vector, each component in three copies: v[k][c] is component k,
// copy c (0 for copy 1). Component k's copies sit together, as in a Triple.
struct VectorCopies {
    double v[3][3];
};

// A quaternion, scalar part first, each component in three copies: q[k][c].
struct QuaternionCopies {
    double q[4][3];
};

// One value standing for all three copies, because it was formed from
// voted values only.
struct Vector3 {
    double v[3];
};

struct Quaternion {
    double q[4];
};

// A single 3 x 3 matrix: m[i][j] is row i, column j.
struct Matrix3 {
    double m[3][3];
};

// Every copy holds the single value.
VectorCopies copiesOf(const Vector3& x);
QuaternionCopies copiesOf(const Quaternion& x);

// Gather Triples (e.g. consecutive store elements) into a working form.
VectorCopies vectorCopiesOf(const Triple& x0, const Triple& x1, const Triple& x2);
QuaternionCopies quaternionCopiesOf(const Triple& x0, const Triple& x1, const Triple& x2,
                                    const Triple& x3);

// Component-wise vote.
Vector3 voteVector(const VectorCopies& x);

struct NormalisedQuaternion {
    QuaternionCopies r;  // each copy divided by the one voted length
    double n;            // that length
};

// Squared length per copy, voted, square root, every copy divided by it.
// The copies of the result are not voted.
NormalisedQuaternion normaliseByVotedNorm(const QuaternionCopies& q);

// Direction-cosine matrix of q, freshly normalised, from nine voted
// products: one wrong copy of q has no effect on it.
Matrix3 quaternionToMatrix(const QuaternionCopies& q);

// out(i,c) = (C(i,0)·v(0,c) + C(i,1)·v(1,c)) + C(i,2)·v(2,c); no vote.
VectorCopies matrixTimesCopies(const Matrix3& m, const VectorCopies& x);
// The same product of a single vector: what every copy would hold, formed
// once (also against the zeros of a constant vector).
Vector3 matrixTimesVector(const Matrix3& m, const Vector3& x);

// x × y per copy; no vote.
VectorCopies crossCopies(const VectorCopies& x, const VectorCopies& y);
// The same product of two single vectors, formed once.
Vector3 crossVectors(const Vector3& x, const Vector3& y);

// 1.0 when the two directions are parallel, -1.0 when opposite, 0.0
// otherwise (also for a NaN quotient), within gaps of 1e-6.
inline constexpr double alignmentThreshold = 1e-6;
double alignmentCase(double dot, double normProduct);

// p ⊗ q per copy (Hamilton product, scalar first); no vote.
QuaternionCopies hamiltonProduct(const QuaternionCopies& p, const QuaternionCopies& q);

// Definitions: inline, so that each stage works on its copies in registers
// instead of passing them through memory from call to call.

// Every copy of component k holds single[k].
template <int N>
void fillCopies(double (&copies)[N][copyCount], const double (&single)[N]) {
    for (int k = 0; k < N; ++k) {
        for (int c = 0; c < copyCount; ++c) copies[k][c] = single[k];
    }
}

inline VectorCopies copiesOf(const Vector3& x) {
    VectorCopies out;
    fillCopies(out.v, x.v);
    return out;
}

inline QuaternionCopies copiesOf(const Quaternion& x) {
    QuaternionCopies out;
    fillCopies(out.q, x.q);
    return out;
}

inline VectorCopies vectorCopiesOf(const Triple& x0, const Triple& x1, const Triple& x2) {
    const Triple* component[3] = {&x0, &x1, &x2};
    VectorCopies out;
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            out.v[k][c] = component[k]->copy[c];
        }
    }
    return out;
}

inline QuaternionCopies quaternionCopiesOf(const Triple& x0, const Triple& x1, const Triple& x2,
                                    const Triple& x3) {
    const Triple* component[4] = {&x0, &x1, &x2, &x3};
    QuaternionCopies out;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            out.q[k][c] = component[k]->copy[c];
        }
    }
    return out;
}

inline Vector3 voteVector(const VectorCopies& x) {
    Vector3 out;
    for (int k = 0; k < 3; ++k) {
        out.v[k] = vote(x.v[k][0], x.v[k][1], x.v[k][2]);
    }
    return out;
}

inline NormalisedQuaternion normaliseByVotedNorm(const QuaternionCopies& q) {
    double s[3];
    for (int c = 0; c < copyCount; ++c) {
        const double q0 = q.q[0][c], q1 = q.q[1][c], q2 = q.q[2][c], q3 = q.q[3][c];
        s[c] = ((q0 * q0 + q1 * q1) + q2 * q2) + q3 * q3;
    }
    // Vote point: the squared length.
    const double n = std::sqrt(vote(s[0], s[1], s[2]));

    NormalisedQuaternion out;
    out.n = n;
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            out.r.q[k][c] = q.q[k][c] / n;
        }
    }
    return out;
}

inline Matrix3 quaternionToMatrix(const QuaternionCopies& q) {
    // Always from a fresh normalisation, also when q is normalised already.
    const QuaternionCopies r = normaliseByVotedNorm(q).r;

    double a1[3], a2[3], a3[3], b01[3], b02[3], b10[3], b12[3], b20[3], b21[3];
    for (int c = 0; c < copyCount; ++c) {
        const double r0 = r.q[0][c], r1 = r.q[1][c], r2 = r.q[2][c], r3 = r.q[3][c];
        a1[c] = r1 * r1;
        a2[c] = r2 * r2;
        a3[c] = r3 * r3;
        b01[c] = r0 * r3 + r1 * r2;
        b02[c] = r1 * r3 - r0 * r2;
        b10[c] = r1 * r2 - r0 * r3;
        b12[c] = r2 * r3 + r0 * r1;
        b20[c] = r1 * r3 + r0 * r2;
        b21[c] = r2 * r3 - r0 * r1;
    }
    // Nine vote points, one per product; the square of the scalar part is
    // not needed.
    const double A1 = vote(a1[0], a1[1], a1[2]);
    const double A2 = vote(a2[0], a2[1], a2[2]);
    const double A3 = vote(a3[0], a3[1], a3[2]);
    const double B01 = vote(b01[0], b01[1], b01[2]);
    const double B02 = vote(b02[0], b02[1], b02[2]);
    const double B10 = vote(b10[0], b10[1], b10[2]);
    const double B12 = vote(b12[0], b12[1], b12[2]);
    const double B20 = vote(b20[0], b20[1], b20[2]);
    const double B21 = vote(b21[0], b21[1], b21[2]);

    Matrix3 m;
    m.m[0][0] = 2.0 * ((0.5 - A2) - A3);
    m.m[0][1] = 2.0 * B01;
    m.m[0][2] = 2.0 * B02;
    m.m[1][0] = 2.0 * B10;
    m.m[1][1] = 2.0 * ((0.5 - A1) - A3);
    m.m[1][2] = 2.0 * B12;
    m.m[2][0] = 2.0 * B20;
    m.m[2][1] = 2.0 * B21;
    m.m[2][2] = 2.0 * ((0.5 - A1) - A2);
    return m;
}

// Row i of m times (x0, x1, x2), every term formed, also against a
// constant zero, so that a non-finite matrix element still reaches the
// component.
inline double rowTimes(const Matrix3& m, int i, double x0, double x1, double x2) {
    return (m.m[i][0] * x0 + m.m[i][1] * x1) + m.m[i][2] * x2;
}

inline VectorCopies matrixTimesCopies(const Matrix3& m, const VectorCopies& x) {
    VectorCopies out;
    for (int c = 0; c < copyCount; ++c) {
        for (int i = 0; i < 3; ++i) out.v[i][c] = rowTimes(m, i, x.v[0][c], x.v[1][c], x.v[2][c]);
    }
    return out;
}

inline Vector3 matrixTimesVector(const Matrix3& m, const Vector3& x) {
    Vector3 out;
    for (int i = 0; i < 3; ++i) out.v[i] = rowTimes(m, i, x.v[0], x.v[1], x.v[2]);
    return out;
}

inline Vector3 crossOf(double x0, double x1, double x2, double y0, double y1, double y2) {
    return Vector3{{x1 * y2 - x2 * y1, x2 * y0 - x0 * y2, x0 * y1 - x1 * y0}};
}

inline VectorCopies crossCopies(const VectorCopies& x, const VectorCopies& y) {
    VectorCopies out;
    for (int c = 0; c < copyCount; ++c) {
        const Vector3 r = crossOf(x.v[0][c], x.v[1][c], x.v[2][c], y.v[0][c], y.v[1][c], y.v[2][c]);
        for (int k = 0; k < 3; ++k) out.v[k][c] = r.v[k];
    }
    return out;
}

inline Vector3 crossVectors(const Vector3& x, const Vector3& y) {
    return crossOf(x.v[0], x.v[1], x.v[2], y.v[0], y.v[1], y.v[2]);
}

inline double alignmentCase(double dot, double normProduct) {
    double parallel[3], opposite[3];
    for (int c = 0; c < copyCount; ++c) {
        const double t = dot / normProduct;  // the cosine, in three equal copies
        parallel[c] = t - 1.0;
        opposite[c] = t + 1.0;
    }
    // Vote points: the parallel gap, then the opposite gap.
    const double parallelGap = std::fabs(vote(parallel[0], parallel[1], parallel[2]));
    const double oppositeGap = std::fabs(vote(opposite[0], opposite[1], opposite[2]));
    // Strict comparisons: a NaN gap fails both.
    if (parallelGap < alignmentThreshold) {
        return 1.0;
    }
    if (oppositeGap < alignmentThreshold) {
        return -1.0;
    }
    return 0.0;
}

inline QuaternionCopies hamiltonProduct(const QuaternionCopies& p, const QuaternionCopies& q) {
    QuaternionCopies r;
    for (int c = 0; c < copyCount; ++c) {
        const double p0 = p.q[0][c], p1 = p.q[1][c], p2 = p.q[2][c], p3 = p.q[3][c];
        const double q0 = q.q[0][c], q1 = q.q[1][c], q2 = q.q[2][c], q3 = q.q[3][c];
        r.q[0][c] = ((p0 * q0 - p1 * q1) - p2 * q2) - p3 * q3;
        r.q[1][c] = ((p0 * q1 + p1 * q0) + p2 * q3) - p3 * q2;
        r.q[2][c] = ((p0 * q2 - p1 * q3) + p2 * q0) + p3 * q1;
        r.q[3][c] = ((p0 * q3 + p1 * q2) - p2 * q1) + p3 * q0;
    }
    return r;
}

}  // namespace vesperlanthorn

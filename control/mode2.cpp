// Mode 2: reference frame, reference quaternion, error quaternion, axis laws.
#include "control/mode2.h"

#include <cmath>


namespace vesperlanthorn {
namespace {

double lengthOf(const Vector3& x) {
    return std::sqrt((x.v[0] * x.v[0] + x.v[1] * x.v[1]) + x.v[2] * x.v[2]);
}

// One frame axis from copies: the length from the voted components, then
// every copy divided by it and the quotients voted. No guard against zero.
Vector3 unitAxisOf(const VectorCopies& x) {
    const double length = lengthOf(voteVector(x));  // vote point: the components
    VectorCopies quotient;
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            quotient.v[k][c] = x.v[k][c] / length;
        }
    }
    return voteVector(quotient);  // vote point: the normalised components
}

}  // namespace

Mode2Reference mode2ReferenceStage(const VectorCopies& in4, const VectorCopies& in5) {
    Mode2Reference out;

    // Stage A. 1. First cross product, copy by copy, unvoted operands.
    out.cross = crossCopies(in4, in5);

    // 2. Vote point: in5; the sign changes after the vote.
    const Vector3 votedSecond = voteVector(in5);
    for (int k = 0; k < 3; ++k) {
        out.negatedSecond.v[k] = -votedSecond.v[k];
    }
    const Vector3& w = out.negatedSecond;

    // 3. Second cross product, copy by copy.
    out.secondCross = crossCopies(out.cross, copiesOf(w));

    // 4. x axis from P, 5. y axis from C.
    out.axisX = unitAxisOf(out.secondCross);
    out.axisY = unitAxisOf(out.cross);

    // 6. z axis from the single w (its copies are equal already).
    const double Lz = lengthOf(w);
    for (int k = 0; k < 3; ++k) {
        out.axisZ.v[k] = w.v[k] / Lz;
    }

    // 7. The rows of R are the axes.
    for (int j = 0; j < 3; ++j) {
        out.frame.m[0][j] = out.axisX.v[j];
        out.frame.m[1][j] = out.axisY.v[j];
        out.frame.m[2][j] = out.axisZ.v[j];
    }

    // Stage B.
    const ReferenceQuaternion reference = referenceQuaternion(out.frame);
    out.trace = reference.trace;
    out.referenceCase = reference.referenceCase;
    out.reference = reference.r;
    return out;
}

ReferenceQuaternion referenceQuaternion(const Matrix3& matrix) {
    const auto R = [&matrix](int i, int j) { return matrix.m[i][j]; };
    // Cases Y, Z and X scale by 0.5 / s, or by zero instead of dividing by
    // a zero s.
    const auto factor = [](double s) { return s == 0.0 ? 0.0 : 0.5 / s; };

    ReferenceQuaternion out;
    double* r = out.r.q;
    out.trace = (R(0, 0) + R(1, 1)) + R(2, 2);

    // Strict tests in this order; a NaN fails every one and lands in case X.
    if (out.trace > 0.0) {
        out.referenceCase = ReferenceCase::T;
        const double s = std::sqrt(out.trace + 1.0);
        r[0] = 0.5 * s;
        r[1] = (R(1, 2) - R(2, 1)) / (s + s);
        r[2] = (R(2, 0) - R(0, 2)) / (s + s);
        r[3] = (R(0, 1) - R(1, 0)) / (s + s);
    } else if (R(1, 1) > R(0, 0) && R(1, 1) > R(2, 2)) {
        out.referenceCase = ReferenceCase::Y;
        const double s = std::sqrt(((R(1, 1) - R(0, 0)) - R(2, 2)) + 1.0);
        const double f = factor(s);
        r[2] = s * 0.5;
        r[1] = (R(1, 0) + R(0, 1)) * f;
        r[3] = (R(2, 1) + R(1, 2)) * f;
        r[0] = (R(2, 0) - R(0, 2)) * f;
    } else if (R(2, 2) > R(0, 0)) {
        out.referenceCase = ReferenceCase::Z;
        const double s = std::sqrt(((R(2, 2) - R(0, 0)) - R(1, 1)) + 1.0);
        const double f = factor(s);
        r[3] = s * 0.5;
        r[1] = (R(2, 0) + R(0, 2)) * f;
        r[2] = (R(2, 1) + R(1, 2)) * f;
        r[0] = (R(0, 1) - R(1, 0)) * f;
    } else {
        out.referenceCase = ReferenceCase::X;
        const double s = std::sqrt(((R(0, 0) - R(1, 1)) - R(2, 2)) + 1.0);
        const double f = factor(s);
        r[1] = s * 0.5;
        r[2] = (R(1, 0) + R(0, 1)) * f;
        r[3] = (R(2, 0) + R(0, 2)) * f;
        r[0] = (R(1, 2) - R(2, 1)) * f;
    }
    return out;
}

Mode2Error mode2ErrorStage(const QuaternionCopies& in3, const Quaternion& reference) {
    Mode2Error out;
    QuaternionCopies& p = out.attitudeInverse;

    // Stage C. Vote point: the vector components of in3, then negated. The
    // scalar part and the squared length stay per copy.
    double votedVector[3];
    for (int k = 1; k < 4; ++k) {
        votedVector[k - 1] = vote(in3.q[k][0], in3.q[k][1], in3.q[k][2]);
    }
    for (int c = 0; c < copyCount; ++c) {
        const double a0 = in3.q[0][c], a1 = in3.q[1][c], a2 = in3.q[2][c], a3 = in3.q[3][c];
        const double N = ((a0 * a0 + a1 * a1) + a2 * a2) + a3 * a3;
        p.q[0][c] = a0 / N;
        for (int k = 1; k < 4; ++k) {
            p.q[k][c] = (-votedVector[k - 1]) / N;
        }
    }

    // Stage D: in3⁻¹ ⊗ r copy by copy, not voted.
    out.errorQuaternion = hamiltonProduct(p, copiesOf(reference));
    return out;
}

}  // namespace vesperlanthorn

// The vector and quaternion building blocks of the attitude laws, on
// step-local values held in three copies. Each procedure fixes where the
// copies are joined by a vote and the exact order of every operation, so
// that a single wrong copy is outvoted where a procedure votes and passes
// through to the same copy of the result where it does not.
#pragma once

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

// x × y per copy; no vote.
VectorCopies crossCopies(const VectorCopies& x, const VectorCopies& y);

// 1.0 when the two directions are parallel, -1.0 when opposite, 0.0
// otherwise (also for a NaN quotient), within gaps of 1e-6.
inline constexpr double alignmentThreshold = 1e-6;
double alignmentCase(double dot, double normProduct);

// p ⊗ q per copy (Hamilton product, scalar first); no vote.
QuaternionCopies hamiltonProduct(const QuaternionCopies& p, const QuaternionCopies& q);

}  // namespace vesperlanthorn

/*
 * Checks the shared vector, matrix and quaternion procedures one by one, mostly to the last bit.
 * Two properties recur. Procedures that vote must hide a differing copy, and those that work copy
 * by copy must keep its effect in that copy. Zero signs, NaN and infinity are covered too, because
 * they show whether a term was skipped or a different copy was returned.
 */
#include "control/procedures.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "test_support/bits.h"

namespace vesperlanthorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

QuaternionCopies same(double q0, double q1, double q2, double q3) {
    return copiesOf(Quaternion{{q0, q1, q2, q3}});
}

// The comparison includes the sign of zero, so a 0 in an expected table demands +0.0. The array
// reference fixes the table's size at 3 by 3 when it is compiled.
void expectMatrix(const double (&expected)[3][3], const Matrix3& actual) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_SAME_BITS(expected[i][j], actual.m[i][j]) << "row " << i << " column " << j;
        }
    }
}

TEST(VoteVector, VotesEachComponentOnItsOwn) {
    const VectorCopies x{{{9.0, 1.0, 1.0}, {2.0, 7.0, 2.0}, {nan, -0.0, +0.0}}};
    const Vector3 v = voteVector(x);
    EXPECT_SAME_BITS(1.0, v.v[0]);
    EXPECT_SAME_BITS(2.0, v.v[1]);
    EXPECT_SAME_BITS(-0.0, v.v[2]);  // copy 2, as copy 1 agrees with nothing
}

TEST(NormaliseByVotedNorm, ADifferentCopyKeepsItsDifference) {
    QuaternionCopies q = same(1.0, 0.0, 0.0, 0.0);
    // The three lengths are 1, 1 and 2, so the voted length is 1. Copy 3 is divided by that and
    // not by its own length, and stays at 2.
    q.q[0][2] = 2.0;  // copy 3
    const NormalisedQuaternion r = normaliseByVotedNorm(q);
    EXPECT_SAME_BITS(1.0, r.n);
    EXPECT_SAME_BITS(1.0, r.r.q[0][0]);
    EXPECT_SAME_BITS(1.0, r.r.q[0][1]);
    EXPECT_SAME_BITS(2.0, r.r.q[0][2]);
    for (int k = 1; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(0.0, r.r.q[k][c]);
    }
}

TEST(NormaliseByVotedNorm, ZeroLengthGivesNaNEverywhere) {
    const NormalisedQuaternion r = normaliseByVotedNorm(same(0.0, 0.0, 0.0, 0.0));
    EXPECT_SAME_BITS(0.0, r.n);
    for (const auto& component : r.r.q) {
        for (double x : component) EXPECT_TRUE(std::isnan(x));
    }
}

TEST(NormaliseByVotedNorm, SumsTheSquaresInOrder) {
    // Summed from the right, or from the last square, the length is
    // 3.0099833886584824.
    EXPECT_SAME_BITS(3.009983388658482, normaliseByVotedNorm(same(3.0, 0.1, 0.1, 0.2)).n);
}

TEST(QuaternionToMatrix, ExactCases) {
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Length 2 must be divided out first; otherwise the elements would be scaled.
    expectMatrix(identity, quaternionToMatrix(same(2.0, 0.0, 0.0, 0.0)));

    const double cyclic[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    expectMatrix(cyclic, quaternionToMatrix(same(0.5, 0.5, 0.5, 0.5)));
}

TEST(QuaternionToMatrix, GenericQuaternionToTheLastBit) {
    // Not of unit length: it is normalised first.
    const double expected[3][3] = {
        {-0.21839080459770113, -0.6666666666666666, -0.7126436781609196},
        {-0.942528735632184, 0.33333333333333326, -0.02298850574712641},
        {0.2528735632183908, 0.6666666666666667, -0.7011494252873564}};
    // The squared length is 0.87. Element (0, 1) is 2 × (-0.35 + 0.06) / 0.87 = -0.667 and element
    // (1, 0) is 2 × (-0.35 - 0.06) / 0.87 = -0.943, so a transposed matrix would not pass.
    expectMatrix(expected, quaternionToMatrix(same(0.3, -0.5, 0.7, 0.2)));
}

TEST(QuaternionToMatrix, AWrongCopy1HasNoEffect) {
    // Copy 1 values whose products at the zero elements of this matrix
    // (0, 2), (1, 0) and (2, 1) do not come out as -0.0.
    const Quaternion wrongCopies[] = {
        {{nan, nan, nan, nan}}, {{1.0, 0.0, 0.0, 0.0}}, {{9.0, -3.0, 2.0, 7.0}},
        {{inf, 0.5, 0.5, 0.5}}, {{0.5, 0.5, 0.5, -0.5}}};
    const double cyclic[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    // Some rows also have length 1, such as (0.5, 0.5, 0.5, -0.5). Voting the length alone would
    // not hide those; the products have to be voted as well.
    for (const Quaternion& wrong : wrongCopies) {
        QuaternionCopies q = same(0.5, 0.5, 0.5, 0.5);
        for (int k = 0; k < 4; ++k) q.q[k][0] = wrong.q[k];
        expectMatrix(cyclic, quaternionToMatrix(q));
    }
}

TEST(QuaternionToMatrix, Copy1SignOfAZeroProductWins) {
    // The vote returns copy 1 when it equals another copy, so a copy 1 whose
    // product is -0.0 where the others give +0.0 decides the sign.
    QuaternionCopies q = same(0.0, 0.0, 0.0, 1.0);
    q.q[3][0] = -1.0;  // same length; r1·r3 is -0.0 in copy 1 only
    // In copy 1 the product 0 × -1 is -0.0, and subtracting +0.0 leaves it -0.0. It equals the
    // +0.0 of the other copies, so the vote returns it, and doubling keeps the sign.
    const Matrix3 m = quaternionToMatrix(q);
    EXPECT_SAME_BITS(-0.0, m.m[0][2]);  // 2 × (r1·r3 − r0·r2)
    EXPECT_SAME_BITS(+0.0, quaternionToMatrix(same(0.0, 0.0, 0.0, 1.0)).m[0][2]);
}

TEST(MatrixTimesCopies, FormsEveryTermAndKeepsCopiesApart) {
    Matrix3 m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    VectorCopies x = copiesOf(Vector3{{1.0, 0.0, -1.0}});
    x.v[1][1] = 10.0;  // copy 2 of component 1
    const VectorCopies y = matrixTimesCopies(m, x);
    // For (1, 0, -1) each row gives first minus third element: 1 - 3, 4 - 6 and 7 - 9. Copy 2 adds
    // 10 times the middle column, so -2 becomes 18, 48 and 78.
    const double twin[3] = {-2.0, -2.0, -2.0};
    const double copy2[3] = {18.0, 48.0, 78.0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_SAME_BITS(twin[i], y.v[i][0]);
        EXPECT_SAME_BITS(copy2[i], y.v[i][1]);
        EXPECT_SAME_BITS(twin[i], y.v[i][2]);
    }
    // A non-finite element meets the zero component: 0 × inf is NaN.
    m.m[2][0] = inf;
    // Row 2 would give 9 if terms with a zero component were skipped. The NaN shows that the
    // product with the infinite element is formed.
    const VectorCopies z = matrixTimesCopies(m, copiesOf(Vector3{{0.0, 0.0, 1.0}}));
    EXPECT_SAME_BITS(3.0, z.v[0][0]);
    EXPECT_TRUE(std::isnan(z.v[2][0]));
}

// The single-valued forms may replace the copy forms where the copies are known to be equal, as
// the primary stage does for the frame's z axis. That holds only if both give the same bits for
// awkward operands too.
TEST(SingleVectorForms, AreWhatEveryCopyOfTheCopyFormsHolds) {
    const Matrix3 matrices[] = {{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
                                {{{inf, 0.5, -0.0}, {nan, 1, 0}, {0, 0, 1}}},
                                {{{0.1, -0.2, 0.3}, {1e-310, -inf, 2}, {-0.0, 0, 0}}}};
    // Signed zeros, NaN and infinity would expose a skipped term or a changed order of operations,
    // which ordinary numbers can hide.
    const Vector3 vectors[] = {{{0, 0, 1}}, {{-0.0, 3, nan}}, {{0.6, 0.3, -0.7}}, {{inf, 0, -1}}};
    for (const Matrix3& m : matrices) {
        for (const Vector3& x : vectors) {
            const VectorCopies product = matrixTimesCopies(m, copiesOf(x));
            const Vector3 single = matrixTimesVector(m, x);
            for (const Vector3& y : vectors) {
                const VectorCopies cross = crossCopies(copiesOf(x), copiesOf(y));
                const Vector3 crossSingle = crossVectors(x, y);
                for (int k = 0; k < 3; ++k) {
                    for (int c = 0; c < 3; ++c) {
                        // Which NaN an operation on two NaNs gives is the
                        // compiler's: NaNs count as the same here.
                        EXPECT_SAME_BITS(product.v[k][c], single.v[k]);
                        EXPECT_SAME_BITS(cross.v[k][c], crossSingle.v[k]);
                    }
                }
            }
        }
    }
}

TEST(CrossCopies, KeepsCopiesApart) {
    VectorCopies x = copiesOf(Vector3{{1.0, 0.0, 0.0}});
    const VectorCopies y = copiesOf(Vector3{{0.0, 1.0, 0.0}});
    x.v[2][1] = 1.0;  // copy 2 of x is (1, 0, 1)
    const VectorCopies z = crossCopies(x, y);
    const double twin[3] = {0.0, 0.0, 1.0};
    // (1, 0, 1) × (0, 1, 0) has first component 0 × 0 - 1 × 1 = -1; the other two components match
    // the undisturbed copies.
    const double copy2[3] = {-1.0, 0.0, 1.0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_SAME_BITS(twin[k], z.v[k][0]);
        EXPECT_SAME_BITS(copy2[k], z.v[k][1]);
        EXPECT_SAME_BITS(twin[k], z.v[k][2]);
    }
}

struct AlignmentCaseRow {
    double dot, normProduct, expected;
};

TEST(AlignmentCase, Table) {
    const double justInside = std::nextafter(1.0 - 1e-6, 2.0);  // gap just below 1e-6
    const double justOutside = std::nextafter(1.0 - 1e-6, 0.0);
    // A quotient close to 1 gives 1, one close to -1 gives -1, and the rest give 0. The infinite
    // quotient rules out a one-sided test: 1 - inf is below 1e-6 and would count as aligned.
    const AlignmentCaseRow rows[] = {
        {0.9999995, 1.0, 1.0},   {-0.9999995, 1.0, -1.0}, {0.0, 0.0, 0.0},  // NaN quotient
        {1.0, 1.0, 1.0},         {-1.0, 1.0, -1.0},       {0.5, 1.0, 0.0},
        {2.0, 2.0, 1.0},         {-4.0, 4.0, -1.0},       {1.0, 0.0, 0.0},  // infinite quotient
        {nan, 1.0, 0.0},         {justInside, 1.0, 1.0},  {justOutside, 1.0, 0.0},
        {-justInside, 1.0, -1.0}, {-justOutside, 1.0, 0.0},
    };
    for (const AlignmentCaseRow& row : rows) {
        EXPECT_SAME_BITS(row.expected, alignmentCase(row.dot, row.normProduct))
            << row.dot << " / " << row.normProduct;
    }
    // Confirms that the two neighbouring doubles really lie on either side of the threshold after
    // rounding, since the boundary rows depend on it.
    EXPECT_LT(1.0 - justInside, 1e-6);
    EXPECT_GT(1.0 - justOutside, 1e-6);
}

TEST(HamiltonProduct, BasisAndGenericProducts) {
    // i ⊗ j = k, j ⊗ i = -k.
    const QuaternionCopies i = same(0, 1, 0, 0), j = same(0, 0, 1, 0);
    // The product does not commute, so forming it both ways catches swapped factors. The secondary
    // stage relies on this order when it puts the primary rotation on the left.
    const QuaternionCopies ij = hamiltonProduct(i, j), ji = hamiltonProduct(j, i);
    for (int c = 0; c < 3; ++c) {
        EXPECT_SAME_BITS(1.0, ij.q[3][c]);
        EXPECT_SAME_BITS(-1.0, ji.q[3][c]);
        EXPECT_SAME_BITS(0.0, ij.q[0][c]);
    }
    // Summed in the bracketed order, to the last bit.
    const QuaternionCopies r =
        hamiltonProduct(same(0.3, -0.5, 0.7, 0.2), same(-0.8, 0.1, 0.25, -0.4));
    // The scalar part is -0.24 + 0.05 - 0.175 + 0.08 = -0.285. The trailing digits of the other
    // components come from rounding in the bracketed order.
    const double expected[4] = {-0.285, 0.10000000000000007, -0.6649999999999999,
                                -0.47500000000000003};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_SAME_BITS(expected[k], r.q[k][c]);
    }
}

TEST(HamiltonProduct, KeepsCopiesApart) {
    QuaternionCopies p = same(1, 0, 0, 0);
    p.q[1][2] = 1.0;  // copy 3 of p is (1, 1, 0, 0)
    // Copies 1 and 2 compute 1 ⊗ j = j, with no k part. Copy 3 computes (1 + i) ⊗ j = j + k, so
    // the k component is 1 there alone.
    const QuaternionCopies r = hamiltonProduct(p, same(0, 0, 1, 0));
    EXPECT_SAME_BITS(0.0, r.q[3][0]);
    EXPECT_SAME_BITS(0.0, r.q[3][1]);
    EXPECT_SAME_BITS(1.0, r.q[3][2]);
}

}  // namespace
}  // namespace vesperlanthorn

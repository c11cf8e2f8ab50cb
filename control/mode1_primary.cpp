// Mode 1, primary stage: the frame of in1, the target directions, the two
// degeneracy tests and the shortest rotation of the primary axis onto the
// voted target.
#include <cmath>

#include "control/mode1.h"

namespace vesperlanthorn {

Mode1Primary mode1PrimaryStage(const QuaternionCopies& in1, const VectorCopies& in2,
                               const Mode1Parameters& parameters) {
    Mode1Primary out;

    // 1. Fixed-pair test. Vote point: the parallel gap; the opposite gap is
    //    voted (and read) only when the first test fails.
    const double g = vote(parameters.fixedPairParallelGap);
    if (g < alignmentThreshold) {
        out.fixedPairCase = 1.0;
    } else {
        const double h = vote(parameters.fixedPairOppositeGap);
        out.fixedPairCase = h < alignmentThreshold ? -1.0 : 0.0;
    }

    // 2. Frame matrix: nine vote points inside, so every copy of in1 meets a
    //    vote before it affects anything.
    out.frameMatrix = quaternionToMatrix(in1);

    // 3. Target directions. w travels on as copies; z is single-valued.
    out.primaryTarget = matrixTimesCopies(out.frameMatrix, in2);
    out.frameZ = matrixTimesVector(out.frameMatrix, frameZAxis);  // single: formed once
    const Vector3& z = out.frameZ;

    // 4. Target-frame test on the voted target. Vote point: wv.
    out.votedTarget = voteVector(out.primaryTarget);
    const Vector3& wv = out.votedTarget;
    const double dot = (wv.v[0] * z.v[0] + wv.v[1] * z.v[1]) + wv.v[2] * z.v[2];
    const double Z2 = (z.v[0] * z.v[0] + z.v[1] * z.v[1]) + z.v[2] * z.v[2];
    const double W2 = (wv.v[0] * wv.v[0] + wv.v[1] * wv.v[1]) + wv.v[2] * wv.v[2];
    out.targetFrameCase = alignmentCase(dot, std::sqrt(Z2 * W2));

    // 5. Primary only: the secondary rotation is left out.
    out.primaryOnly = out.fixedPairCase != 0.0 || out.targetFrameCase != 0.0;

    // 6. Primary quaternion.
    const Vector3& a = primaryAxis;
    // a·wv term by term, that is (0·wv0 + 0·wv1) − wv2.
    const double da = (a.v[0] * wv.v[0] + a.v[1] * wv.v[1]) + a.v[2] * wv.v[2];
    double scaledNormSq[3], scaledNormSqTest[3];
    for (int c = 0; c < copyCount; ++c) {
        scaledNormSq[c] = parameters.primaryAxisNormSq.copy[c] * W2;
        scaledNormSqTest[c] = parameters.primaryAxisNormSqTest.copy[c] * W2;
    }
    // Vote point: |a|² · W2 for the scalar part.
    const double s = da + std::sqrt(vote(scaledNormSq[0], scaledNormSq[1], scaledNormSq[2]));
    // Vote point: |a|² · W2 for the case test.
    out.primaryCase = alignmentCase(
        da, std::sqrt(vote(scaledNormSqTest[0], scaledNormSqTest[1], scaledNormSqTest[2])));

    // The flip axis is used copy by copy, not voted; otherwise the vector
    // part a × wv is single-valued.
    const VectorCopies vectorPart = out.primaryCase == -1.0
                                        ? parameters.primaryFlipAxis
                                        : copiesOf(crossVectors(a, wv));
    for (int c = 0; c < copyCount; ++c) {
        out.primaryQuaternion.q[0][c] = s;
        for (int k = 0; k < 3; ++k) {
            out.primaryQuaternion.q[k + 1][c] = vectorPart.v[k][c];
        }
    }

    // 7. Primary rotation; its length is not needed.
    out.primaryRotation = normaliseByVotedNorm(out.primaryQuaternion).r;
    return out;
}

}  // namespace vesperlanthorn

// Mode 1, secondary stage: the shortest rotation of the secondary axis onto
// the secondary target (the part of the frame's z axis at right angles to
// the target), both seen through the primary matrix, and the error
// quaternion primaryRotation ⊗ secondaryRotation.
#include <cmath>

#include "control/mode1.h"

namespace vesperlanthorn {

Mode1Secondary mode1SecondaryStage(const Mode1Primary& primary,
                                   const VectorCopies& secondaryAxis) {
    // Filled stage by stage; what a stage does not form is zeroed where it
    // is skipped, not up front: clearing the whole record every step costs
    // more than the stage's own arithmetic.
    Mode1Secondary out;
    const VectorCopies& w = primary.primaryTarget;
    const VectorCopies& b = secondaryAxis;

    // 1. Primary matrix, from nine voted products: copy differences of the
    //    primary rotation do not reach u or e.
    out.primaryMatrix = quaternionToMatrix(primary.primaryRotation);
    const Matrix3& Ca = out.primaryMatrix;

    // 2. Secondary axis through the primary matrix, copy by copy.
    out.secondaryAxisInPrimary = matrixTimesCopies(Ca, b);
    const VectorCopies& u = out.secondaryAxisInPrimary;

    // 3. Secondary target from the unvoted copies of w.
    out.targetNormal = crossCopies(w, copiesOf(primary.frameZ));
    out.secondaryTarget = crossCopies(out.targetNormal, w);

    // 4. Secondary target through the same matrix.
    out.secondaryTargetInPrimary = matrixTimesCopies(Ca, out.secondaryTarget);
    const VectorCopies& e = out.secondaryTargetInPrimary;

    // 5. Secondary case. Vote points: uv and ev.
    const Vector3 uv = voteVector(u);
    const Vector3 ev = voteVector(e);
    const double dot = (uv.v[0] * ev.v[0] + uv.v[1] * ev.v[1]) + uv.v[2] * ev.v[2];
    const double U2 = (uv.v[0] * uv.v[0] + uv.v[1] * uv.v[1]) + uv.v[2] * uv.v[2];
    const double E2 = (ev.v[0] * ev.v[0] + ev.v[1] * ev.v[1]) + ev.v[2] * ev.v[2];
    const double m = std::sqrt(E2 * U2);
    out.secondaryCase = alignmentCase(dot, m);

    // 6. Primary only: the primary rotation is the error, copy for copy.
    if (primary.primaryOnly) {
        out.secondaryPerpendicular = VectorCopies{};
        out.secondaryRotationAxis = VectorCopies{};
        out.secondaryRotation = QuaternionCopies{};
        out.errorQuaternion = primary.primaryRotation;
        return out;
    }

    // 7. Rotation axis.
    if (out.secondaryCase != -1.0) {
        out.secondaryPerpendicular = VectorCopies{};
        out.secondaryRotationAxis = crossCopies(u, e);
    } else {
        // u and e opposite: first a vector at right angles to u, from voted
        // components and copies of u. The test compares signed values.
        VectorCopies& p = out.secondaryPerpendicular;
        for (int c = 0; c < copyCount; ++c) {
            if (uv.v[0] > uv.v[2]) {
                p.v[0][c] = -uv.v[1];
                p.v[1][c] = u.v[0][c];
                p.v[2][c] = 0.0;
            } else {
                p.v[0][c] = 0.0;
                p.v[1][c] = -uv.v[2];
                p.v[2][c] = u.v[1][c];
            }
        }
        out.secondaryRotationAxis = crossCopies(u, p);
    }

    // 8. Secondary rotation: single scalar part dot + m, vector part f copy
    //    by copy, normalised by its voted length (discarded).
    const double t = dot + m;
    QuaternionCopies unnormalised;
    for (int c = 0; c < copyCount; ++c) {
        unnormalised.q[0][c] = t;
        for (int k = 0; k < 3; ++k) {
            unnormalised.q[k + 1][c] = out.secondaryRotationAxis.v[k][c];
        }
    }
    out.secondaryRotation = normaliseByVotedNorm(unnormalised).r;

    // 9. Error quaternion, primary rotation as the left factor; not voted.
    out.errorQuaternion = hamiltonProduct(primary.primaryRotation, out.secondaryRotation);
    return out;
}

}  // namespace vesperlanthorn

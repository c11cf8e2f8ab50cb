// Mode 2: a reference frame from two direction vectors (z opposite in5,
// y along in4 × in5), its quaternion, and the error in3⁻¹ ⊗ reference,
// handed to the mode-2 axis laws. The stages are pure; the step reads the
// stores and runs them in order.
#pragma once

#include "control/procedures.h"

namespace vesperlanthorn {

// Which of the four square roots the reference quaternion is built from.
enum class ReferenceCase : char { T = 'T', Y = 'Y', Z = 'Z', X = 'X' };

struct Mode2Reference {
    VectorCopies cross;         // C = in4 × in5, copy by copy
    Vector3 negatedSecond;      // w = -vote(in5)
    VectorCopies secondCross;   // P = C × w, copy by copy
    Vector3 axisX, axisY, axisZ;
    Matrix3 frame;              // R = C_TR: rows are the target frame's x, y and z axes in reference coordinates
    double trace;
    ReferenceCase referenceCase;
    Quaternion reference;       // r, single-valued
};

struct Mode2Error {
    QuaternionCopies attitudeInverse;  // in3⁻¹, copy by copy
    QuaternionCopies errorQuaternion;  // in3⁻¹ ⊗ r, not normalised
};

// Stage A (frame) and stage B (its quaternion).
Mode2Reference mode2ReferenceStage(const VectorCopies& in4, const VectorCopies& in5);

struct ReferenceQuaternion {
    double trace;
    ReferenceCase referenceCase;
    Quaternion r;
};

// Stage B alone: the quaternion of a direction cosine matrix, its sign not
// normalised.
ReferenceQuaternion referenceQuaternion(const Matrix3& R);

// Stages C (inverse of in3) and D (error quaternion).
Mode2Error mode2ErrorStage(const QuaternionCopies& in3, const Quaternion& reference);

}  // namespace vesperlanthorn

// Mode 1: the error quaternion as the product of two shortest-arc rotations.
// The primary rotation turns the fixed primary axis (0, 0, -1) onto the
// target in2 seen in the frame of the quaternion in1; the secondary rotation
// turns the secondary axis onto the part of the frame's z axis at right
// angles to that target. The stages are pure; the step reads the stores,
// runs them in order and hands the error quaternion to the mode-1 axis laws.
#pragma once

#include "control/procedures.h"
#include "core/triple.h"

namespace vesperlanthorn {

// The ten parameter elements that mode 1 reads, copy by copy.
struct Mode1Parameters {
    Triple fixedPairParallelGap;
    Triple fixedPairOppositeGap;
    Triple primaryAxisNormSqTest;
    Triple primaryAxisNormSq;
    VectorCopies primaryFlipAxis;  // the primary vector part when the target opposes the axis
    VectorCopies secondaryAxis;    // b
};

inline constexpr Vector3 primaryAxis{{0.0, 0.0, -1.0}};
inline constexpr Vector3 frameZAxis{{0.0, 0.0, 1.0}};

// The quantities of the primary stage (file mode1_primary.cpp).
struct Mode1Primary {
    double fixedPairCase;
    Matrix3 frameMatrix;                 // C = C_BR from in1: reference-frame coordinates into body axes
    VectorCopies primaryTarget;          // w = C · in2, the target in body axes, copy by copy
    Vector3 frameZ;                      // z = C · (0, 0, 1)
    Vector3 votedTarget;                 // wv
    double targetFrameCase;
    bool primaryOnly;
    double primaryCase;
    QuaternionCopies primaryQuaternion;
    QuaternionCopies primaryRotation;
};

// The quantities of the secondary stage (file mode1_secondary.cpp). When
// primaryOnly is set, the error quaternion is the primary rotation and the
// perpendicular, rotation axis and secondary rotation stay zero.
struct Mode1Secondary {
    Matrix3 primaryMatrix;                  // Ca: body axes into the frame the primary rotation leaves
    VectorCopies secondaryAxisInPrimary;    // u = Ca · b
    VectorCopies targetNormal;              // c = w × z
    VectorCopies secondaryTarget;           // d = c × w
    VectorCopies secondaryTargetInPrimary;  // e = Ca · d
    double secondaryCase;
    VectorCopies secondaryPerpendicular;    // p, formed only when u opposes e
    VectorCopies secondaryRotationAxis;     // f
    QuaternionCopies secondaryRotation;
    QuaternionCopies errorQuaternion;
};

Mode1Primary mode1PrimaryStage(const QuaternionCopies& in1, const VectorCopies& in2,
                               const Mode1Parameters& parameters);

Mode1Secondary mode1SecondaryStage(const Mode1Primary& primary,
                                   const VectorCopies& secondaryAxis);

}  // namespace vesperlanthorn

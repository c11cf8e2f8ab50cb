#include "single_copy/lean.h"

#include <algorithm>
#include <cmath>

#include "law_arithmetic.h"

namespace vesperlanthorn::single_copy {

using arithmetic::alignment;
using arithmetic::cross;
using arithmetic::dot;
using arithmetic::fieldGain;
using arithmetic::fieldMagnitudeFloor;
using arithmetic::hamilton;
using arithmetic::matrixQuaternion;
using arithmetic::normalised;
using arithmetic::rotationMatrix;
using arithmetic::secondaryRotation;
using arithmetic::squaredNorm;
using arithmetic::times;

void LeanSingleCopy::step(const Inputs& in) {
    switch (modeNumber(in.mode)) {
        case 0:
            fieldRate(in.field);
            break;
        case 1:
            frameAlignment(in.frame, in.target);
            break;
        case 2:
            referenceTracking(in.attitude, in.first, in.second);
            break;
        default:
            out_.command = Vector3::Zero();
            break;
    }
}

// B-dot: oppose the change of the field since the last mode-0 step.
void LeanSingleCopy::fieldRate(const Vector3& field) {
    const Vector3 change = field - previousField_;
    previousField_ = field;
    out_.field = field;

    double magnitude = std::sqrt(dot(field, field));
    if (magnitude == 0.0) {
        magnitude = fieldMagnitudeFloor;
    }
    for (int k = 0; k < 3; ++k) {
        // Adding zero turns a -0.0 command into +0.0, as the block's assembly does.
        out_.command[k] = (change[k] * fieldGain) / magnitude + 0.0;
    }
}

// Turn (0, 0, -1) onto the target seen in the frame, then the frame's z
// onto its part at right angles to the target.
void LeanSingleCopy::frameAlignment(const Quaternion& frame, const Vector3& target) {
    const Matrix3 c = rotationMatrix(frame);
    const Vector3 w = times(c, target);
    const Vector3 z = times(c, Vector3(0.0, 0.0, 1.0));
    const double w2 = dot(w, w);
    const bool primaryOnly = alignment(dot(w, z), std::sqrt(dot(z, z) * w2)) != 0.0;

    const Vector3 axis(0.0, 0.0, -1.0);
    const double along = dot(axis, w);
    // Opposite the axis the cross product vanishes; the fallback axis is zero.
    const Vector3 turn = alignment(along, std::sqrt(w2)) == -1.0 ? Vector3::Zero()
                                                                 : cross(axis, w);
    const Quaternion primary = normalised(
        Quaternion(along + std::sqrt(w2), turn[0], turn[1], turn[2]));

    if (primaryOnly) {
        attitudeCommand(primary, mode1_);
        return;
    }

    const Quaternion secondary = secondaryRotation(rotationMatrix(primary), Vector3(1.0, 0.0, 0.0), w, z);
    attitudeCommand(hamilton(primary, secondary), mode1_);
}

// Reference frame: z opposite the second vector, y along first x second.
void LeanSingleCopy::referenceTracking(const Quaternion& attitude, const Vector3& first,
                                             const Vector3& second) {
    const Vector3 normal = cross(first, second);
    const Vector3 down = -second;
    const Vector3 across = cross(normal, down);
    Matrix3 r;
    r.row(0) = (across / std::sqrt(dot(across, across))).transpose();
    r.row(1) = (normal / std::sqrt(dot(normal, normal))).transpose();
    r.row(2) = (down / std::sqrt(dot(down, down))).transpose();
    const Quaternion reference = matrixQuaternion(r);

    const double n = squaredNorm(attitude);
    const Quaternion inverse(attitude[0] / n, -attitude[1] / n, -attitude[2] / n,
                             -attitude[3] / n);
    attitudeCommand(hamilton(inverse, reference), mode2_);
}

// Roll, pitch and yaw of the error, then one PID law per angle.
void LeanSingleCopy::attitudeCommand(const Quaternion& error, AxisLaw& law) {
    const Quaternion q = normalised(error);
    const double roll = std::atan2(-2.0 * (q[2] * q[3] - q[0] * q[1]),
                                   ((q[0] * q[0] - q[1] * q[1]) - q[2] * q[2]) + q[3] * q[3]);
    const double half = q[0] * q[2] + q[1] * q[3];
    const double pitch = std::asin(std::clamp(half + half, -1.0, 1.0));
    const double yaw = std::atan2(-2.0 * (q[1] * q[2] - q[0] * q[3]),
                                  ((q[0] * q[0] + q[1] * q[1]) - q[2] * q[2]) - q[3] * q[3]);
    out_.angles = Vector3(roll, pitch, yaw);

    for (int k = 0; k < 3; ++k) {
        const double x = out_.angles[k];
        const double scaled = x * 0.02;
        out_.command[k] = (x * 1e-4 + law.integrator[k]) + (scaled - law.delay[k]);
        law.delay[k] = scaled;
        law.integrator[k] = law.integrator[k] + x * 2e-10;
    }
}

}  // namespace vesperlanthorn::single_copy

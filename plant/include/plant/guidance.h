// Guidance: the block's target inputs from named targets, all in inertial
// (ECI) components, which is the frame the attitude quaternion is taken
// against: mode 1 maps in2 into the body with the matrix of in1, and mode 2
// builds its reference frame from in4 and in5 in the frame of in3.
//
// Mode 1 turns the body's -z axis onto in2 and its +x axis towards the part
// of the inertial +z axis at right angles to in2. Mode 2 aims the body axes
// at a frame whose z axis is -in5, whose y axis is along in4 × in5, and
// whose x axis completes it (so in4 is roughly the x axis).
#pragma once

#include "plant/algebra.h"

namespace vesperlanthorn::plant {

enum class VectorTarget { nadir, zenith, orbitNormal, velocity, inertial };
enum class FrameTarget { lvlh, inertial };

struct PointingTarget {
    VectorTarget vector = VectorTarget::nadir;  // mode 1: in2
    Vector3 direction = Vector3::UnitX();       // for VectorTarget::inertial
    FrameTarget frame = FrameTarget::lvlh;      // mode 2: in4, in5
    Vector3 xAxis = Vector3::UnitX();           // for FrameTarget::inertial
    Vector3 zAxis = Vector3::UnitZ();
};

struct GuidanceInputs {
    Vector3 in2;  // unit
    Vector3 in4;  // unit
    Vector3 in5;  // unit
};

// From the spacecraft's position and velocity (ECI).
GuidanceInputs guidance(const PointingTarget& target, const Vector3& position,
                        const Vector3& velocity);

// The attitude each law drives to, for the pointing error, as its attitude
// matrix (rows: the body axes in inertial components) and as a quaternion:
// mode 1's from in2, mode 2's from in4 and in5. When in2 lies along the
// inertial z axis mode 1 leaves the turn about in2 free; the aim is then
// the one with the body +x axis towards inertial +x.
Matrix3 mode1Aim(const Vector3& in2);
// Whether mode 1 drops its second rotation for this in2: the law's cosine
// gap (1e-6) between the target and the frame's z axis, which for an
// orthonormal frame is inertial ±z. There the law aims the boresight only.
bool mode1LeavesTurnFree(const Vector3& in2);
// rad: the angle between the boresight (body -z) and in2.
double boresightError(const Quaternion& attitude, const Vector3& in2);
Matrix3 mode2Aim(const Vector3& in4, const Vector3& in5);
Quaternion mode1Attitude(const Vector3& in2);
Quaternion mode2Attitude(const Vector3& in4, const Vector3& in5);

}  // namespace vesperlanthorn::plant

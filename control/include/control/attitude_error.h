// The last stage of both attitude modes, as a pure stage: the error
// quaternion as three Euler angles and one proportional-integral-difference
// law per angle. The caller hands over the error copies and one instance's
// delays and integrators, and stores what comes back.
#pragma once

#include "control/procedures.h"
#include "core/triple.h"

namespace vesperlanthorn {

// The delays and integrators of one instance of the axis laws, copy by copy.
struct AxisLawState {
    Triple delay[3];       // copy c: 0.02 × the angle of the previous run
    Triple integrator[3];  // copy c: sum of 2e-10 × the earlier angles
};

inline constexpr double angleArgumentFactor = -2.0;
// Per control step (the block knows no time; with a period T s between
// calls: Kp = 1e-4 per rad, Ki = 2e-10/T per rad s, Kd = 0.02 T s per rad),
// out0 in the units the host's actuator gain expects.
inline constexpr double proportionalGain = 1e-4;  // per rad of angle
inline constexpr double differenceGain = 0.02;    // per rad of change in one step
inline constexpr double integratorGain = 2e-10;   // per rad summed over steps

// The single-valued angles of an error quaternion and the voted arguments
// they come from.
struct AttitudeAngles {
    NormalisedQuaternion normalised;
    double angle0Numerator, angle0Denominator;  // voted
    double angle1Argument;                      // voted, before limiting
    double angle2Numerator, angle2Denominator;  // voted
    double angle[3];                            // about x, y, z, radians
};

// Vote points 1 to 6: the squared length, then the two arguments of each
// angle (one for angle 1).
AttitudeAngles attitudeAngles(const QuaternionCopies& error);

// asin of the voted argument limited to [-1, 1]: beyond either limit the
// angle is the limit's, +pi/2 or -pi/2 exactly; a NaN stays NaN.
double angle1FromArgument(double v);

struct AttitudeCommands {
    AttitudeAngles angles;  // written into all three copies of out2Elem0..2
    VectorCopies result;    // the out0 result copies: each copy uses its own state copy
    AxisLawState next;      // the instance's state after this run
};

// The error copies are not voted on the way in.
AttitudeCommands attitudeCommands(const QuaternionCopies& error, const AxisLawState& state);

}  // namespace vesperlanthorn

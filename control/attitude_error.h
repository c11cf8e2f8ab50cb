// The last stage of both attitude modes: the error quaternion as three
// Euler angles (out2) and one proportional-integral-difference law per
// angle (the out0 result copies).
#pragma once

#include "control/procedures.h"
#include "core/stores.h"

namespace vesperlanthorn {

// Where one instance keeps its axis-law memory in the StateStore.
struct AxisLawState {
    StateElement delay[3];       // copy c: 0.02 × the angle of the previous run
    StateElement integrator[3];  // copy c: sum of 2e-10 × the earlier angles
};

inline constexpr AxisLawState mode1AxisLawState{{mode1Delay0, mode1Delay1, mode1Delay2},
                                                {mode1Integrator0, mode1Integrator1,
                                                 mode1Integrator2}};
inline constexpr AxisLawState mode2AxisLawState{{mode2Delay0, mode2Delay1, mode2Delay2},
                                                {mode2Integrator0, mode2Integrator1,
                                                 mode2Integrator2}};

inline constexpr double angleArgumentFactor = -2.0;
inline constexpr double proportionalGain = 1e-4;
inline constexpr double differenceGain = 0.02;
inline constexpr double integratorGain = 2e-10;

// The single-valued angles of an error quaternion and the voted arguments
// they come from.
struct AttitudeAngles {
    NormalisedQuaternion normalised;
    double angle0Numerator, angle0Denominator;  // voted
    double angle1Argument;                      // voted, before limiting
    double angle2Numerator, angle2Denominator;  // voted
    double angle[3];                            // about x, y, z, radians
};

AttitudeAngles attitudeAngles(const QuaternionCopies& error);

// asin of the voted argument limited to [-1, 1]: beyond either limit the
// angle is the limit's, +pi/2 or -pi/2 exactly; a NaN stays NaN.
double angle1FromArgument(double v);

// Writes the three angles into every copy of out2Elem0..2, runs the three
// axis laws of the instance and writes their results, copy by copy, into
// out0ResultElem0..2. The error copies are not voted on the way in.
void attitudeErrorToCommands(const QuaternionCopies& error, const AxisLawState& state);

}  // namespace vesperlanthorn

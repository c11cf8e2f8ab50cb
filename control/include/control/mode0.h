// Mode 0: the field-rate (B-dot form) command, as a pure stage.
//
//   command = -1024 * (in0 now - in0 at the last mode-0 step) / |in0 now|
//
// The stage receives the copies of the field and of the previous field and
// returns everything mode 0 writes; the step stores it.
#pragma once

#include "control/procedures.h"

namespace vesperlanthorn {

// The floor for a zero field magnitude: the double nearest 1.732050807568877e-9
// (bits 3E1DC1A3D7C78A44), one unit below the double product sqrt(3) * 1e-9.
inline constexpr double mode0MagnitudeFloor = 1.732050807568877e-9;
// Per control step: with a period T s the law is -1024 T (dB/dt)/|B|, the
// field in any unit (the ratio is dimensionless), body frame.
inline constexpr double mode0Gain = -1024.0;

struct Mode0Result {
    VectorCopies passThrough;  // the out1 copies: the field, copy by copy
    VectorCopies previous;     // the new previous field: the field, copy by copy
    double magnitude;          // r: the square root of the voted squared magnitude, or the floor
    Vector3 command;           // the out0 result, the same in all three copies
};

// Vote points: the squared magnitude, then the change of each axis.
Mode0Result mode0Law(const VectorCopies& field, const VectorCopies& previous);

}  // namespace vesperlanthorn

// The actuators behind the block's command out0: magnetorquers in mode 0,
// reaction wheels in the attitude modes. Each turns the command into a
// physical one with a gain and clips it per axis. The signs make both
// loops negative feedback (see docs/flight.md, "Conventions, from the laws").
#pragma once

#include "plant/algebra.h"

namespace vesperlanthorn::plant {

struct MagnetorquerSpec {
    double gain = 2.0;        // k_m, A m² per unit of out0
    double maxDipole = 10.0;  // A m² per axis
};

// m = clip(k_m out0): a NaN command stays NaN.
Vector3 magnetorquerDipole(const MagnetorquerSpec& spec, const Vector3& command);

struct WheelSpec {
    double gain = 40.0;         // k_w, N m per unit of out0
    double maxTorque = 0.01;    // N m per axis
    double maxMomentum = 0.5;   // N m s per axis
};

// The wheels' torque on the body over one control period: τ = clip(k_w out0),
// then limited so that no wheel's momentum (which changes by -τ · period)
// leaves ±maxMomentum: a saturated wheel gives only the torque that
// unloads it.
Vector3 wheelTorque(const WheelSpec& spec, const Vector3& command, const Vector3& momentum,
                    double period);

}  // namespace vesperlanthorn::plant

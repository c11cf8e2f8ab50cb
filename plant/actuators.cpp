#include "plant/actuators.h"

namespace vesperlanthorn::plant {
namespace {

// NaN passes through: no comparison holds for it.
double clip(double x, double low, double high) { return x < low ? low : (x > high ? high : x); }

}  // namespace

Vector3 magnetorquerDipole(const MagnetorquerSpec& spec, const Vector3& command) {
    Vector3 m;
    for (int k = 0; k < 3; ++k) m[k] = clip(spec.gain * command[k], -spec.maxDipole, spec.maxDipole);
    return m;
}

Vector3 wheelTorque(const WheelSpec& spec, const Vector3& command, const Vector3& momentum,
                    double period) {
    Vector3 t;
    for (int k = 0; k < 3; ++k) {
        const double wanted = clip(spec.gain * command[k], -spec.maxTorque, spec.maxTorque);
        // h - τ·period must stay within [-max, max].
        t[k] = clip(wanted, (momentum[k] - spec.maxMomentum) / period,
                    (momentum[k] + spec.maxMomentum) / period);
    }
    return t;
}

}  // namespace vesperlanthorn::plant

// TEME to the plant's inertial frame: the same axes (see teme.h), metres.
#include "orbit/teme.h"

namespace vesperlanthorn::orbit {

EciState temeToEci(const Sgp4State& teme) {
    EciState eci;
    for (int i = 0; i < 3; ++i) {
        eci.position[i] = teme.position[i] * 1000.0;
        eci.velocity[i] = teme.velocity[i] * 1000.0;
    }
    return eci;
}

}  // namespace vesperlanthorn::orbit

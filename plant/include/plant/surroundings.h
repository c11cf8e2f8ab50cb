// Where the spacecraft is and what field it flies through, when that is not
// the plant's own circular orbit and tilted dipole: the flight's full
// environment (an orbit of another kind, the IGRF) sits behind this.
#pragma once

#include "plant/algebra.h"

namespace vesperlanthorn::plant {

class Surroundings {
public:
    virtual ~Surroundings() = default;
    // Position (m), velocity (m/s) and field (T), ECI, at time t (s); false
    // when the orbit cannot be had at t (a decayed element set), the values
    // then left as they were.
    virtual bool locate(double t, Vector3& position, Vector3& velocity, Vector3& field) = 0;
};

}  // namespace vesperlanthorn::plant

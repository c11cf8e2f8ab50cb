// The Earth's shadow at a spacecraft, two ways: a cylinder of the Earth's
// radius behind it (the Sun at infinity, no penumbra), and the cones of the
// Sun's and the Earth's apparent discs seen from the spacecraft (umbra,
// penumbra, and the annular antumbra beyond the umbra's tip), after
// Montenbruck and Gill, "Satellite Orbits", section 3.4.2. The Earth is a
// sphere of the WGS84 equatorial radius; no atmosphere, no oblateness.
// Positions in km, ECI (any one frame for both).
#pragma once

#include "environment/earth_rotation.h"

namespace vesperlanthorn::environment {

inline constexpr double sunRadius = 696000.0;  // km, as Montenbruck and Gill take it

enum class Shadow { sunlit, penumbra, umbra, antumbra };

struct Illumination {
    Shadow shadow;
    double fraction;  // of the Sun's disc seen, 0 to 1
};

// Sunlit (fraction 1) or in the umbra (0), the Sun along `sunDirection`
// (a unit vector from the Earth's centre).
Illumination cylindricalShadow(const Vector3& position, const Vector3& sunDirection);

// The fraction of the Sun's disc the Earth leaves visible, `sun` the Sun's
// position from the Earth's centre (km).
Illumination conicalShadow(const Vector3& position, const Vector3& sun);

}  // namespace vesperlanthorn::environment

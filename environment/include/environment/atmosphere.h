// An exponential atmosphere by altitude: within each layer
//   rho(h) = rho0 exp(-(h - h0) / H),
// the base altitudes h0, nominal densities rho0 and scale heights H of
// Vallado, "Fundamentals of Astrodynamics and Applications", Table 8-4
// (from CIRA-72), 0 to 1000 km. A static mean atmosphere: no solar
// activity, no day-night bulge, no season.
#pragma once

#include <cstddef>

namespace vesperlanthorn::environment {

struct AtmosphereLayer {
    double baseAltitude;  // km
    double density;       // kg/m^3 at the base
    double scaleHeight;   // km
};

inline constexpr std::size_t atmosphereLayerCount = 28;
extern const AtmosphereLayer atmosphereLayers[atmosphereLayerCount];

// kg/m^3 at an altitude in km above the ellipsoid. Below 0 km the lowest
// layer is carried down, above 1000 km the highest one up; NaN gives NaN.
double atmosphericDensity(double altitude);

}  // namespace vesperlanthorn::environment

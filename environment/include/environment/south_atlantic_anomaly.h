// The South Atlantic Anomaly: where the field is weak at the spacecraft's
// altitude, so that the inner radiation belt reaches down to it.
#pragma once

#include "environment/geodesy.h"
#include "environment/igrf.h"

namespace vesperlanthorn::environment {

// |B| below which a position counts as inside, nT. Chosen at 500-600 km,
// IGRF-13 of 2020 (measured in environment/README.md): the one region below
// it is the familiar anomaly over South America and the South Atlantic,
// some 55 degrees of latitude by 125 of longitude at 550 km.
inline constexpr double saaDefaultThreshold = 22000.0;

// True where |B| of these coefficients at the position is below threshold.
bool insideSouthAtlanticAnomaly(const GaussCoefficients& k, const Geodetic& p,
                                double threshold = saaDefaultThreshold);

}  // namespace vesperlanthorn::environment

/*
 * Tests whether the IGRF field at a point is weaker than the threshold; a magnitude equal to it
 * counts as outside.
 */
#include "environment/south_atlantic_anomaly.h"

namespace vesperlanthorn::environment {

bool insideSouthAtlanticAnomaly(const GaussCoefficients& k, const Geodetic& p, double threshold) {
    return magnitude(igrfField(k, p)) < threshold;
}

}  // namespace vesperlanthorn::environment

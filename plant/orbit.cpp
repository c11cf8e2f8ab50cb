/*
 * Fixes two perpendicular unit axes in the orbit plane at construction, so each later position and
 * velocity is a sine and cosine blend of them at the current angle.
 */
#include "plant/orbit.h"

#include <numbers>

namespace vesperlanthorn::plant {

CircularOrbit::CircularOrbit(const OrbitElements& e)
    : radius_(earthEquatorialRadius + e.altitude),
      meanMotion_(std::sqrt(earthGravitationalParameter / (radius_ * radius_ * radius_))),
      phase_(e.phase) {
    const double co = std::cos(e.raan), so = std::sin(e.raan);
    const double ci = std::cos(e.inclination), si = std::sin(e.inclination);
    nodeAxis_ = {co, so, 0.0};
    // The node axis turned 90 degrees along the orbit: with raan zero it is +y at zero inclination
    // and +z at 90 degrees.
    normalAxis_ = {-ci * so, ci * co, si};
}

double CircularOrbit::period() const { return 2.0 * std::numbers::pi / meanMotion_; }

void CircularOrbit::at(double t, Vector3& position, Vector3& velocity) const {
    const double u = phase_ + meanMotion_ * t;
    const double cu = std::cos(u), su = std::sin(u);
    position = radius_ * (cu * nodeAxis_ + su * normalAxis_);
    velocity = (radius_ * meanMotion_) * (cu * normalAxis_ - su * nodeAxis_);
}

}  // namespace vesperlanthorn::plant

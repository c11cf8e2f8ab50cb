// From SGP4's TEME frame to the inertial frame of the plant and of the
// Earth's rotation in environment/ (ECI: z along the Earth's axis, x towards
// the equinox, the frame that GMST turns into the Earth-fixed one).
//
// TEME is SGP4's true equator and mean equinox of date: GMST (IAU 1982)
// about its z axis turns it into the pseudo-Earth-fixed frame. That is the
// turn environment::eciToEcef makes, so the two frames are one: the change
// is of units alone (km to m). Left out: precession and nutation to a fixed
// frame (J2000 or GCRF: some 50 arcseconds a year of precession from 2000,
// nutation under 20 arcseconds), the equation of the equinoxes (TEME's x
// axis lies up to about 1.2 seconds of time of Earth rotation from the true
// equinox) and polar motion; UT1 is taken as UTC.
#pragma once

#include "orbit/sgp4.h"

namespace vesperlanthorn::orbit {

struct EciState {
    Vector3 position{};  // m
    Vector3 velocity{};  // m/s
};

EciState temeToEci(const Sgp4State& teme);

}  // namespace vesperlanthorn::orbit

// The mission `vesperlanthorn fly` flies without a file, and writes out with
// --mission-out as a starting point.
#include "flight/mission.h"

namespace vesperlanthorn::flight {

// The view points at a string literal, so it stays valid for the whole run. The text starts right
// after the opening parenthesis, which keeps a blank line out of the top. Fault windows count from
// the start of their phase: at the 0.2 s period, 300 to 1200 s is 4500 steps, or 9000 faults at
// two a step. Those windows run 300 s past settle_s, so the pointing bound is also checked while
// faults are injected.
std::string_view builtinMissionText() {
    return R"(# The built-in mission of `vesperlanthorn fly`: a small spacecraft in a
# 550 km sun-synchronous orbit. It starts tumbling at several degrees per
# second, detumbles with the magnetorquers (mode 0), points its body axes
# at the local vertical frame (mode 2) and then its -z axis at the sun
# (mode 1). The fault injector is on for a stretch of each phase.

[flight]
control_period_s = 0.2
substeps = 4

[spacecraft]
inertia_kgm2 = [[2.4, 0.05, -0.03], [0.05, 2.8, 0.02], [-0.03, 0.02, 3.1]]
rate_deg_s = [3.0, -4.0, 2.5]
attitude = [0.5, 0.5, -0.5, 0.5]

[orbit]
altitude_km = 550
inclination_deg = 97.6
raan_deg = 40
phase_deg = 20
earth_angle_deg = 100

[sensors]
seed = 1
magnetometer = { noise_nt = 20, bias_nt = [40, -25, 15] }
attitude = { noise_arcsec = 10 }

[actuators]
magnetorquers = { gain_am2 = 2, max_dipole_am2 = 10 }
wheels = { gain_nm = 40, max_torque_nm = 0.01, max_momentum_nms = 0.5 }

[[phase]]
name = "detumble"
mode = 0
duration_s = 6000
until_detumbled = true
rate_threshold_deg_s = 0.5
hold_s = 60
faults = [{ from_s = 200, to_s = 800, count = 2 }]

[[phase]]
name = "earth pointing"
mode = 2
target = "lvlh"
duration_s = 1500
bound_deg = 1
settle_s = 900
faults = [{ from_s = 300, to_s = 1200, count = 2 }]

[[phase]]
name = "sun pointing"
mode = 1
target = "inertial"
vector = [0.3, -0.8, 0.52]
duration_s = 1500
bound_deg = 1
settle_s = 900
faults = [{ from_s = 300, to_s = 1200, count = 2 }]
)";
}

}  // namespace vesperlanthorn::flight

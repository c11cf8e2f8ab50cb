// The mission `vesperlanthorn fly` flies without a file, and writes out with
// --mission-out as a starting point.
#include "flight/mission.h"

namespace vesperlanthorn::flight {

// Returns the mission as TOML in a raw string literal, so quotes and line breaks need no escapes.
// Everything between the delimiters, the # comments included, is part of the text handed out. The
// view points at static storage and stays valid for the whole run.
std::string_view builtinMissionText() {
    // The text begins right after the opening parenthesis, so no blank line comes before its first
    // #. With control_period_s at 0.2, the 6000 s of the first phase are 30000 control steps and
    // the 1500 s of each later one 7500. Fault windows count from the start of their own phase:
    // 200 to 800 s spans 3000 steps.
    return R"(# The built-in mission of `vesperlanthorn fly`: a small spacecraft in a
# 550 km sun-synchronous orbit (J2 turns its node with the mean Sun) on the
# March equinox of 2026, in the IGRF-13 field, under gravity gradient, a residual dipole, drag and solar
# pressure. It starts tumbling at several degrees per second, detumbles
# with the magnetorquers (mode 0) until its gyro reads the rate low,
# points its body axes at the local vertical frame (mode 2) and then its
# -z axis at the sun (mode 1). The fault injector is on for a stretch of
# each phase. flight/missions/builtin_dipole.toml is the mission before it
# had its environment.

[mission]
epoch = "2026-03-20T12:00:00Z"

[environment]
field = "igrf13"

[disturbances]
gravity_gradient = true
residual_dipole = { dipole_am2 = [0.01, -0.005, 0.008] }
drag = { cd = 2.2, area_m2 = 0.1, cp_offset_m = [0.05, 0.01, -0.02] }
solar_pressure = { area_m2 = 0.2, reflectivity = 0.3, cp_offset_m = [0.03, -0.04, 0.01] }

[flight]
control_period_s = 0.2
substeps = 4

[spacecraft]
inertia_kgm2 = [[2.4, 0.05, -0.03], [0.05, 2.8, 0.02], [-0.03, 0.02, 3.1]]
rate_deg_s = [3.0, -4.0, 2.5]
attitude = [0.5, 0.5, -0.5, 0.5]

[orbit]
kind = "kepler_j2"
altitude_km = 550
sun_synchronous = true
raan_deg = 130
mean_anomaly_deg = 20

[sensors]
seed = 1
magnetometer = { noise_nt = 20, bias_nt = [40, -25, 15] }
attitude = { noise_arcsec = 10 }
gyro = { bias_deg_h = [2, -1.5, 1], arw_deg_rt_h = 0.15, rrw_deg_h_rt_h = 0.05 }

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
target = "sun"
duration_s = 1500
bound_deg = 1
settle_s = 900
faults = [{ from_s = 300, to_s = 1200, count = 2 }]
)";
}

}  // namespace vesperlanthorn::flight

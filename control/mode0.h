// Mode 0: the field-rate (B-dot form) command.
#pragma once

namespace vesperlanthorn {

// command = -1024 * (in0 now - in0 at the last mode-0 step) / |in0 now|,
// with in0 passed through to the out1 copies.
void mode0Step();

// The floor for a zero field magnitude: the double nearest 1.732050807568877e-9
// (bits 3E1DC1A3D7C78A44), one unit below the double product sqrt(3) * 1e-9.
inline constexpr double mode0MagnitudeFloor = 1.732050807568877e-9;
inline constexpr double mode0Gain = -1024.0;

}  // namespace vesperlanthorn

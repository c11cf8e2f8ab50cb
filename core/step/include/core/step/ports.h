// The block's ports: widths, and where the components of each double input
// land in the InputStore. Every layer that moves port values (the block
// interface, the host, the tools) takes the layout from here.
#pragma once

#include <array>
#include <cstdint>

#include "core/stores.h"

namespace vesperlanthorn::ports {

inline constexpr int inputCount = 9;
inline constexpr int outputCount = 3;
inline constexpr int outputWidth = 3;

// in0..in8. in0..in6 carry doubles, in7 (faultEnable) and in8 (faultCount)
// unsigned 32-bit integers.
inline constexpr std::array<int, inputCount> inputWidth{3, 4, 3, 4, 3, 3, 1, 1, 1};
inline constexpr int doublePortCount = 7;
inline constexpr int faultEnablePort = 7;
inline constexpr int faultCountPort = 8;

// The components of in0..in6 in port order are the InputStore's elements in
// element order: port p starts at element inputOffset[p].
inline constexpr std::array<int, doublePortCount> inputOffset{0, 3, 7, 10, 14, 17, 20};
inline constexpr int doubleInputCount = 21;
inline constexpr int modeOffset = 20;

// out0 (command), out1 (field of the last mode-0 step), out2 (Euler angles),
// three doubles each.
inline constexpr int outputValueCount = outputCount * outputWidth;

static_assert(inputOffset[1] == in1Elem0 && inputOffset[2] == in2Elem0 &&
              inputOffset[3] == in3Elem0 && inputOffset[4] == in4Elem0 &&
              inputOffset[5] == in5Elem0 && inputOffset[6] == modeInput);
static_assert(doubleInputCount == inputElementCount);

}  // namespace vesperlanthorn::ports

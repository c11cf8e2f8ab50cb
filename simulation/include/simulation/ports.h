// The block's ports as the tools carry them: one step's inputs and outputs
// as plain values, and the column names of the scenario and output files.
// The layout itself is the step's (core/step/ports.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/step/ports.h"

namespace vesperlanthorn::simulation {

// One step's input values. The 21 doubles of in0..in6 lie in port order,
// which is also the InputStore's element order.
struct StepPorts {
    static constexpr std::array<int, 7> offset = ports::inputOffset;
    static constexpr int doubleCount = ports::doubleInputCount;
    static constexpr std::array<int, 7> width{ports::inputWidth[0], ports::inputWidth[1],
                                              ports::inputWidth[2], ports::inputWidth[3],
                                              ports::inputWidth[4], ports::inputWidth[5],
                                              ports::inputWidth[6]};

    std::array<double, doubleCount> value{};
    std::uint32_t in7 = 0;  // faultEnable
    std::uint32_t in8 = 0;  // faultCount

    const double* port(int p) const { return value.data() + offset[static_cast<std::size_t>(p)]; }
    double* port(int p) { return value.data() + offset[static_cast<std::size_t>(p)]; }
    double mode() const { return value[ports::modeOffset]; }
};

// out0_0..out0_2, out1_0..out1_2, out2_0..out2_2.
inline constexpr int outputValueCount = ports::outputValueCount;
using StepOutputs = std::array<double, outputValueCount>;

inline constexpr int scenarioColumnCount = 23;
inline constexpr std::array<std::string_view, scenarioColumnCount> scenarioColumns{
    "in0_0", "in0_1", "in0_2", "in1_0", "in1_1", "in1_2", "in1_3", "in2_0",
    "in2_1", "in2_2", "in3_0", "in3_1", "in3_2", "in3_3", "in4_0", "in4_1",
    "in4_2", "in5_0", "in5_1", "in5_2", "in6",   "in7",   "in8"};

inline constexpr std::array<std::string_view, outputValueCount> outputColumns{
    "out0_0", "out0_1", "out0_2", "out1_0", "out1_1", "out1_2", "out2_0", "out2_1", "out2_2"};

inline constexpr std::string_view outputHeader =
    "step,out0_0,out0_1,out0_2,out1_0,out1_1,out1_2,out2_0,out2_1,out2_2";

}  // namespace vesperlanthorn::simulation

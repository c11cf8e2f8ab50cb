// The block's ports as plain values, and one step through stepEntry.
#pragma once

#include <array>
#include <cstdint>

namespace vesperlanthorn::testing {

struct StepInputs {
    std::array<double, 3> in0{};
    std::array<double, 4> in1{};
    std::array<double, 3> in2{};
    std::array<double, 4> in3{};
    std::array<double, 3> in4{};
    std::array<double, 3> in5{};
    double mode = 0.0;              // in6
    std::uint32_t faultEnable = 0;  // in7
    std::uint32_t faultCount = 0;   // in8
};

struct StepOutputs {
    std::array<double, 3> out0{};
    std::array<double, 3> out1{};
    std::array<double, 3> out2{};
};

StepOutputs runStep(const StepInputs& inputs);

}  // namespace vesperlanthorn::testing

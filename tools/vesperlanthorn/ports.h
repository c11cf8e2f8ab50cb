// The block's ports as the command reads and writes them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/step.h"

namespace vesperlanthorn::tool {

// One step's input values. The 21 doubles of in0..in6 lie in port order,
// which is also the InputStore's element order.
struct StepPorts {
    static constexpr std::array<int, 7> offset{0, 3, 7, 10, 14, 17, 20};
    static constexpr std::array<int, 7> width{3, 4, 3, 4, 3, 3, 1};
    static constexpr int doubleCount = 21;

    std::array<double, doubleCount> value{};
    std::uint32_t in7 = 0;  // faultEnable
    std::uint32_t in8 = 0;  // faultCount

    const double* port(int p) const { return value.data() + offset[static_cast<std::size_t>(p)]; }
    double* port(int p) { return value.data() + offset[static_cast<std::size_t>(p)]; }
    double mode() const { return value[20]; }
};

// out0_0..out0_2, out1_0..out1_2, out2_0..out2_2.
using StepOutputs = std::array<double, 9>;

// One step straight through the step entry.
inline void stepDirect(const StepPorts& p, StepOutputs& out) {
    stepEntry(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.port(6), &p.in7,
              &p.in8, out.data(), out.data() + 3, out.data() + 6);
}

// One step run phase by phase, with `atFaultPoint()` called where targeted
// faults land: after the inputs are triplicated and the random faults
// injected, before the law runs.
template <typename AtFaultPoint>
void stepWithFaultPoint(const StepPorts& p, AtFaultPoint&& atFaultPoint, StepOutputs& out) {
    stepBegin(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.mode());
    stepInjectFaults(p.in7, p.in8);
    atFaultPoint();
    modelStep();
    stepVoteOutputs(out.data(), out.data() + 3, out.data() + 6);
}

inline constexpr int scenarioColumnCount = 23;
inline constexpr std::array<std::string_view, scenarioColumnCount> scenarioColumns{
    "in0_0", "in0_1", "in0_2", "in1_0", "in1_1", "in1_2", "in1_3", "in2_0",
    "in2_1", "in2_2", "in3_0", "in3_1", "in3_2", "in3_3", "in4_0", "in4_1",
    "in4_2", "in5_0", "in5_1", "in5_2", "in6",   "in7",   "in8"};

inline constexpr std::string_view outputHeader =
    "step,out0_0,out0_1,out0_2,out1_0,out1_1,out1_2,out2_0,out2_1,out2_2";

}  // namespace vesperlanthorn::tool

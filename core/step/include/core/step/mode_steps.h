// The laws on the stores. Each reads the elements of its law copy by copy,
// runs the law's pure stages (control/) and writes the results back: the
// only place where a law meets the stores.
#pragma once

#include "control/attitude_error.h"
#include "control/mode1.h"
#include "core/stores.h"

namespace vesperlanthorn {

// Mode 0 reads in0 and prevIn0, writes out1, prevIn0 and out0Result.
void mode0Step();
// Mode 1 reads in1, in2 and ten parameters; mode 2 reads in3, in4 and in5.
// Both end in their instance of attitudeErrorToCommands.
void mode1Step();
void mode2Step();

// Where one instance of the axis laws keeps its memory in the StateStore.
struct AxisLawElements {
    StateElement delay[3];
    StateElement integrator[3];
};
inline constexpr AxisLawElements mode1AxisLawState{{mode1Delay0, mode1Delay1, mode1Delay2},
                                                   {mode1Integrator0, mode1Integrator1,
                                                    mode1Integrator2}};
inline constexpr AxisLawElements mode2AxisLawState{{mode2Delay0, mode2Delay1, mode2Delay2},
                                                   {mode2Integrator0, mode2Integrator1,
                                                    mode2Integrator2}};

// Runs the axis laws of one instance on the error copies: the angles go into
// every copy of out2Elem0..2, the results copy by copy into
// out0ResultElem0..2, and the instance's delays and integrators are updated.
void attitudeErrorToCommands(const QuaternionCopies& error, const AxisLawElements& instance);

// The ten parameter elements mode 1 reads, copy by copy.
Mode1Parameters mode1Parameters();

}  // namespace vesperlanthorn

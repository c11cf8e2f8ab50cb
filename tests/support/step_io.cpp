/*
 * Runs one step by handing stepEntry pointers into the caller's inputs and into a zero-initialised
 * StepOutputs, returned by value.
 */
#include "test_support/step_io.h"

#include "core/step/step.h"

namespace vesperlanthorn::testing {

StepOutputs runStep(const StepInputs& in) {
    StepOutputs out;
    stepEntry(in.in0.data(), in.in1.data(), in.in2.data(), in.in3.data(), in.in4.data(),
              in.in5.data(), &in.mode, &in.faultEnable, &in.faultCount, out.out0.data(),
              out.out1.data(), out.out2.data());
    return out;
}

}  // namespace vesperlanthorn::testing

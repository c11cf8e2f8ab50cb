// One step of the control software: the only way in from the block.
#pragma once

#include <cstdint>

namespace vesperlanthorn {

// The addresses of in0..in8 and of the out0..out2 buffers, in that order.
// in6 is read as a double, in7 and in8 as unsigned 32-bit integers.
void stepEntry(const void* in0, const void* in1, const void* in2, const void* in3,
               const void* in4, const void* in5, const void* in6, const void* in7,
               const void* in8, void* out0, void* out1, void* out2);

void stepWrapper(const double* in0, const double* in1, const double* in2, const double* in3,
                 const double* in4, const double* in5, double mode, double* out0, double* out1,
                 std::uint32_t faultEnable, std::uint32_t faultCount, double* out2);

// The phases of stepWrapper, in the order it runs them. Tools that must act
// at the fault point (after the random faults, before the law) call them
// one by one; everything else calls stepWrapper.
void stepBegin(const double* in0, const double* in1, const double* in2, const double* in3,
               const double* in4, const double* in5, double mode);  // first-step init, triplication
void stepInjectFaults(std::uint32_t faultEnable, std::uint32_t faultCount);
void modelStep();
void stepVoteOutputs(double* out0, double* out1, double* out2);

// The voted mode value as the dispatch reads it: truncated to a signed
// 64-bit integer (NaN, infinities and out-of-range values give the most
// negative one), low 32 bits as unsigned.
std::uint32_t modeNumber(double votedMode);

}  // namespace vesperlanthorn

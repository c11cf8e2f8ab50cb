// One mode-0 step through the installed headers and libraries.
#include <cstdint>
#include <cstdio>

#include "core/step/step.h"

// Runs one step and exits with 0 only if out0[0] and out0[2] are exactly -614.4 and -819.2, which
// is in0 times -204.8; out0[1] is printed but not tested.
int main() {
    const double in0[3] = {3.0, 0.0, 4.0}, in1[4] = {}, in2[3] = {}, in3[4] = {}, in4[3] = {},
                 in5[3] = {}, mode = 0.0;
    const std::uint32_t faultEnable = 0, faultCount = 0;
    double out0[3], out1[3], out2[3];
    vesperlanthorn::stepEntry(in0, in1, in2, in3, in4, in5, &mode, &faultEnable, &faultCount,
                              out0, out1, out2);
    std::printf("%.17g %.17g %.17g\n", out0[0], out0[1], out0[2]);
    return out0[0] == -614.4 && out0[2] == -819.2 ? 0 : 1;
}

#include "control/mode0.h"

#include <cmath>

#include "core/stores.h"

namespace vesperlanthorn {

void mode0Step() {
    const InputElement field[3] = {in0Elem0, in0Elem1, in0Elem2};
    const StateElement previous[3] = {prevIn0Elem0, prevIn0Elem1, prevIn0Elem2};
    const OutputElement passThrough[3] = {out1Elem0, out1Elem1, out1Elem2};

    // 1. Pass the field through, copy by copy.
    for (int k = 0; k < 3; ++k) {
        outputStore[passThrough[k]] = inputStore[field[k]];
    }

    // 2. Per-copy change since the last mode-0 step; remember this field.
    double d[3][3];  // d[k][c]
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            const double x = inputStore[field[k]].copy[c];
            d[k][c] = x - stateStore[previous[k]].copy[c];
            stateStore[previous[k]].copy[c] = x;
        }
    }

    // 3. Per-copy squared magnitude, summed x0, x1, then x2.
    double m[3];
    for (int c = 0; c < copyCount; ++c) {
        const double x0 = inputStore[in0Elem0].copy[c];
        const double x1 = inputStore[in0Elem1].copy[c];
        const double x2 = inputStore[in0Elem2].copy[c];
        m[c] = (x0 * x0 + x1 * x1) + x2 * x2;
    }

    // 4. Vote point: the squared magnitude.
    double r = std::sqrt(vote(m[0], m[1], m[2]));
    // 5. A zero magnitude takes the floor; a NaN does not.
    if (r == 0.0) {
        r = mode0MagnitudeFloor;
    }

    // 6. Vote point, per axis: the change.
    double u[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = (vote(d[k][0], d[k][1], d[k][2]) * mode0Gain) / r;
    }

    // 7. Sum of the three axis vectors; this turns a -0.0 command into +0.0.
    const double command[3] = {(u[0] + 0.0) + 0.0, (0.0 + u[1]) + 0.0, (0.0 + 0.0) + u[2]};
    const SignalElement result[3] = {out0ResultElem0, out0ResultElem1, out0ResultElem2};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) {
            signalStore.copy(result[k], c) = command[k];
        }
    }
}

}  // namespace vesperlanthorn

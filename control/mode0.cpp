#include "control/mode0.h"

#include <cmath>

#include "control/canonical_nan.h"

namespace vesperlanthorn {

Mode0Result mode0Law(const VectorCopies& field, const VectorCopies& previous) {
    Mode0Result out;

    // 1. Pass the field through, copy by copy; 2. it is also the next
    //    previous field. 2. The change since the last mode-0 step, per copy.
    out.passThrough = field;
    out.previous = field;
    double d[3][3];  // d[k][c]
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < copyCount; ++c) d[k][c] = field.v[k][c] - previous.v[k][c];
    }

    // 3. Per-copy squared magnitude, summed x0, x1, then x2.
    double m[3];
    for (int c = 0; c < copyCount; ++c) {
        const double x0 = field.v[0][c];
        const double x1 = field.v[1][c];
        const double x2 = field.v[2][c];
        m[c] = (x0 * x0 + x1 * x1) + x2 * x2;
    }

    // 4. Vote point: the squared magnitude.
    double r = std::sqrt(vote(m[0], m[1], m[2]));
    // 5. A zero magnitude takes the floor; a NaN does not.
    if (r == 0.0) r = mode0MagnitudeFloor;
    out.magnitude = r;

    // 6. Vote point, per axis: the change; the product is formed first.
    double u[3];
    for (int k = 0; k < 3; ++k) u[k] = (vote(d[k][0], d[k][1], d[k][2]) * mode0Gain) / r;

    // 7. Sum of the three axis vectors; this turns a -0.0 command into +0.0.
    //    The command is stored: a NaN is the canonical one.
    out.command = Vector3{{canonicalised((u[0] + 0.0) + 0.0), canonicalised((0.0 + u[1]) + 0.0),
                           canonicalised((0.0 + 0.0) + u[2])}};
    return out;
}

}  // namespace vesperlanthorn

#include "control/attitude_error.h"

#include <cmath>

#include "control/canonical_nan.h"

namespace vesperlanthorn {

double angle1FromArgument(double v) {
    // Rounding takes the argument just past a limit at a pitch of ±90°;
    // each side is held at its own limit. A NaN fails both tests.
    double limited = v;
    if (v > 1.0) {
        limited = 1.0;
    } else if (v < -1.0) {
        limited = -1.0;
    }
    return std::asin(limited);
}

AttitudeAngles attitudeAngles(const QuaternionCopies& error) {
    AttitudeAngles out;

    // Vote point 1 (inside): the squared length. The normalised copies are
    // not voted.
    out.normalised = normaliseByVotedNorm(error);
    const QuaternionCopies& q = out.normalised.r;

    double n0[3], d0[3], a[3], n2[3], d2[3];
    for (int c = 0; c < copyCount; ++c) {
        const double q0 = q.q[0][c], q1 = q.q[1][c], q2 = q.q[2][c], q3 = q.q[3][c];
        // -2 multiplies the difference: the reversed difference times 2
        // would differ in the sign of a zero.
        n0[c] = angleArgumentFactor * (q2 * q3 - q0 * q1);
        d0[c] = ((q0 * q0 - q1 * q1) - q2 * q2) + q3 * q3;
        const double t = q0 * q2 + q1 * q3;
        a[c] = t + t;
        n2[c] = angleArgumentFactor * (q1 * q2 - q0 * q3);
        d2[c] = ((q0 * q0 + q1 * q1) - q2 * q2) - q3 * q3;
    }

    // Vote points 2 and 3: angle 0's numerator and denominator.
    out.angle0Numerator = vote(n0[0], n0[1], n0[2]);
    out.angle0Denominator = vote(d0[0], d0[1], d0[2]);
    out.angle[0] = std::atan2(out.angle0Numerator, out.angle0Denominator);

    // Vote point 4: angle 1's argument.
    out.angle1Argument = vote(a[0], a[1], a[2]);
    out.angle[1] = angle1FromArgument(out.angle1Argument);

    // Vote points 5 and 6: angle 2's numerator and denominator.
    out.angle2Numerator = vote(n2[0], n2[1], n2[2]);
    out.angle2Denominator = vote(d2[0], d2[1], d2[2]);
    out.angle[2] = std::atan2(out.angle2Numerator, out.angle2Denominator);
    // The angles are stored (out2): a NaN is the canonical one.
    for (double& angle : out.angle) angle = canonicalised(angle);
    return out;
}

AttitudeCommands attitudeCommands(const QuaternionCopies& error, const AxisLawState& state) {
    AttitudeCommands out;
    out.angles = attitudeAngles(error);

    for (int k = 0; k < 3; ++k) {
        // The law reads the vote of the three equal angle copies that go to
        // out2: the angle itself.
        const double angle = out.angles.angle[k];
        const double x = vote(angle, angle, angle);
        const double s = x * differenceGain;
        const double p = x * proportionalGain;
        const double i = x * integratorGain;

        const Triple& delay = state.delay[k];
        const Triple& integrator = state.integrator[k];
        for (int c = 0; c < copyCount; ++c) {
            // The integrator enters with its value before this run's increment.
            // Everything here is stored: a NaN is the canonical one.
            out.result.v[k][c] = canonicalised((p + integrator.copy[c]) + (s - delay.copy[c]));
            out.next.delay[k].copy[c] = canonicalised(s);
            out.next.integrator[k].copy[c] = canonicalised(integrator.copy[c] + i);
        }
    }
    return out;
}

}  // namespace vesperlanthorn

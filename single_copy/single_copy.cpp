/*
 * Computes one control step on a single copy of each element, in phases: begin() fills the input
 * store, runLaw() picks a law by the mode element, and readOutputs() copies the results into out_.
 * The laws take inputs, parameters and state from s_ and not from arguments, so a value changed
 * there between phases takes effect. Commands pass through the signal store on their way to the
 * output store, while delays, integrators and the previous field wait in the state store for a
 * later step.
 */
#include "single_copy/single_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/stores.h"
#include "law_arithmetic.h"

namespace vesperlanthorn::single_copy {
namespace {

using arithmetic::alignment;
using arithmetic::alignmentLimit;
using arithmetic::cross;
using arithmetic::dot;
using arithmetic::fieldGain;
using arithmetic::fieldMagnitudeFloor;
using arithmetic::hamilton;
using arithmetic::matrixQuaternion;
using arithmetic::normalised;
using arithmetic::rotationMatrix;
using arithmetic::secondaryRotation;
using arithmetic::squaredNorm;
using arithmetic::times;

// One copy of the three or four consecutive elements from `first`.
template <std::size_t N, typename Element>
Vector3 vectorAt(const std::array<double, N>& store, Element first) {
    return Vector3(store[first], store[first + 1], store[first + 2]);
}

template <std::size_t N, typename Element>
void setVector(std::array<double, N>& store, Element first, const Vector3& v) {
    for (int k = 0; k < 3; ++k) store[static_cast<std::size_t>(first) + static_cast<std::size_t>(k)] = v[k];
}

template <std::size_t N, typename Element>
Quaternion quaternionAt(const std::array<double, N>& store, Element first) {
    return Quaternion(store[first], store[first + 1], store[first + 2], store[first + 3]);
}

// The twin's position of a SignalStore element, from the block's offset.
std::size_t signalPosition(std::size_t blockOffset) {
    // A search is needed because the twin packs its few signal elements together, so their
    // positions differ from the block's offsets.
    for (std::size_t e = 0; e < signalElementCount; ++e) {
        if (SignalStore::offsetOf(static_cast<SignalElement>(e)) == blockOffset) return e;
    }
    return signalElementCount;  // not a named double: out of range on purpose
}

}  // namespace

std::uint32_t modeNumber(double mode) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    std::int64_t whole = INT64_MIN;
    // The cast is undefined in C++ for NaN and for values outside int64, so the range is tested
    // first; NaN fails both comparisons. The upper bound is strict because 2^63 itself does not
    // fit.
    if (mode >= -limit && mode < limit) {
        whole = static_cast<std::int64_t>(mode);
    }
    // 2.9 gives 2 and -1.0 gives 4294967295. The low half of INT64_MIN is 0, so a NaN mode selects
    // the mode-0 law.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

std::span<double> SingleCopyStores::store(StoreId s) {
    switch (s) {
        case StoreId::input: return input;
        case StoreId::output: return output;
        case StoreId::state: return state;
        case StoreId::parameter: return parameter;
        case StoreId::signal: break;
    }
    return signal;
}

std::span<const double> SingleCopyStores::store(StoreId s) const {
    // The cast lets both overloads share one switch. The non-const one only picks a span and
    // writes nothing.
    return const_cast<SingleCopyStores&>(*this).store(s);
}

double& SingleCopyStores::element(const ElementInfo& e) {
    // For a signal element e.index is the block's offset and must be mapped; for the other stores
    // it is already the position. A signal entry must match one of the twin's elements, as an
    // unmatched offset gives an index one past the end.
    const std::size_t i = e.store == StoreId::signal ? signalPosition(e.index) : e.index;
    return store(e.store)[i];
}

double SingleCopyStores::element(const ElementInfo& e) const {
    return const_cast<SingleCopyStores&>(*this).element(e);
}

std::size_t singleCopyDoubleCount(StoreId s) { return SingleCopyStores{}.store(s).size(); }

SingleCopyController::SingleCopyController() {
    for (std::size_t e = 0; e < parameterElementCount; ++e) {
        s_.parameter[e] = parameterInitialValue(static_cast<ParameterElement>(e));
    }
}

void SingleCopyController::step(const Inputs& in) {
    std::array<double, inputElementCount> v{};
    for (int k = 0; k < 3; ++k) {
        v[in0Elem0 + k] = in.field[k];
        v[in2Elem0 + k] = in.target[k];
        v[in4Elem0 + k] = in.first[k];
        v[in5Elem0 + k] = in.second[k];
    }
    for (int k = 0; k < 4; ++k) {
        v[in1Elem0 + k] = in.frame[k];
        v[in3Elem0 + k] = in.attitude[k];
    }
    v[modeInput] = in.mode;
    begin(v);
    runLaw();
}

void SingleCopyController::begin(std::span<const double, inputElementCount> values) {
    std::copy(values.begin(), values.end(), s_.input.begin());
}

void SingleCopyController::runLaw() {
    switch (modeNumber(s_.input[modeInput])) {
        case 0:
            fieldRate();
            break;
        case 1:
            frameAlignment();
            break;
        case 2:
            referenceTracking();
            break;
        default:
            // An unknown mode commands zero but leaves the angles, the field output and the law
            // state alone, so a later step in a known mode carries on from them.
            for (int k = 0; k < 3; ++k) {
                s_.signal[out0ResultElem0 + k] = +0.0;
                s_.output[out0Elem0 + k] = +0.0;
            }
            readOutputs();
            return;
    }
    for (int k = 0; k < 3; ++k) s_.output[out0Elem0 + k] = s_.signal[out0ResultElem0 + k];
    readOutputs();
}

void SingleCopyController::readOutputs() {
    // All three are read after every law, though no law writes them all: mode 0 leaves the angles
    // and modes 1 and 2 leave the field, so those keep their last values.
    out_.command = vectorAt(s_.output, out0Elem0);
    out_.field = vectorAt(s_.output, out1Elem0);
    out_.angles = vectorAt(s_.signal, out2Elem0);
}

Vector3 SingleCopyController::previousField() const { return vectorAt(s_.state, prevIn0Elem0); }

AxisLaw SingleCopyController::mode1Law() const {
    return AxisLaw{vectorAt(s_.state, mode1Delay0), vectorAt(s_.state, mode1Integrator0)};
}

AxisLaw SingleCopyController::mode2Law() const {
    return AxisLaw{vectorAt(s_.state, mode2Delay0), vectorAt(s_.state, mode2Integrator0)};
}

// B-dot: oppose the change of the field since the last mode-0 step.
void SingleCopyController::fieldRate() {
    const Vector3 field = vectorAt(s_.input, in0Elem0);
    // The change must be taken before the state is overwritten below, or it would be zero on
    // finite input. On the first step the previous field is zero, so the change is the whole
    // field.
    const Vector3 change = field - vectorAt(s_.state, prevIn0Elem0);
    setVector(s_.state, prevIn0Elem0, field);
    setVector(s_.output, out1Elem0, field);

    double magnitude = std::sqrt(dot(field, field));
    if (magnitude == 0.0) {
        magnitude = fieldMagnitudeFloor;
    }
    // With the field going from (2, 0, 0) to (4, 0, 0), the change is 2 and the magnitude 4, so
    // the x command is 2 * -1024 / 4 = -512.
    for (int k = 0; k < 3; ++k) {
        // Adding zero turns a -0.0 command into +0.0, as the block's assembly does.
        s_.signal[out0ResultElem0 + k] = (change[k] * fieldGain) / magnitude + 0.0;
    }
}

// Turn (0, 0, -1) onto the target seen in the frame, then the secondary
// axis onto the frame's z at right angles to the target. The ten parameters
// are read where the block reads them.
void SingleCopyController::frameAlignment() {
    const auto& p = s_.parameter;
    // A gap below the limit rules out the second rotation through primaryOnly, which tests only
    // for non-zero, so the sign has no effect here. A NaN gap fails both comparisons and leaves 0.
    double fixedPairCase = 0.0;
    if (p[fixedPairParallelGap] < alignmentLimit) {
        fixedPairCase = 1.0;
    } else if (p[fixedPairOppositeGap] < alignmentLimit) {
        fixedPairCase = -1.0;
    }

    const Matrix3 c = rotationMatrix(quaternionAt(s_.input, in1Elem0));
    const Vector3 w = times(c, vectorAt(s_.input, in2Elem0));
    const Vector3 z = times(c, Vector3(0.0, 0.0, 1.0));
    const double w2 = dot(w, w);
    // With the target along the frame's z, either way round, z has no part at right angles to w
    // and the second rotation would have no direction.
    const bool primaryOnly =
        fixedPairCase != 0.0 || alignment(dot(w, z), std::sqrt(dot(z, z) * w2)) != 0.0;

    const Vector3 axis(0.0, 0.0, -1.0);
    const double along = dot(axis, w);
    // Opposite the axis the cross product vanishes; the flip axis stands in.
    const double primaryCase = alignment(along, std::sqrt(p[primaryAxisNormSqTest] * w2));
    const Vector3 turn =
        primaryCase == -1.0 ? vectorAt(p, primaryFlipAxis0) : cross(axis, w);
    // Normalising (|a||w| + a.w, a x w) yields the half-angle form without trigonometry. With a
    // squared axis norm of 1 and w = (1, 0, 0), along is 0 and turn is (0, -1, 0), giving (0.707,
    // 0, -0.707, 0), a quarter turn about y. When w is opposite, the scalar part falls to about 0
    // and the flip axis alone makes a half turn.
    const Quaternion primary = normalised(Quaternion(
        along + std::sqrt(p[primaryAxisNormSq] * w2), turn[0], turn[1], turn[2]));

    if (primaryOnly) {
        attitudeCommand(primary, mode1Delay0, mode1Integrator0);
        return;
    }

    // The second rotation is computed on vectors the primary has already turned, and quaternion
    // products do not commute, so the primary must stand first in the product.
    const Quaternion secondary = secondaryRotation(rotationMatrix(primary), vectorAt(p, secondaryAxis0), w, z);
    attitudeCommand(hamilton(primary, secondary), mode1Delay0, mode1Integrator0);
}

// Reference frame: z opposite the second vector, y along first x second.
void SingleCopyController::referenceTracking() {
    // For first = (1, 0, 0) and second = (0, 0, 1), normal is (0, -1, 0), down (0, 0, -1) and
    // across (1, 0, 0). The two inputs must be non-zero and not parallel: a zero normal makes the
    // row divisions give NaN, which the mode-2 integrators would then keep.
    const Vector3 normal = cross(vectorAt(s_.input, in4Elem0), vectorAt(s_.input, in5Elem0));
    const Vector3 down = -vectorAt(s_.input, in5Elem0);
    const Vector3 across = cross(normal, down);
    Matrix3 r;
    r.row(0) = (across / std::sqrt(dot(across, across))).transpose();
    r.row(1) = (normal / std::sqrt(dot(normal, normal))).transpose();
    r.row(2) = (down / std::sqrt(dot(down, down))).transpose();
    const Quaternion reference = matrixQuaternion(r);

    const Quaternion attitude = quaternionAt(s_.input, in3Elem0);
    // Dividing the conjugate by the squared norm gives the true inverse even when the attitude is
    // not of unit length.
    const double n = squaredNorm(attitude);
    const Quaternion inverse(attitude[0] / n, -attitude[1] / n, -attitude[2] / n,
                             -attitude[3] / n);
    attitudeCommand(hamilton(inverse, reference), mode2Delay0, mode2Integrator0);
}

// Roll, pitch and yaw of the error, then one PID law per angle.
void SingleCopyController::attitudeCommand(const Quaternion& error, StateElement firstDelay,
                                           StateElement firstIntegrator) {
    const Quaternion q = normalised(error);
    const double roll = std::atan2(-2.0 * (q[2] * q[3] - q[0] * q[1]),
                                   ((q[0] * q[0] - q[1] * q[1]) - q[2] * q[2]) + q[3] * q[3]);
    const double half = q[0] * q[2] + q[1] * q[3];
    // Rounding can carry the doubled term slightly past 1, where asin would return NaN.
    const double pitch = std::asin(std::clamp(half + half, -1.0, 1.0));
    const double yaw = std::atan2(-2.0 * (q[1] * q[2] - q[0] * q[3]),
                                  ((q[0] * q[0] + q[1] * q[1]) - q[2] * q[2]) - q[3] * q[3]);
    const Vector3 angles(roll, pitch, yaw);
    setVector(s_.signal, out2Elem0, angles);

    // The integrator is used before it is updated, so an angle enters the integral one step later.
    // From zero state, x = 0.1 gives scaled = 0.002 and a command of 0.00001 + 0.002 = 0.00201.
    // The same angle again cancels the delay term and leaves 0.00001 + 2e-11.
    for (int k = 0; k < 3; ++k) {
        // These are references into the state store, so the assignments below persist; the
        // caller's first elements decide whether mode 1's or mode 2's state is used.
        double& delay = s_.state[static_cast<std::size_t>(firstDelay) + static_cast<std::size_t>(k)];
        double& integrator = s_.state[static_cast<std::size_t>(firstIntegrator) + static_cast<std::size_t>(k)];
        const double x = angles[k];
        const double scaled = x * 0.02;
        s_.signal[out0ResultElem0 + k] = (x * 1e-4 + integrator) + (scaled - delay);
        delay = scaled;
        integrator = integrator + x * 2e-10;
    }
}

}  // namespace vesperlanthorn::single_copy

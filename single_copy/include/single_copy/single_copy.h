// The three control laws computed once per step: no copies, no votes, no
// stores. It is what the block would be without redundancy, kept as the
// yardstick for the block's cost and as an independent check of its results
// on fault-free inputs.
//
// Every sum and product is written out in the block's order so the results
// agree to the last bit; Eigen supplies the value types, not the arithmetic.
#pragma once

#include <cstdint>

#include <Eigen/Core>

namespace vesperlanthorn::baseline {

using Vector3 = Eigen::Vector3d;
using Quaternion = Eigen::Vector4d;  // scalar first: (w, x, y, z)
using Matrix3 = Eigen::Matrix3d;

// Delay (0.02 x the previous angle) and integrator of the three axis laws.
struct AxisLaw {
    Vector3 delay = Vector3::Zero();
    Vector3 integrator = Vector3::Zero();
};

struct Inputs {
    Vector3 field = Vector3::Zero();             // in0
    Quaternion frame = Quaternion::Zero();       // in1
    Vector3 target = Vector3::Zero();            // in2
    Quaternion attitude = Quaternion::Zero();    // in3
    Vector3 first = Vector3::Zero();             // in4
    Vector3 second = Vector3::Zero();            // in5
    double mode = 0.0;                           // in6
};

struct Outputs {
    Vector3 command = Vector3::Zero();  // out0
    Vector3 field = Vector3::Zero();    // out1: the field of the last mode-0 step
    Vector3 angles = Vector3::Zero();   // out2: the angles of the last attitude step
};

class SingleCopyController {
public:
    void step(const Inputs& in);
    const Outputs& outputs() const { return out_; }

    const Vector3& previousField() const { return previousField_; }
    const AxisLaw& mode1Law() const { return mode1_; }
    const AxisLaw& mode2Law() const { return mode2_; }

private:
    void fieldRate(const Vector3& field);
    void frameAlignment(const Quaternion& frame, const Vector3& target);
    void referenceTracking(const Quaternion& attitude, const Vector3& first,
                           const Vector3& second);
    void attitudeCommand(const Quaternion& error, AxisLaw& law);

    Vector3 previousField_ = Vector3::Zero();
    AxisLaw mode1_;
    AxisLaw mode2_;
    Outputs out_;
};

// Truncation toward zero to int64 (NaN, infinities and out-of-range values
// give INT64_MIN), low 32 bits.
std::uint32_t modeNumber(double mode);

}  // namespace vesperlanthorn::baseline

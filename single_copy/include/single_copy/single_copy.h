// The three control laws computed once per step: no copies, no votes. It
// is what a plain implementation without redundancy would be, kept as the
// reference that triple redundancy is measured against (its cost in the
// benchmarks, its failures under upsets in the studies) and as an
// independent check of the block's results on fault-free inputs.
//
// It holds one copy of every element of the block's stores, under the
// block's element names, and its laws read and write those copies where the
// block reads and writes its Triples, so that an upset or a targeted fault
// can hit the single copy of the same element at the same bit. Of the
// SignalStore it holds only the two groups that live from step to step
// (out0ResultElem0..2, out2Elem0..2): the block's other 1892 doubles carry
// nothing.
//
// Every sum and product is written out in the block's order so the results
// agree to the last bit; Eigen supplies the value types, not the arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <Eigen/Core>

#include "core/elements.h"

namespace vesperlanthorn::single_copy {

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

// One copy of each element, store by store in the block's element order.
// The SignalStore part holds out0ResultElem0..2 and out2Elem0..2 only.
struct SingleCopyStores {
    std::array<double, inputElementCount> input{};
    std::array<double, outputElementCount> output{};
    std::array<double, stateElementCount> state{};
    std::array<double, parameterElementCount> parameter{};
    std::array<double, signalElementCount> signal{};

    // The doubles of one store, in element order.
    std::span<double> store(StoreId s);
    std::span<const double> store(StoreId s) const;
    // The one copy of a named element (an entry of core's element table).
    double& element(const ElementInfo& e);
    double element(const ElementInfo& e) const;
};

// The number of doubles the twin holds in each store.
std::size_t singleCopyDoubleCount(StoreId s);

class SingleCopyController {
public:
    // The state the block has after its first-step initialisation: state and
    // signals zero, parameters at their first-step values.
    SingleCopyController();

    // One step: the inputs into the input elements, then the law.
    void step(const Inputs& in);

    // The same in the block's phases, for tools that act between them:
    // begin() writes the 21 input values (in0..in6, in element order) into
    // the input elements; runLaw() votes nothing, dispatches on the mode
    // element, runs the law and reads the outputs out of their elements.
    void begin(std::span<const double, inputElementCount> values);
    void runLaw();
    // Reads the outputs out of their elements again (runLaw() ends with
    // it), for a tool that changed them after the law.
    void readOutputs();

    const Outputs& outputs() const { return out_; }

    SingleCopyStores& stores() { return s_; }
    const SingleCopyStores& stores() const { return s_; }

    Vector3 previousField() const;
    AxisLaw mode1Law() const;
    AxisLaw mode2Law() const;

private:
    void fieldRate();
    void frameAlignment();
    void referenceTracking();
    void attitudeCommand(const Quaternion& error, StateElement firstDelay,
                         StateElement firstIntegrator);

    SingleCopyStores s_;
    Outputs out_;
};

// Truncation toward zero to int64 (NaN, infinities and out-of-range values
// give INT64_MIN), low 32 bits.
std::uint32_t modeNumber(double mode);

}  // namespace vesperlanthorn::single_copy

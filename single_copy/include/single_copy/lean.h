// The three laws once per step as a plain implementation would write them:
// no copies, no votes, no stores, the state in a few members. It is what the
// block would cost without redundancy, beside the single copy (which
// keeps every element in memory under the block's names, so that upsets land
// alike, and pays for it). Fault-free it gives the twin's and the block's
// outputs bit for bit.
#pragma once

#include "single_copy/single_copy.h"

namespace vesperlanthorn::single_copy {

class LeanSingleCopy {
public:
    void step(const Inputs& in);
    const Outputs& outputs() const { return out_; }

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

}  // namespace vesperlanthorn::single_copy

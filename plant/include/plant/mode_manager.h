// The mode manager: a sequence of phases, each flying one mode. A phase
// lasts its number of control steps; a detumble phase may instead end as
// soon as the body rate has stayed below its threshold for a hold time.
#pragma once

#include <cstdint>
#include <span>

namespace vesperlanthorn::plant {

struct PhasePlan {
    std::uint32_t mode = 0;        // the block's in6: 0, 1, 2, or 3 (no law)
    std::uint64_t steps = 1;       // the most control steps the phase lasts
    bool untilDetumbled = false;   // end when the rate has stayed low
    double rateThreshold = 0.0;    // rad/s
    std::uint64_t holdSteps = 1;   // consecutive steps below the threshold
};

class ModeManager {
public:
    // The plans must outlive the manager; at least one.
    explicit ModeManager(std::span<const PhasePlan> phases) : phases_(phases) {}

    bool finished() const { return phase_ >= phases_.size(); }
    std::size_t phase() const { return phase_; }
    const PhasePlan& plan() const { return phases_[phase_]; }
    std::uint64_t stepInPhase() const { return step_; }

    // After a control step whose body rate (at the step's start, rad/s) was
    // `rate`: counts it and moves on to the next phase when this one ends.
    void stepDone(double rate);

private:
    std::span<const PhasePlan> phases_;
    std::size_t phase_ = 0;
    std::uint64_t step_ = 0;
    std::uint64_t below_ = 0;
};

}  // namespace vesperlanthorn::plant

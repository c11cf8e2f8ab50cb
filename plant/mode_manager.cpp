/*
 * Counts each control step against the current phase's plan; call it only while finished() is
 * false, because plan() indexes unchecked.
 */
#include "plant/mode_manager.h"

namespace vesperlanthorn::plant {

void ModeManager::stepDone(double rate) {
    const PhasePlan& p = plan();
    ++step_;
    below_ = rate < p.rateThreshold ? below_ + 1 : 0;
    const bool detumbled = p.untilDetumbled && below_ >= p.holdSteps;
    if (step_ >= p.steps || detumbled) {
        ++phase_;
        step_ = 0;
        below_ = 0;
    }
}

}  // namespace vesperlanthorn::plant

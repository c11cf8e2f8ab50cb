// One step of the block from plain port values: straight through the step
// entry, or phase by phase with an action at the fault point.
#pragma once

#include "core/step/step.h"
#include "simulation/ports.h"

namespace vesperlanthorn::simulation {

inline void stepDirect(const StepPorts& p, StepOutputs& out) {
    stepEntry(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.port(6), &p.in7,
              &p.in8, out.data(), out.data() + 3, out.data() + 6);
}

// `atFaultPoint()` runs where targeted faults land: after the inputs are
// triplicated and the random faults injected, before the law runs.
template <typename AtFaultPoint>
void stepWithFaultPoint(const StepPorts& p, AtFaultPoint&& atFaultPoint, StepOutputs& out) {
    stepBegin(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.mode());
    stepInjectFaults(p.in7, p.in8);
    atFaultPoint();
    modelStep();
    stepVoteOutputs(out.data(), out.data() + 3, out.data() + 6);
}

// The same with a second action after the law, before the outputs are
// voted: what the law wrote into the output store and the SignalStore is
// there to be changed before the votes read it.
template <typename AtFaultPoint, typename AfterLaw>
void stepWithFaultPoints(const StepPorts& p, AtFaultPoint&& atFaultPoint, AfterLaw&& afterLaw,
                         StepOutputs& out) {
    stepBegin(p.port(0), p.port(1), p.port(2), p.port(3), p.port(4), p.port(5), p.mode());
    stepInjectFaults(p.in7, p.in8);
    atFaultPoint();
    modelStep();
    afterLaw();
    stepVoteOutputs(out.data(), out.data() + 3, out.data() + 6);
}

}  // namespace vesperlanthorn::simulation

// The scenario that `vesperlanthorn run` uses when it is given none: a tour
// of the three laws, the mode switches and the fault injector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulation/scenario.h"

namespace vesperlanthorn::simulation {

// 400 steps: mode 0 (0-99, slowly rotating field), mode 1 (100-199,
// tracking a target), mode 2 (200-299, attitude and two reference vectors),
// mode value 7, which selects no law (300-309), mode 0 again (310-349) and
// mode 1 again (350-399). Faults are switched on, two per step, in steps
// 40 to 279. Every input port carries a smoothly changing signal in every
// step, whichever law reads it.
class DefaultScenario : public ScenarioSource {
public:
    static constexpr std::uint64_t stepCount = 400;
    static constexpr std::uint64_t faultsFrom = 40;
    static constexpr std::uint64_t faultsUntil = 280;  // exclusive
    static constexpr std::uint32_t faultsPerStep = 2;

    static StepPorts inputsAt(std::uint64_t step);

    bool next(StepPorts& ports) override;
    std::string describe() const override { return "the built-in scenario"; }

private:
    std::uint64_t step_ = 0;
};

// Every step of the scenario file at `path`, or of the built-in scenario;
// `what` names it. A scenario without steps is refused.
std::vector<StepPorts> readScenarioSteps(const std::optional<std::string>& path, std::string& what);

}  // namespace vesperlanthorn::simulation

// `vesperlanthorn fly`: the block in a closed loop with a spacecraft, on a
// mission file or the built-in mission.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "flight/flight.h"

namespace vesperlanthorn::command {

struct FlyOptions {
    std::optional<std::string> mission;      // none: the built-in mission
    std::optional<std::string> output;       // the trajectory; "-": standard output
    std::optional<std::uint32_t> seed;       // srand before the first step
    std::optional<std::uint64_t> noiseSeed;  // instead of the mission's sensors.seed
    std::optional<std::string> faultScript;  // instead of the mission's fault_script
    std::optional<std::string> scenarioOut;  // the block's inputs as a scenario
    std::optional<std::string> missionOut;   // the mission flown, as TOML
    bool twin = false;                       // always for the built-in mission
    bool viaBlock = false;
    std::optional<std::string> law;          // instead of the mission's [controller] law
    bool listLaws = false;                   // print the laws' names and fly nothing
};

// Flies and prints the summary and returns the exit status: 0 when the
// mission met its bounds, exitMissionFailed when it did not; throws ToolError
// on bad input (status 2) or a flight that goes non-finite (status 1). Files
// appear only when the whole flight completes.
int flyCommand(const FlyOptions& options);

// The summary (fly_summary.cpp).
void printFlySummary(std::FILE* out, const flight::Mission& mission,
                     const flight::FlightSummary& summary, const FlyOptions& options,
                     bool twin, const flight::Controller* controller = nullptr);

// The laws `fly` can fly by name, one a line, the block first.
void printLawNames(std::FILE* out);

}  // namespace vesperlanthorn::command

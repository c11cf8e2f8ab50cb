// A mission: the spacecraft, its orbit, sensors and actuators, and the
// phases it flies (mode, guidance target, duration or detumble condition,
// pointing bound, fault injection). Read once, flown any number of times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flight/controller.h"
#include "flight/surroundings.h"
#include "plant/guidance.h"
#include "plant/mode_manager.h"
#include "plant/spacecraft.h"

namespace vesperlanthorn::flight {

// The injector on (in7 = 1, in8 = count) in the phase's control steps whose
// time since the phase began lies in [from, to).
struct FaultWindow {
    double from = 0.0;  // s
    double to = 0.0;    // s
    std::uint32_t count = 1;
};

struct Phase {
    std::string name;
    plant::PhasePlan plan;         // mode, steps, detumble condition
    plant::PointingTarget target;  // guidance for in2, in4 and in5
    std::string targetName;        // "nadir", "lvlh", ... for the summary
    bool sunTarget = false;        // mode 1 aims at the Sun of the mission's date
    double bound = 0.0;            // rad: pointing error allowed after `settle`
    double settle = 0.0;           // s after the phase began
    std::vector<FaultWindow> faults;
};

struct Mission {
    std::string source;  // the file, or "the built-in mission"
    std::string text;    // the TOML text it was read from, when there is one
    plant::SpacecraftSpec spacecraft;
    std::uint64_t noiseSeed = 1;
    std::vector<Phase> phases;
    std::vector<plant::PhasePlan> plans;     // the phases' plans, for the mode manager
    std::optional<std::string> faultScript;  // resolved against the mission file's folder
    ControllerChoice controller;             // [controller]: the block unless it says otherwise
    // The date, field, disturbances, orbit kind and gyro; not present, the
    // flight is the plant's circular orbit and dipole alone.
    EnvironmentSpec environment;

    std::uint64_t maxSteps() const;  // every phase to its full length
};

// The longest mission file read, in bytes: far above any real mission (the
// built-in one is under 3 KiB; a phase takes a few hundred bytes), and it
// stops an endless input before memory runs out.
inline constexpr std::size_t maxMissionBytes = std::size_t{1} << 20;

// A mission file; every fault is a ToolError (exit status 2) naming the
// file, line, column and key.
Mission readMission(const std::string& path);
// TOML text; `name` names it in messages, `folder` resolves relative paths.
Mission parseMission(std::string_view text, const std::string& name, const std::string& folder);

// The mission's TOML text without its fault windows and fault script, for
// a flight whose faults come from elsewhere (a reproducer's fault script).
// Comments are not kept; every number reads back to the same value.
std::string missionTextWithoutFaults(const Mission& mission);
// The same with `law` in `form` in the loop: its [controller] table in
// place of the mission's, naming the law (a plugin by its absolute path),
// `form = "single"` for the single form, and every parameter as the law
// holds it, so that the text flies the law exactly as it was given.
std::string missionTextWithoutFaults(const Mission& mission, const Controller& law, kit::Form form);

Mission builtinMission();

// A phase's name for a summary or a message: in double quotes, written as a
// TOML basic string would write it (control characters, quotes and
// backslashes escaped), so that no byte of it moves the terminal's cursor,
// colours its text or ends the line early.
std::string quotedName(std::string_view name);
std::string_view builtinMissionText();

}  // namespace vesperlanthorn::flight

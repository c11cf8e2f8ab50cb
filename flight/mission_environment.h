// The environment's tables of a mission file (mission_environment.cpp):
// [mission] epoch, [environment], [disturbances], [orbit] kind and
// [sensors] gyro, for the mission reader.
#pragma once

#include <string>

#include "flight/mission.h"
#include "toml_reader.h"

namespace vesperlanthorn::flight {

// Fills m.environment (and, with a date, the Earth's angle at t = 0); the
// phases must be read already (a sun target needs the date).
void readEnvironment(const TableReader& top, Mission& m, const std::string& folder);

}  // namespace vesperlanthorn::flight

// One [[phase]] table of a mission file (mission_phase.cpp), for the
// mission reader.
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <string>

#include "flight/mission.h"

namespace vesperlanthorn::flight {

// `index` counts from 0; `period` is the control period, s.
Phase readPhase(const toml::table& table, std::size_t index, const std::string& document,
                double period);

}  // namespace vesperlanthorn::flight

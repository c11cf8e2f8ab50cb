// A mission from a TOML table already in memory, for front ends that build
// one (the Python module turns a dict into a table). Messages name the keys;
// a table built in memory has no lines to give.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "flight/mission.h"

namespace vesperlanthorn::flight {

// A [controller] table alone (null: the block); a plugin's relative path is
// taken from `folder`.
ControllerChoice controllerFromTable(const toml::table* table, const std::string& document,
                                     const std::string& folder);

Mission missionFromTable(const toml::table& root, const std::string& name, const std::string& folder);

}  // namespace vesperlanthorn::flight

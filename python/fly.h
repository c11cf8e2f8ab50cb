// The flight binding: vesperlanthorn._block._fly, wrapped by
// vesperlanthorn.fly (vesperlanthorn/flight.py).
#pragma once

#include "common.h"
#include "flight/mission.h"

namespace vesperlanthorn::python {

void defineFly(py::module_& m);
// The mission argument (a dict with the mission file's structure, a path,
// or None for the built-in one) and the controller argument (a dict like
// the [controller] table, or None for the mission's), as fly takes them.
flight::Mission missionOf(const py::object& mission);
flight::ControllerChoice controllerOf(const py::object& controller, const flight::Mission& mission);
// studies.cpp: _shard and _merge, for vesperlanthorn.distributed.
void defineStudies(py::module_& m);

}  // namespace vesperlanthorn::python

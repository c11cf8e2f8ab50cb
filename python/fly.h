// The flight binding: vesperlanthorn._block._fly, wrapped by
// vesperlanthorn.fly (vesperlanthorn/flight.py).
#pragma once

#include "common.h"

namespace vesperlanthorn::python {

void defineFly(py::module_& m);
// studies.cpp: _shard and _merge, for vesperlanthorn.distributed.
void defineStudies(py::module_& m);

}  // namespace vesperlanthorn::python

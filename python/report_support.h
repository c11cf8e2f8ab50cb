// What the report pages need from the tools, bound so that a page judges and
// counts exactly as the command does: the one "differs" predicate and its
// kinds, the campaign's exact share interval and its run seeds, and the
// names and columns of every file the command writes.
#pragma once

#include "common.h"

namespace vesperlanthorn::python {

void bindReportSupport(py::module_& m);

}  // namespace vesperlanthorn::python

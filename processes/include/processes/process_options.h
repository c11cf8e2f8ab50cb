// The shared options of the commands that run long: how many worker
// processes, and how progress shows.
#pragma once

#include <vector>

#include "formats/arguments.h"

namespace vesperlanthorn::processes {

unsigned defaultJobs();  // the number of cores
// --jobs J: a study's worker processes, 1 to 4096.
formats::Option jobsOption(unsigned& jobs);
// --progress and --quiet: the same two in every command that can run long.
// They set the process's progress style; both together are a usage error.
std::vector<formats::Option> progressOptions();

}  // namespace vesperlanthorn::processes

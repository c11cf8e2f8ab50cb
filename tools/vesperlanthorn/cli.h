// The command line of `vesperlanthorn`: parses the arguments and runs the
// chosen command; returns the exit status.
#pragma once

namespace vesperlanthorn::tool {

int runCli(int argc, char** argv);

}  // namespace vesperlanthorn::tool

// The studies of the command by name (campaign, sweep, upset), each with
// its options parsed as its subcommand parses them: what `merge`,
// --checkpoint and the Python module merge, shard and check.
#pragma once

#include <string>
#include <vector>

#include "studies/shard.h"
#include "studies/study.h"

namespace vesperlanthorn::studies {

const StudyRegistry& commandStudies();

// A shard of `command ARGS` run in this process, its part as text.
std::string shardPartText(const std::string& command, const std::vector<std::string>& args,
                          Shard shard);
// The arguments parsed and the input files read, as a shard would, without
// running anything.
void checkStudyArguments(const std::string& command, const std::vector<std::string>& args);

}  // namespace vesperlanthorn::studies

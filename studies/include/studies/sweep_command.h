// `vesperlanthorn sweep`: every fault site in every mode on every case,
// each with exactly one injector write, compared bit for bit with the
// fault-free twin. Finds where one fault gets through the votes.
#pragma once

#include <cstdio>
#include <vector>

#include "formats/arguments.h"
#include "studies/part.h"
#include "studies/summaries.h"
#include "studies/sweep.h"

namespace vesperlanthorn::studies {

// With a shard request, only the shard's units, into a part.
void sweepCommand(const SweepOptions& options, const ShardRequest* shard = nullptr);
// The options of `sweep ARGS`; with --shard, also the request.
SweepOptions parseSweepOptions(const std::vector<std::string>& args,
                               std::optional<ShardRequest>* request);


// The options as declared (their targets unused), for the usage line and
// the help.
std::vector<formats::Option> declaredSweepOptions();

}  // namespace vesperlanthorn::studies

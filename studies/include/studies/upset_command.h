// `vesperlanthorn upset`: the TMR block against the single copy under
// bit-flip upsets at a list of rates, each run against its fault-free run.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/arguments.h"
#include "studies/part.h"
#include "studies/summaries.h"
#include "studies/census.h"
#include "studies/upset.h"
#include "studies/upset_options.h"

namespace vesperlanthorn::studies {


// With a shard request, only the shard's items, into a part.
void upsetCommand(const UpsetOptions& options, const ShardRequest* shard = nullptr);
// `upset --census` (census_command.cpp): the scenario read and the census
// run as the request asks (whole, a shard, or checkpointed).
void censusCommand(const UpsetOptions& options, const ShardRequest* shard = nullptr);
// The census for the module, in this process.
CensusStudy censusStudy(const UpsetOptions& options);
// The options of `upset ARGS`; with --shard, also the request.
UpsetOptions parseUpsetOptions(const std::vector<std::string>& args,
                               std::optional<ShardRequest>* request);

// The rates, the operating rate and a scrub interval in seconds as the
// study takes them, per control step of `period` seconds (none: open loop
// without --control-period); a usage error (exit status 2) for a unit that
// needs a period without one, a rate above 1 per bit per step, or a scrub
// interval that is no whole number of periods.
void settleUpsetRates(UpsetOptions& options, std::optional<double> period);

// The options as declared (their targets unused), for the usage line and
// the help.
std::vector<formats::Option> declaredUpsetOptions();

}  // namespace vesperlanthorn::studies

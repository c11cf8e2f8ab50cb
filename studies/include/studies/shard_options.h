// --shard I/N, --checkpoint DIR and --resume DIR as every study's options
// take them, and the request they make of the study layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/arguments.h"
#include "studies/part.h"
#include "studies/provenance.h"

namespace vesperlanthorn::studies {

// --shard I/N of a study whose `items` are sliced ("the runs").
formats::Option shardOption(std::optional<Shard>& shard, std::string_view items);

// The request for `args` (the subcommand's arguments, parsed by `options`):
// the arguments without the options declared outside the identity
// (--shard, --jobs, -o, --progress, ...), and the digest of the command,
// those options in a canonical order (name, value, stably sorted by
// name) and the bytes of each input file. Standard input cannot be a
// sharded run's input: every shard must read the same bytes. `option` names
// the option in the messages.
ShardRequest shardRequest(std::string command, Shard shard, const std::vector<std::string>& args,
                          const std::vector<formats::Option>& options,
                          const std::vector<std::optional<std::string>>& inputs,
                          std::string_view option = "--shard");

// Reproducers need the whole study's choice of runs: not from a shard.
inline constexpr const char* examplesNotWithShards =
    "--examples cannot be given with --shard: which runs get reproducers depends on all of them "
    "(run the study unsharded for its reproducers)";

inline constexpr const char* examplesNotWithCheckpoint =
    "--examples cannot be given with --checkpoint or --resume: which runs get reproducers depends "
    "on all of them (run the study without a checkpoint for its reproducers)";

// --checkpoint DIR and --resume DIR into `checkpoint`: one of them, once.
std::vector<formats::Option> checkpointOptions(std::optional<Checkpoint>& checkpoint);

// After a study's options are parsed: with --shard, --checkpoint or
// --resume, refuses --examples (and the three together) and fills `request`
// (when asked for).
//
// Returns the report's provenance: the command, the study's own arguments
// (as a part keeps them) and the input files, hashed when it is written.
Provenance requestShard(std::optional<ShardRequest>* request, std::string command,
                  const std::optional<Shard>& shard, const std::optional<Checkpoint>& checkpoint,
                  bool examples,
                  const std::vector<std::string>& args, const std::vector<formats::Option>& options,
                  const std::vector<std::optional<std::string>>& inputs);

}  // namespace vesperlanthorn::studies

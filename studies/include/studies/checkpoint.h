// `--checkpoint DIR` and `--resume DIR` of campaign, sweep and upset: the
// study run here as slices, each slice's part kept in DIR as it completes,
// then merged into the report of the run in one go.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "studies/part.h"
#include "studies/study.h"

namespace vesperlanthorn::studies {

// The slices of a study of `items` items on `jobs` workers: 64, or fewer so
// that each slice has an item for every worker (small studies are quick).
std::uint32_t checkpointSlices(std::uint64_t items, unsigned jobs);

// Runs one slice (the request's shard) into the part named by the string.
using SliceRunner = std::function<void(const ShardRequest& slice, const std::string& part)>;

// The study of `request` (its checkpoint set) over `items` items on `jobs`
// workers: with --checkpoint, into an empty or new directory; with --resume,
// only the slices whose part is missing or damaged (a part is redone, with a
// word on standard error, when it is cut short or its seal fails), after
// checking that the directory holds this study (command, digest of the
// options and input files, version; anything else is a ToolError, exit
// status 2) and taking its number of slices from it. Then the parts merged into `output` and the summary printed, its
// time the wall time since `start` of this process.
void runCheckpointed(const StudyRegistry& studies, const ShardRequest& request, std::uint64_t items,
                     unsigned jobs,
                     const std::optional<std::string>& output, const SliceRunner& runSlice,
                     std::chrono::steady_clock::time_point start);

}  // namespace vesperlanthorn::studies

// `vesperlanthorn sweep`: every fault site in every mode on every case,
// each with exactly one injector write, compared bit for bit with the
// fault-free twin. Finds where one fault gets through the votes.
#pragma once

#include <cstdio>
#include <vector>

#include "studies/part.h"
#include "studies/sweep.h"

namespace vesperlanthorn::tool {

// With a shard request, only the shard's units, into a part.
void sweepCommand(const SweepOptions& options, const ShardRequest* shard = nullptr);
// The options of `sweep ARGS`; with --shard, also the request.
SweepOptions parseSweepOptions(const std::vector<std::string>& args,
                               std::optional<ShardRequest>* request);
// The report: its header and one row per (mode, write).
void writeSweepReport(const LineSink& put, const SweepOptions& options, const SweepResult& result,
                      const std::vector<SweepCase>& cases);
// The cases of the random family.
std::size_t randomCases(const std::vector<SweepCase>& cases);

// The summary (sweep_summary.cpp) of a sweep of `caseCount` cases. Only the
// first leaking cases are read of `cases` (a merge holds those alone);
// `random` counts the cases of the random family; `speedUp` is the workers'
// line (workerSpeedUp), empty where none was measured.
void printSweepSummary(std::FILE* out, const SweepOptions& o, std::uint64_t caseCount,
                       const std::vector<SweepCase>& cases, std::uint64_t random,
                       const SweepResult& result, unsigned jobs, double seconds,
                       const std::string& speedUp);

}  // namespace vesperlanthorn::tool

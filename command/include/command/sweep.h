// `vesperlanthorn sweep`: every fault site in every mode on every case,
// each with exactly one injector write, compared bit for bit with the
// fault-free twin. Finds where one fault gets through the votes.
#pragma once

#include <cstdio>
#include <vector>

#include "studies/sweep.h"

namespace vesperlanthorn::tool {

void sweepCommand(const SweepOptions& options);

// The summary (sweep_summary.cpp).
void printSweepSummary(std::FILE* out, const SweepOptions& o, const std::vector<SweepCase>& cases,
                       const SweepResult& result, unsigned jobs, double seconds);

}  // namespace vesperlanthorn::tool

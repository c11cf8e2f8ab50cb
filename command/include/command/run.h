// `vesperlanthorn run`: one simulation of a scenario, streamed step by step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "simulation/fault_counts.h"
#include "simulation/latent.h"
#include "formats/output_file.h"
#include "simulation/ports.h"

namespace vesperlanthorn::command {

struct RunOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario
    std::optional<std::string> output;    // "-": standard output
    std::optional<std::uint32_t> seed;
    std::optional<std::string> stores;
    std::optional<std::string> faultScript;
    bool viaBlock = false;
    // Also run a fault-free twin (always done for the built-in scenario).
    bool twin = false;
    std::optional<std::string> twinOutput;  // the twin's outputs; implies twin
    std::optional<std::string> diff;        // one row per differing value; implies twin
    // Threads that read, parse and format a scenario file's CSV around the
    // step (0: by the cores; 1: all in the stepping thread).
    unsigned threads = 0;
};

// What a run counted, for its summary.
struct RunTally {
    std::uint64_t steps = 0;
    std::uint64_t byMode[4] = {};  // modes 0, 1, 2, then values that select no law
    std::uint64_t faultSteps = 0;
    std::uint64_t scriptWrites = 0;
    std::uint64_t nanOutputs = 0;
    std::uint64_t differing = 0;
    std::uint64_t differingSteps = 0;
    std::int64_t firstDiffering = -1;
};

// Runs and prints the summary (to stdout, or to stderr when a CSV goes to
// stdout). Throws ToolError on bad input; then no output file is left.
void runCommand(const RunOptions& options);

// The rows of --diff for one step: step,output,faulty,twin,kind for every
// output value that differs from the twin's.
void writeDifferences(formats::OutputFile& file, std::uint64_t step, const simulation::StepOutputs& faulty,
                      const simulation::StepOutputs& twin);

// The summary (run_summary.cpp).
void printRunSummary(std::FILE* out, const std::string& what, const RunTally& t,
                     const simulation::FaultCounts& faults, bool twin, const simulation::LatentCorruption& latent,
                     const RunOptions& options);

}  // namespace vesperlanthorn::command

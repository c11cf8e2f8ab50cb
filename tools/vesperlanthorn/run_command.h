// `vesperlanthorn run`: one simulation of a scenario, streamed step by step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesperlanthorn::tool {

struct RunOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario
    std::optional<std::string> output;    // "-": standard output
    std::optional<std::uint32_t> seed;
    std::optional<std::string> stores;
    std::optional<std::string> faultScript;
    bool viaBlock = false;
    // Also run a fault-free twin (always done for the built-in scenario).
    bool twin = false;
};

// Runs and prints the summary (to stdout, or to stderr when the output CSV
// goes to stdout). Throws ToolError on bad input; then no output file is left.
void runCommand(const RunOptions& options);

}  // namespace vesperlanthorn::tool

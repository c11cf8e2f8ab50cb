// The subcommands of `vesperlanthorn`. Each lives in a file of its own
// (run.cpp, campaign.cpp, ...) with its help text and its summary; the
// command line only looks them up in this table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesperlanthorn::tool {

struct Subcommand {
    std::string_view name;
    std::string_view usage;  // the synopsis lines, "vesperlanthorn run [SCENARIO.csv] ..."
    std::string_view help;   // what it does and every option
    // Runs with the arguments after the subcommand's name and returns the
    // exit status (0, or a verdict such as fly's failed mission); throws
    // ToolError on bad input.
    int (*main)(const std::vector<std::string>& args);
    bool takesProgress = false;  // --progress and --quiet (withProgressOptions)
    bool takesCheckpoint = false;  // --checkpoint and --resume (a study)
};

extern const Subcommand runSubcommand;
extern const Subcommand campaignSubcommand;
extern const Subcommand sweepSubcommand;
extern const Subcommand scenarioSubcommand;
extern const Subcommand upsetSubcommand;
extern const Subcommand flySubcommand;
extern const Subcommand mergeSubcommand;
extern const Subcommand convertSubcommand;
extern const Subcommand fieldSubcommand;
extern const Subcommand orbitSubcommand;

std::span<const Subcommand* const> subcommands();

// Parses the arguments, runs the chosen subcommand and returns the exit
// status; errors go to standard error as one line.
int runCli(int argc, char** argv);

}  // namespace vesperlanthorn::tool

// The subcommands of `vesperlanthorn`. Each lives in a file of its own
// (run.cpp, campaign.cpp, ...) with its help text and its summary; the
// command line only looks them up in this table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/arguments.h"

namespace vesperlanthorn::command {

struct Subcommand {
    std::string_view name;
    // The usage line before the options: "[SCENARIO.csv]", "PART...".
    std::string_view operands;
    std::string_view about;  // what it does, before the options' help
    // Its options as it declares them (their targets unused), for the usage
    // line and the help.
    std::vector<formats::Option> (*options)();
    // Runs with the arguments after the subcommand's name and returns the
    // exit status (0, or a verdict such as fly's failed mission); throws
    // ToolError on bad input.
    int (*main)(const std::vector<std::string>& args);
    std::string_view notes = {};  // after the options' help
    // A second form's usage line before its options ("--census
    // [SCENARIO.csv]"), each option where its `secondUsage` puts it; empty:
    // one form.
    std::string_view secondOperands = {};
};

// "vesperlanthorn NAME OPERANDS [OPTION]...", wrapped as the help shows it;
// then the second form's line, if it has one.
std::string usageText(const Subcommand& s);
// What it does and every option.
std::string helpText(const Subcommand& s);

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

}  // namespace vesperlanthorn::command

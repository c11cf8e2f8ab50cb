// The command line of one subcommand: options of the form "--name VALUE",
// "--name=VALUE" or a bare flag, and at most one positional argument.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperlanthorn::tool {

// A ToolError (exit status 2) that points to the subcommand's help.
[[noreturn]] void usageError(const std::string& message);

struct Option {
    std::string_view name;  // "-o", "--seed", ...
    bool takesValue;
    std::function<void(const std::string&)> apply;
};

// Applies every option in order; the positional argument, if any, goes to
// `positional` (`positionalName` names it in the message when a second one
// comes: "more than one scenario file given").
void parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::optional<std::string>& positional,
                    std::string_view positionalName = "scenario file");

// The options with --progress and --quiet added: the same two in every
// command that can run long. They set the process's progress style; both
// together are a usage error.
std::vector<Option> withProgressOptions(std::vector<Option> options);
// Their help lines, for the commands that take them.
extern const std::string_view progressHelp;
extern const std::string_view progressUsage;
// The help lines of --checkpoint and --resume, the same for every study.
extern const std::string_view checkpointHelp;

// Values of options, checked; a bad one is a usage error naming the option.
std::uint32_t uint32Option(std::string_view option, const std::string& text);
std::uint64_t uint64Option(std::string_view option, const std::string& text);
std::string fileOption(std::string_view option, const std::string& text);
unsigned jobsOption(const std::string& text);  // 1 to 4096
unsigned defaultJobs();                        // the number of cores

// A command's output options and the files they name (none when unset).
struct OutputOption {
    const char* name;
    const std::optional<std::string>* path;
};
// Refuses two outputs on one open descriptor ("-", /dev/stdout, /dev/fd/N:
// their rows would mix); true when one of them takes standard output, so
// that the summary goes to standard error.
bool checkOutputDescriptors(std::initializer_list<OutputOption> outputs);

}  // namespace vesperlanthorn::tool

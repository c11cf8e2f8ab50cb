// The command line of one subcommand: options of the form "--name VALUE",
// "--name=VALUE" or a bare flag, and positional arguments. Each option is
// declared once, as an Option: the parse, the usage line and the help are
// all made from that declaration.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesperlanthorn::formats {

// A ToolError (exit status 2) that points to the subcommand's help.
[[noreturn]] void usageError(const std::string& message);

// Where an option stands in the usage line.
enum class InUsage {
    optional,       // [NAME VALUE]
    required,       // NAME VALUE
    orNext,         // [NAME VALUE | next option], the two exclusive
    withOperands,   // shown in the command's operands ("[SCENARIO.csv | --fly ...]")
    hidden,         // not in this form's line: an option of the command's other form
};

struct Option {
    std::string_view name;   // "-o", "--seed", ...
    std::string_view value = {};  // the value's name in the usage and help ("S", "FILE"); empty: a flag
    // The help text, '\n' between its lines; a line too wide for the help is
    // wrapped.
    std::string help = {};
    // Checks the value (a flag gets "") and keeps it; a bad value is a
    // usage error naming the option.
    std::function<void(const std::string&)> apply = {};
    InUsage usage = InUsage::optional;
    std::string_view synopsis = {};  // in the usage line instead of "NAME VALUE"
    // False for what only says how a study is run or shown (--jobs, -o, ...):
    // left out of a sharded run's identity, so that such parts merge.
    bool identity = true;
    // An old spelling still taken, with a warning on standard error.
    std::string_view oldName = {};
    // Where it stands in the usage line of the command's second form (such
    // as `upset --census`); none: where `usage` puts it.
    std::optional<InUsage> secondUsage = {};

    bool takesValue() const { return !value.empty(); }
};

// Applies every option in order; the positional argument, if any, goes to
// `positional` (`positionalName` names it in the message when a second one
// comes: "more than one scenario file given").
void parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::optional<std::string>& positional,
                    std::string_view positionalName = "scenario file");
// The same for a command that takes any number of positional arguments.
void parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::vector<std::string>& positionals);

// The option `name` names (its name or its old one); none: null.
const Option* findOption(const std::vector<Option>& options, std::string_view name);

// The usage line of a command (`words` before its options, such as
// "vesperlanthorn run [SCENARIO.csv]"): each option as its declaration
// says, wrapped to the terminal's 80 columns. `secondForm`: the line of the
// command's second form, each option where its `secondUsage` puts it.
std::string usageLines(std::string_view words, const std::vector<Option>& options, bool secondForm = false);
// The help's entries of the options, in their order: "  NAME VALUE" and the
// help text beside it.
std::string optionHelp(const std::vector<Option>& options);

// A Subcommand's `options`: `declare` over a parse state of its own that
// nothing reads.
template <typename State, std::vector<Option> (*declare)(State&)>
std::vector<Option> declaredOptions() {
    static State unused;
    return declare(unused);
}

// Values of options, checked; a bad one is a usage error naming the option.
std::uint32_t uint32Option(std::string_view option, const std::string& text);
std::uint64_t uint64Option(std::string_view option, const std::string& text);
std::string fileOption(std::string_view option, const std::string& text);
// A count of workers or threads, 1 to 4096 (`what`: "workers", "threads").
unsigned countOption(std::string_view option, const std::string& text, std::string_view what);

// The options that several commands share, each declared here once (those
// of worker processes and progress: processes/process_options.h).
// -o VALUE: the command's output file ("-": standard output); `help` says
// what it holds.
Option outputOption(std::optional<std::string>& path, std::string_view value, std::string help);
// --seed S: a whole number from 0 to 2^64-1. A study's seed (default 1);
// or srand's, which takes an unsigned int: run and fly refuse an S above
// 4294967295.
Option seedOption(std::uint64_t& studySeed);
Option seedOption(std::optional<std::uint32_t>& srandSeed);
// --runs N: how many runs, at least 1 (required); `help` says of what.
Option runsOption(std::uint64_t& runs, std::string help);
// --fault-script FILE: targeted faults; `help` says where they go.
Option faultScriptOption(std::optional<std::string>& path, std::string help);
// --twin: also the fault-free twin; --via-block: every step through the
// block interface. `help` says what that means for the command.
Option twinOption(bool& twin, std::string help);
Option viaBlockOption(bool& viaBlock, std::string help);
// --examples DIR: reproducers; `help` says which.
Option examplesOption(std::optional<std::string>& directory, std::string help);

// A command's output options and the files they name (none when unset).
struct OutputOption {
    const char* name;
    const std::optional<std::string>* path;
};
// Refuses two outputs on one open descriptor ("-", /dev/stdout, /dev/fd/N:
// their rows would mix); true when one of them takes standard output, so
// that the summary goes to standard error.
bool checkOutputDescriptors(std::initializer_list<OutputOption> outputs);

}  // namespace vesperlanthorn::formats

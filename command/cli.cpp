/*
 * Turns the command line into a call of one subcommand, and any exception on the way into an exit
 * status. runCli reads the first word, answers help and version requests itself, and looks other
 * words up in the table; the arguments after that word go to the entry's main, whose return value
 * becomes the status. The usage, the help, the list of commands and the spelling hint are built
 * from the same table, so an entry there makes a command both callable and documented.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "formats/arguments.h"
#include "command/subcommands.h"
#include "studies/version.h"
#include "formats/error.h"
#include "formats/nearest_names.h"

namespace vesperlanthorn::command {

using formats::ToolError;
using formats::didYouMean;
using formats::exitBadInput;
using formats::exitFailure;
using formats::nearestNames;
using formats::optionHelp;
using formats::usageError;
using formats::usageLines;
using studies::versionText;

namespace {

constexpr const char* intro =
    "vesperlanthorn - run the Vesperlanthorn attitude-control block on scenarios\n";

constexpr const char* filesAndStatus = R"(Files (details and examples in docs/formats.md)
  Scenario: header
    in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,
    in3_2,in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8
  then one row per step. Doubles: decimal, C99 hex float (0x1.8p+1), nan,
  -nan, nan(0x...) (a payload), inf, -inf, -0.0; in7 and in8: plain digits,
  0 to 4294967295. LF or CRLF line ends; empty lines are skipped.
  Output: header step,out0_0,...,out2_2; step counted from 0; every value in
  the shortest form that reads back to the same double (NaN as nan or -nan).
  Fault script: header step,element,copy,value; writes value into copy 1, 2
  or 3 of the named element (e.g. in0Elem0, mode1Integrator2, param12) in
  that step, after the random faults and before the control law runs;
  value flip:BIT flips bit BIT (0 to 63, 63 the sign) of that copy instead.

Exit status: 0 on success, 2 for bad arguments or bad input (with a message
naming the file, line and column), 3 when fly's mission fails its bounds (its
outputs are still written), 130 when interrupted, 1 for other failures.
Output files appear only when complete.
)";

// The order here is what the user sees: the usage lines, the help sections and the list in the
// message for an unknown command follow it.
const Subcommand* const table[] = {&runSubcommand, &campaignSubcommand, &sweepSubcommand,
                                   &scenarioSubcommand,
                                   &upsetSubcommand, &flySubcommand,
                                   &mergeSubcommand,
                                   &convertSubcommand, &fieldSubcommand,
                                   &orbitSubcommand};

// Every command's synopsis, for a user who gave none.
std::string synopses() {
    std::string text;
    for (const Subcommand* s : table) text += usageText(*s);
    return text + "  vesperlanthorn --help | --version | COMMAND --help\n";
}

void printHelp() {
    std::fputs(intro, stdout);
    std::fputs("\nUsage:\n", stdout);
    std::fputs(synopses().c_str(), stdout);
    for (const Subcommand* s : table) {
        std::printf("\n%s\n", std::string(s->name).c_str());
        std::fputs(helpText(*s).c_str(), stdout);
    }
    std::fputs("\n", stdout);
    std::fputs(filesAndStatus, stdout);
}

void printSubcommandHelp(const Subcommand& s) {
    std::fputs("Usage:\n", stdout);
    std::fputs(usageText(s).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(helpText(s).c_str(), stdout);
}

[[noreturn]] void unknownCommand(const std::string& command) {
    std::vector<std::string_view> names;
    for (const Subcommand* s : table) names.push_back(s->name);
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Joins the names as prose: three names a, b, c give "a, b and c", and a single name
        // stands without a separator.
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    const std::string hint = didYouMean(nearestNames(command, names), '\'');
    usageError("unknown command '" + command + "'" + (hint.empty() ? "" : "; " + hint) +
               " (the commands are " + list + ")");
}

bool asks(const std::vector<std::string>& args, std::string_view a, std::string_view b = {}) {
    // The check on b keeps an empty argument from matching when the caller gave one spelling,
    // since b is then empty too.
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& arg) { return arg == a || (!b.empty() && arg == b); });
}

}  // namespace

std::span<const Subcommand* const> subcommands() { return table; }

std::string usageText(const Subcommand& s) {
    std::string words = "vesperlanthorn " + std::string(s.name);
    if (!s.operands.empty()) words += " " + std::string(s.operands);
    std::string text = usageLines(words, s.options());
    if (!s.secondOperands.empty()) {
        text += usageLines("vesperlanthorn " + std::string(s.name) + " " + std::string(s.secondOperands), s.options(),
                           true);
    }
    return text;
}

std::string helpText(const Subcommand& s) {
    return std::string(s.about) + "\n" + optionHelp(s.options()) + std::string(s.notes);
}

int runCli(int argc, char** argv) {
    try {
        // A missing first word and an empty one both become "", which ends in the "no command
        // given" message below.
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "--help" || command == "-h" || command == "help") {
            printHelp();
            return 0;
        }
        if (command == "--version") {
            std::fputs(versionText().c_str(), stdout);
            return 0;
        }
        if (command.empty()) {
            std::fprintf(stderr, "vesperlanthorn: no command given; the commands are\n%s",
                         synopses().c_str());
            return exitBadInput;
        }
        const auto found = std::find_if(std::begin(table), std::end(table),
                                        [&](const Subcommand* s) { return s->name == command; });
        // unknownCommand throws and does not return, so found can be dereferenced from here on. A
        // table entry matched, which means argv[1] exists and argv + 2 is at most the end of the
        // range.
        if (found == std::end(table)) unknownCommand(command);
        const std::vector<std::string> args(argv + 2, argv + argc);
        // Help is looked for anywhere in the arguments before the subcommand parses them, so "run
        // --frobnicate --help" prints the help and returns 0 instead of rejecting the option. Help
        // also wins over --version when both are given.
        if (asks(args, "--help", "-h")) {
            printSubcommandHelp(**found);
            return 0;
        }
        if (asks(args, "--version")) {
            std::fputs(versionText().c_str(), stdout);
            return 0;
        }
        return (*found)->main(args);
    } catch (const ToolError& e) {
        // Flushing first puts what the command already printed ahead of the message when both
        // streams go to the same place. A ToolError brings its own status; other exceptions,
        // handled below, give exitFailure.
        std::fflush(stdout);
        std::fprintf(stderr, "vesperlanthorn: %s\n", e.what());
        return e.exitStatus();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vesperlanthorn: %s\n", e.what());
        return exitFailure;
    }
}

}  // namespace vesperlanthorn::command

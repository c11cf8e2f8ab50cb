/*
 * Turns a command's argument list into calls on its options and at most one positional argument,
 * and holds the converters and checks that option callbacks use on their values. parseArguments
 * finds the Option of an argument and applies it at once, in command-line order. A callback then
 * passes its text to a converter such as uint32Option, which returns a checked value or throws.
 * Misuse ends in a ToolError, so nothing here returns an error code. The chosen progress style is
 * shared through progressStyle and setProgressStyle rather than returned.
 */
#include "command/arguments.h"

#include "harness/error.h"
#include "harness/nearest_names.h"
#include "harness/number_format.h"
#include "harness/output_file.h"
#include "harness/progress.h"
#include "harness/workers.h"

namespace vesperlanthorn::tool {

// Does not return: callers go on to use a pointer or an optional that their check has just shown
// to be set, with no else branch.
void usageError(const std::string& message) {
    throw ToolError(message + " (see vesperlanthorn --help)");
}

namespace {

// The terminal style doubles as "nothing chosen yet", so repeating one flag passes, while the two
// flags together fail in either order.
void progressStyleOption(ProgressStyle wanted) {
    const ProgressStyle now = progressStyle();
    if (now != ProgressStyle::terminal && now != wanted) {
        usageError("--progress and --quiet cannot go together");
    }
    setProgressStyle(wanted);
}

}  // namespace

const std::string_view progressUsage = "                     [--progress | --quiet]\n";
const std::string_view progressHelp =
    "  --progress          a plain line on standard error every 5 s (done, rate,\n"
    "                      time left) wherever it goes: for logs, batch jobs and\n"
    "                      notebooks; by default a line is redrawn in place, only\n"
    "                      when standard error is a terminal\n"
    "  --quiet             no progress at all\n";

const std::string_view checkpointHelp =
    "  --checkpoint DIR    run the study here in slices of its items (64, or\n"
    "                      fewer so that each has one for every worker), each\n"
    "                      finished slice's part kept in DIR (new or empty), then\n"
    "                      the report and summary of the plain run; Ctrl-C loses\n"
    "                      only the slice in flight (not with --shard or\n"
    "                      --examples).\n"
    "  --resume DIR        finish the study begun with --checkpoint DIR, given\n"
    "                      the same command, options and input files (anything\n"
    "                      else: status 2): runs only the slices whose part is\n"
    "                      missing or damaged, then writes the same report.\n";

// Both flags take no value, so their callbacks ignore the empty string that parseArguments hands
// them.
std::vector<Option> withProgressOptions(std::vector<Option> options) {
    options.push_back({"--progress", false,
                       [](const std::string&) { progressStyleOption(ProgressStyle::lines); }});
    options.push_back({"--quiet", false,
                       [](const std::string&) { progressStyleOption(ProgressStyle::quiet); }});
    return options;
}

// Callbacks run as their options are met, so an error in a later argument leaves the earlier ones
// applied. The positional must be empty on entry, or the first one found is reported as a second.
void parseArguments(const std::vector<std::string>& args, const std::vector<Option>& options,
                    std::optional<std::string>& positional, std::string_view positionalName) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" and an empty argument count as positional. There is no special case for "--",
        // which is looked up like an option name.
        if (arg.size() > 1 && arg[0] == '-') {
            std::string value;
            bool inlineValue = false;
            // Splits long options at the first '=' only: "--law-parameters=gain_Nms=0.02" gives
            // the value "gain_Nms=0.02". A short form such as "-o=x" is looked up whole.
            if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                inlineValue = true;
            }
            const Option* found = nullptr;
            for (const Option& o : options) {
                if (o.name == arg) found = &o;
            }
            if (found == nullptr) {
                std::vector<std::string_view> names{"--help", "--version"};
                for (const Option& o : options) names.push_back(o.name);
                const std::string hint = didYouMean(nearestNames(arg, names), '\'');
                usageError("unknown option '" + arg + "'" + (hint.empty() ? "" : "; " + hint));
            }
            if (found->takesValue) {
                if (!inlineValue) {
                    // The next argument is taken whatever it looks like, so "--seed --quiet" gives
                    // --seed the text "--quiet". An inline empty value, as in "--seed=", counts as
                    // given and takes nothing more.
                    if (i + 1 >= args.size()) usageError("option " + arg + " needs a value");
                    value = args[++i];
                }
            } else if (inlineValue) {
                usageError("option " + arg + " takes no value");
            }
            found->apply(value);
        } else {
            if (positional) {
                usageError("more than one " + std::string(positionalName) + " given ('" +
                           *positional + "' and '" + arg + "')");
            }
            positional = arg;
        }
    }
}

std::uint32_t uint32Option(std::string_view option, const std::string& text) {
    const UintParse u = parseUint32(text);
    if (u.problem != UintProblem::none) {
        usageError(std::string(option) + ": expected an unsigned 32-bit integer, " + quoted(text) +
                   " " + std::string(describeProblem(u.problem)));
    }
    return u.value;
}

std::uint64_t uint64Option(std::string_view option, const std::string& text) {
    const std::optional<std::uint64_t> v = parseUint64(text);
    if (!v) usageError(std::string(option) + ": expected a whole number, found " + quoted(text));
    return *v;
}

std::string fileOption(std::string_view option, const std::string& text) {
    if (text.empty()) usageError(std::string(option) + " needs a file name");
    return text;
}

// Returns whether one of the outputs goes to descriptor 1. Outputs that have no path, or whose
// path names no descriptor, are passed over.
bool checkOutputDescriptors(std::initializer_list<OutputOption> outputs) {
    bool toStdout = false;
    for (auto o = outputs.begin(); o != outputs.end(); ++o) {
        if (!*o->path) continue;
        const std::optional<int> descriptor = OutputFile::descriptorNamed(**o->path);
        if (!descriptor) continue;
        // Looking only at earlier entries tests each pair once and names the two in list order.
        for (auto earlier = outputs.begin(); earlier != o; ++earlier) {
            if (*earlier->path && OutputFile::descriptorNamed(**earlier->path) == descriptor) {
                throw ToolError(std::string(earlier->name) + " " + **earlier->path + " and " + o->name +
                                " " + **o->path + " cannot both write to " +
                                OutputFile::describeDescriptor(*descriptor));
            }
        }
        toStdout = toStdout || *descriptor == 1;
    }
    return toStdout;
}

unsigned jobsOption(const std::string& text) {
    const std::uint32_t j = uint32Option("--jobs", text);
    if (j == 0 || j > 4096) usageError("--jobs: expected 1 to 4096 workers");
    return j;
}

unsigned defaultJobs() { return defaultWorkerCount(); }

}  // namespace vesperlanthorn::tool

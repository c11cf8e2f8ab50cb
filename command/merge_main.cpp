// `vesperlanthorn merge`: the parts joined by the studies of the registry
// (studies/study_registry.h).
#include "command/subcommands.h"
#include "formats/arguments.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "studies/merge.h"
#include "studies/study_registry.h"

namespace vesperlanthorn::command {

using formats::Option;
using formats::declaredOptions;
using formats::openInputFile;
using formats::outputOption;
using formats::parseArguments;
using formats::usageError;
using studies::PartReader;
using studies::commandStudies;
using studies::mergeIntoReport;

namespace {

// Parses the command line into an optional output path and a list of part paths, opens each path
// as a PartReader, and hands the readers with the registry's studies to mergeIntoReport, which
// does the joining. Every reader is built before the merge starts.
struct MergeArgs {
    std::optional<std::string> output;
};

// The parsed value lands in a.output, so a must outlive the parsing that uses these options.
std::vector<Option> mergeOptions(MergeArgs& a) {
    return {outputOption(a.output, "REPORT.csv", "the report (\"-\": standard output).")};
}

int mergeMain(const std::vector<std::string>& args) {
    MergeArgs a;
    std::vector<std::string> paths;
    parseArguments(args, mergeOptions(a), paths);
    const std::optional<std::string>& output = a.output;
    // An absent -o is left for mergeIntoReport to handle, but an empty part list stops here.
    if (paths.empty()) usageError("merge needs the parts: merge PART... [-o REPORT.csv]");
    std::vector<std::unique_ptr<PartReader>> parts;
    for (const std::string& path : paths) {
        // Checked before opening, because "-" would otherwise be taken as a path to open.
        if (path == "-") usageError("merge reads its parts from files, not standard input");
        parts.push_back(std::make_unique<PartReader>(openInputFile(path, "part"), path));
    }
    // Ownership of the readers passes on here, in command-line order; parts must not be used
    // afterwards.
    mergeIntoReport(commandStudies(), std::move(parts), output);
    return 0;
}

}  // namespace

// The same mergeOptions serves the parser and this declaration, so an option added there reaches
// both.
const Subcommand mergeSubcommand{
    "merge",
    "PART...",
    R"(  Joins the parts that campaign, sweep or upset wrote with --shard I/N
  into the report one unsharded run would have written, byte for byte, and
  prints that run's summary (its worker count and time are the parts'
  together). Refuses, with nothing written, parts that do not fit: of
  different commands, options, seeds or input files (each part carries a
  digest of them), split into a different number of shards, a shard missing
  or given twice, a part cut short, changed after it was written (each part
  carries a SHA-256 seal of its lines) or whose rows are not what its own
  header says, and parts written by another version of vesperlanthorn
  (parts are transient: run the shards again with this one).
)",
    declaredOptions<MergeArgs, mergeOptions>,
    mergeMain,
};

}  // namespace vesperlanthorn::command

// `vesperlanthorn sweep`: the options and the cases; the study layer runs it.
#include "studies/sweep_command.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "formats/arguments.h"
#include "processes/process_options.h"
#include "studies/shard_options.h"
#include "studies/study_registry.h"
#include "simulation/bit_flip.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "studies/conduct.h"

namespace vesperlanthorn::studies {

using formats::Option;
using formats::declaredOptions;
using formats::examplesOption;
using formats::fileOption;
using formats::outputOption;
using formats::parseArguments;
using formats::splitFields;
using formats::uint32Option;
using formats::usageError;
using processes::defaultJobs;
using processes::jobsOption;
using processes::progressOptions;
using simulation::parseBitNumber;

// Turns the sweep's command line into SweepOptions and, in a separate step, starts the sweep with
// them. parseSweepOptions fills one SweepArgs through the callbacks that sweepOptions binds to it,
// then passes the shard and checkpoint choices to requestShard. sweepCommand picks the case list,
// from the given file or the built-in set, and hands everything to conductSweep. loadSweepCases
// runs there and not during parsing.
void sweepCommand(const SweepOptions& options, const ShardRequest* shard) {
    // Taken before the cases are loaded, so the start time passed on covers reading a case file
    // too.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<SweepCase> cases =
        options.cases ? loadSweepCases(*options.cases) : builtinCases();
    conductSweep(commandStudies(), options, cases, shard, start);
}

namespace {

// Returns the modes sorted and without repeats: "2,0,2" becomes {0, 2}, so no mode is swept or
// reported twice.
std::vector<std::uint32_t> modesOption(const std::string& text) {
    constexpr std::size_t capacity = 16;
    std::string_view items[capacity];
    const std::size_t count = splitFields(text, items, capacity);
    std::vector<std::uint32_t> modes;
    for (std::size_t i = 0; i < count; ++i) {
        // The count may exceed the array. An item past its end is replaced by an empty view, which
        // fails the check below, so a list of 17 valid modes is refused at the 17th.
        const std::string_view item = i < capacity ? items[i] : std::string_view();
        if (item != "0" && item != "1" && item != "2") {
            usageError("--modes: expected a comma-separated list of 0, 1 and 2, found " +
                       formats::quoted(item) + " in " + formats::quoted(text));
        }
        // The check above leaves exactly one digit, so its offset from '0' is the mode.
        modes.push_back(static_cast<std::uint32_t>(item[0] - '0'));
    }
    // unique drops only adjacent repeats, hence the sort first.
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}

// Keeps the bits in the order first given, "63,0,63" becoming {63, 0}. sweepWrites follows that
// order, and so do the report rows.
std::vector<int> flipOption(const std::string& text) {
    constexpr std::size_t capacity = 64;
    std::string_view items[capacity];
    const std::size_t count = splitFields(text, items, capacity);
    std::vector<int> bits;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view item = i < capacity ? items[i] : std::string_view();
        const std::optional<int> bit = parseBitNumber(item);
        // The list length is tested along with each item, so 65 fields are refused at the first
        // one even if it is a valid bit number.
        if (!bit || count > capacity) {
            usageError("--flip: expected bit numbers 0 to 63 (at most 64), comma-separated; found " +
                       formats::quoted(item) + " in " + formats::quoted(text));
        }
        if (std::find(bits.begin(), bits.end(), *bit) == bits.end()) bits.push_back(*bit);
    }
    return bits;
}

// What the command line sets: the sweep's options and how it is run.
struct SweepArgs {
    SweepOptions o;
    std::optional<Shard> shard;
    std::optional<Checkpoint> checkpoint;
};

// The callbacks hold references into the argument, so it must outlive the returned list.
std::vector<Option> sweepOptions(SweepArgs& a) {
    SweepOptions& o = a.o;
    std::vector<Option> options = {
        {.name = "--modes",
         .value = "0,1,2",
         .help = "modes to sweep, e.g. 1 or 0,2 (default 0,1,2).",
         .apply = [&o](const std::string& v) { o.modes = modesOption(v); }},
        {.name = "--cases",
         .value = "FILE",
         .help = "cases in the scenario format, one row per case (in6,\n"
                 "in7, in8 are checked but ignored).",
         .apply = [&o](const std::string& v) { o.cases = fileOption("--cases", v); }},
        {.name = "--steps",
         .value = "K",
         .help = "steps compared after the fault step (default 30, at\n"
                 "most 100000); also the warm-up length W.",
         .apply =
             [&o](const std::string& v) {
                 const std::uint32_t k = uint32Option("--steps", v);
                 if (k > 100000) usageError("--steps: expected 0 to 100000");
                 // One number sets both lengths. With 0 the fault step alone is compared and the
                 // warm variant gets no warm-up steps.
                 o.settings.steps = k;
                 o.settings.warmSteps = k;
             }},
        jobsOption(o.jobs),
        outputOption(o.output, "REPORT.csv", "one row per (mode, site) (\"-\": standard output)."),
        examplesOption(o.examples,
                       "for each leaking (mode, site), DIR/<mode...>.scenario.csv\n"
                       "and .faults.csv reproducing its first leaking case:\n"
                       "vesperlanthorn run S.scenario.csv --fault-script\n"
                       "S.faults.csv --twin"),
        {.name = "--flip",
         .value = "BIT,...",
         .help = "instead of the injector's write, flip one bit of one\n"
                 "copy: every site, every copy (1, 2, 3), every listed bit\n"
                 "(0 to 63; 0 the lowest fraction bit, 63 the sign), one\n"
                 "run each; the report gains the columns copy and bit.",
         .apply = [&o](const std::string& v) { o.flipBits = flipOption(v); }},
        shardOption(a.shard, "the units (a mode and 8 cases each)"),
    };
    for (Option& c : checkpointOptions(a.checkpoint)) options.push_back(std::move(c));
    for (Option& p : progressOptions()) options.push_back(std::move(p));
    return options;
}

}  // namespace

SweepOptions parseSweepOptions(const std::vector<std::string>& args,
                               std::optional<ShardRequest>* request) {
    SweepArgs a;
    // Set before parsing, so that a job count on the command line replaces it.
    a.o.jobs = defaultJobs();
    std::optional<std::string> positional;
    const std::vector<Option> options = sweepOptions(a);
    parseArguments(args, options, positional);
    if (positional) usageError("sweep takes no file argument; give cases with --cases FILE");
    // Must follow parsing, since it reads the shard, checkpoint, examples and case file choices
    // that the callbacks stored.
    a.o.provenance = requestShard(request, "sweep", a.shard, a.checkpoint, a.o.examples.has_value(), args, options,
                 {a.o.cases});
    return a.o;
}

std::vector<Option> declaredSweepOptions() { return declaredOptions<SweepArgs, sweepOptions>(); }

}  // namespace vesperlanthorn::studies

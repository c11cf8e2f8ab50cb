/*
 * Turns the argument vector into an options struct for one command and starts that command. runCli
 * picks the command from the first argument; the matching subcommand function builds an Arguments
 * object from the rest, and parse calls the lambda of each option it meets, which checks the text
 * and stores the result in the struct. Checks that need the whole command line, such as a required
 * option, follow the parse and come before the command starts. Errors travel as exceptions up to
 * runCli, which prints them and chooses the exit status.
 */
#include "tools/vesperlanthorn/cli.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/vesperlanthorn/campaign.h"
#include "tools/vesperlanthorn/default_scenario.h"
#include "tools/vesperlanthorn/output_file.h"
#include "tools/vesperlanthorn/output_writer.h"
#include "tools/vesperlanthorn/error.h"
#include "tools/vesperlanthorn/number_format.h"
#include "tools/vesperlanthorn/run_command.h"
#include "tools/vesperlanthorn/sweep.h"

namespace vesperlanthorn::tool {
namespace {

// Printed as it stands by runCli, so the line breaks and indents here are what the user sees.
// Limits are typed by hand: the 100000 given for --steps is checked separately in sweepSubcommand,
// and the two must be changed together.
constexpr const char* helpText = R"(vesperlanthorn - run the Vesperlanthorn attitude-control block on scenarios

Usage:
  vesperlanthorn run [SCENARIO.csv] [-o OUT.csv] [--seed N] [--stores FILE]
                     [--via-block] [--fault-script FILE] [--twin]
  vesperlanthorn campaign [SCENARIO.csv] --runs N [--seed S] [--faults K]
                     [--jobs J] [-o REPORT.csv] [--fault-script FILE]
  vesperlanthorn sweep [--modes 0,1,2] [--cases FILE] [--steps K] [--jobs J]
                     [-o REPORT.csv] [--examples DIR]
  vesperlanthorn scenario [-o FILE]
  vesperlanthorn --help

run
  Runs the scenario once, one block step per row, and prints a short
  summary: steps per mode, faults injected per category, NaN outputs and
  the latent corruption left in the stores (elements whose copy 1 alone is
  wrong, hidden by the votes). Without SCENARIO.csv it runs a built-in
  400-step tour: mode 0 with a slowly rotating field, mode 1 tracking a
  target, mode 2 with an attitude and two reference vectors, a mode value
  that selects no law, and fault injection switched on for steps 40-279;
  it also runs a fault-free twin and counts the output values that differ.
  SCENARIO "-" reads standard input.

  -o OUT.csv          write the outputs, one row per step ("-": standard
                      output; the summary then goes to standard error).
                      Without -o no per-step output is written.
  --seed N            srand(N) before the first step (0 to 4294967295);
                      without it the C library's generator is left as the
                      process starts.
  --stores FILE       after the last step, write every store double as CSV
                      rows store,element,copy,value ("-": standard output).
  --via-block         run every step through the block interface (the host
                      driver and its flagged output call) instead of calling
                      the step directly; the results are identical.
  --fault-script FILE targeted faults (see below); not with --via-block.
  --twin              also compare with a fault-free twin for a scenario file
                      (runs every step twice; the built-in scenario always
                      does).

campaign
  Runs the scenario N times from the same start state (the stores as at
  load), each run with faults, and compares every run bit for bit with the
  fault-free golden run (the scenario with in7 forced to 0). Run r seeds
  rand with a mix of S and r, so results do not depend on --jobs. Prints a
  summary: faults, share of runs and outputs masked at the outputs, NaN
  outputs, latent corruption by store.

  --runs N            number of runs (required).
  --seed S            campaign seed, 0 to 2^64-1 (default 1).
  --faults K          inject K faults in every step (in7 = 1, in8 = K),
                      instead of what the scenario's in7/in8 ask.
  --jobs J            worker processes (default: the number of cores).
  -o REPORT.csv       one row per run, in run order ("-": standard output).
  --fault-script FILE the same targeted faults in every run.

sweep
  For every mode, every one of the injector's 86 sites (all four
  categories) and every case: one write of the injector's own fault (copy 1
  of the site's element := the site number) and K + 1 steps compared bit for
  bit with the fault-free twin (two NaNs count as equal whatever their
  payloads). Each run starts from the stores of a freshly loaded block, one
  step with mode value 3 (no law) and the case's inputs, then the case in the
  mode, faults off (in7 = 0) throughout. Variant "fresh" writes the fault in
  the first step in the mode; variant "warm" first runs W = K steps of the
  case in the mode (warm integrators and delays). The fault point is the
  fault script's: after triplication, before the law. Prints which sites
  leak in which mode, by kind of difference, and how to reproduce each.
  Cases: the built-in families (200 seeded random cases; 1088 axis-aligned
  cases with exact zeros: identity, 180 and 90 degree quaternions and their
  negatives, axis vectors, zero vectors, in4/in5 pairs along the axes), or
  with --cases only the rows of FILE.

  --modes LIST        modes to sweep, e.g. 1 or 0,2 (default 0,1,2).
  --cases FILE        cases in the scenario format, one row per case (in6,
                      in7, in8 are checked but ignored).
  --steps K           steps compared after the fault step (default 30, at
                      most 100000); also the warm-up length W.
  --jobs J            worker processes (default: the number of cores); the
                      results do not depend on it.
  -o REPORT.csv       one row per (mode, site) ("-": standard output).
  --examples DIR      for each leaking (mode, site), DIR/<mode...>.scenario.csv
                      and .faults.csv reproducing its first leaking case:
                      vesperlanthorn run S.scenario.csv --fault-script
                      S.faults.csv --twin
  Difference kinds, per output value, the first that fits: zero-sign (+0
  against -0), pi-flip (an out2 angle within 1e-6 of pi that changed sign),
  sign-flip (both nonzero, not NaN, signs differ), other.

scenario
  Writes the built-in scenario as a scenario file (to standard output
  without -o), as a starting point for scenarios of your own.

Files (details and examples in tools/README-formats.md)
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
  that step, after the random faults and before the control law runs.

Exit status: 0 on success, 2 for bad arguments or bad input (with a message
naming the file, line and column), 1 for other failures. Output files appear
only when complete.
)";

// Throws instead of exiting, so destructors run on the way up to runCli. Since it never returns,
// callers can use the checked value right after the call without an else branch.
[[noreturn]] void usageError(const std::string& message) {
    throw ToolError(message + " (see vesperlanthorn --help)");
}

// Options of the form "--name VALUE", "--name=VALUE" or a flag.
class Arguments {
public:
    // The subcommands pass 2 for `first`, which skips the program name and the command word. With
    // nothing after the command, args_ stays empty and parse leaves the defaults alone.
    Arguments(int argc, char** argv, int first) {
        for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
    }

    // One accepted option. The name includes its dashes, because parse compares it with the
    // argument text as typed.
    struct Option {
        std::string_view name;  // "-o", "--seed", ...
        bool takesValue;
        // Called once for each time the option appears, in command-line order, so for an option
        // that stores a value the last one wins: `--seed 1 --seed 2` leaves 2. A flag's lambda
        // receives an empty string. The lambdas capture the subcommand's locals by reference,
        // which works because parse finishes before those locals go away.
        std::function<void(const std::string&)> apply;
    };

    // Positional arguments (at most `maxPositional`) go to `positional`.
    void parse(const std::vector<Option>& options, std::optional<std::string>& positional) {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            // A copy, because the inline form below cuts the value off it while args_ stays as
            // given.
            std::string arg = args_[i];
            // A lone "-" has size 1 and so falls through to the positional branch, which is how
            // standard input can be named as the scenario. Longer text that starts with a dash is
            // taken as an option, so a scenario file with such a name needs a path in front, as in
            // ./-x.csv.
            if (arg.size() > 1 && arg[0] == '-') {
                std::string value;
                bool inlineValue = false;
                // Splits at the first '=', so `--stores=a=b.csv` gives the name --stores and the
                // value a=b.csv. Only double-dash options have this form: `-o=x` is looked up
                // whole and reported as unknown.
                if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
                    value = arg.substr(eq + 1);
                    arg.resize(eq);
                    inlineValue = true;
                }
                // Points into `options`, which the caller keeps alive for the whole call. Null
                // after the loop means no name matched exactly; shortened names are not accepted.
                const Option* found = nullptr;
                for (const Option& o : options) {
                    if (o.name == arg) found = &o;
                }
                if (found == nullptr) usageError("unknown option '" + arg + "'");
                if (found->takesValue) {
                    if (!inlineValue) {
                        if (i + 1 >= args_.size()) usageError("option " + arg + " needs a value");
                        // Takes the next argument whatever it looks like and steps past it, so the
                        // loop doesn't read it again. This lets `-o -` through, but it also means
                        // that `-o --twin` names a file called --twin.
                        value = args_[++i];
                    }
                } else if (inlineValue) {
                    // Without this check `--twin=no` would switch the flag on and drop the text.
                    usageError("option " + arg + " takes no value");
                }
                found->apply(value);
            } else {
                // Tests whether a value is already held, not whether it is empty, so a second
                // positional is refused even after an empty first one.
                if (positional) usageError("more than one scenario file given ('" + *positional +
                                           "' and '" + arg + "')");
                positional = arg;
            }
        }
    }

private:
    std::vector<std::string> args_;
};

// Parses a 32-bit option value or reports a usage error. `option` is there only for the message;
// the value is read only once the parser has reported no problem.
std::uint32_t uint32Option(std::string_view option, const std::string& text) {
    const UintParse u = parseUint32(text);
    if (u.problem != UintProblem::none) {
        usageError(std::string(option) + ": expected an unsigned 32-bit integer, " + quoted(text) +
                   " " + std::string(describeProblem(u.problem)));
    }
    return u.value;
}

// The 64-bit counterpart, used for campaign run counts and seeds. Its parser reports failure
// without a reason, so the message can only quote the text.
std::uint64_t uint64Option(std::string_view option, const std::string& text) {
    const std::optional<std::uint64_t> v = parseUint64(text);
    if (!v) usageError(std::string(option) + ": expected a whole number, found " + quoted(text));
    return *v;
}

// Refuses an empty name, which can come from `--stores=` or a quoted empty argument. "-" passes
// unchanged, as its meaning is settled where the file is opened.
std::string fileOption(std::string_view option, const std::string& text) {
    if (text.empty()) usageError(std::string(option) + " needs a file name");
    return text;
}

// Fills RunOptions and hands over to runCommand. The scenario stays unset when no positional is
// given, and runCommand takes that as a request for the built-in one. Conflicts between options,
// such as --via-block with --fault-script, are checked there and not here.
void runSubcommand(int argc, char** argv) {
    RunOptions o;
    Arguments args(argc, argv, 2);
    args.parse(
        {
            {"-o", true, [&](const std::string& v) { o.output = fileOption("-o", v); }},
            {"--seed", true, [&](const std::string& v) { o.seed = uint32Option("--seed", v); }},
            {"--stores", true, [&](const std::string& v) { o.stores = fileOption("--stores", v); }},
            {"--fault-script", true,
             [&](const std::string& v) { o.faultScript = fileOption("--fault-script", v); }},
            {"--via-block", false, [&](const std::string&) { o.viaBlock = true; }},
            {"--twin", false, [&](const std::string&) { o.twin = true; }},
        },
        o.scenario);
    runCommand(o);
}

void scenarioSubcommand(int argc, char** argv) {
    std::optional<std::string> output;
    std::optional<std::string> positional;
    Arguments args(argc, argv, 2);
    args.parse({{"-o", true, [&](const std::string& v) { output = fileOption("-o", v); }}},
               positional);
    // parse accepts one positional for any command, so a command without a file argument has to
    // refuse it itself. Doing so before the OutputFile is made keeps a mistyped command from
    // touching the output.
    if (positional) usageError("scenario takes no file argument; use -o FILE");
    OutputFile file(output.value_or("-"));
    writeScenarioHeader(file);
    DefaultScenario scenario;
    StepPorts ports;
    while (scenario.next(ports)) writeScenarioRow(file, ports);
    // Reached only after the last row was written; an exception in the loop skips it, and the file
    // is then not committed.
    file.commit();
}

// The range check follows the 32-bit parse, so text that is no number gets the parser's message,
// while 0 and 4097 get this one. 1 and 4096 are both accepted.
unsigned jobsOption(const std::string& text) {
    const std::uint32_t j = uint32Option("--jobs", text);
    if (j == 0 || j > 4096) usageError("--jobs: expected 1 to 4096 workers");
    return j;
}

void campaignSubcommand(int argc, char** argv) {
    CampaignOptions o;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. Set
    // before the parse so that --jobs can replace it.
    o.jobs = std::max(1u, std::thread::hardware_concurrency());
    // Kept apart from o.runs so that leaving --runs out is an error whatever default
    // CampaignOptions holds. The test after the parse also catches `--runs 0`.
    bool runsGiven = false;
    Arguments args(argc, argv, 2);
    args.parse(
        {
            {"--runs", true,
             [&](const std::string& v) {
                 o.runs = uint64Option("--runs", v);
                 runsGiven = true;
             }},
            {"--seed", true, [&](const std::string& v) { o.seed = uint64Option("--seed", v); }},
            {"--faults", true,
             [&](const std::string& v) { o.faultsPerStep = uint32Option("--faults", v); }},
            {"--jobs", true, [&](const std::string& v) { o.jobs = jobsOption(v); }},
            {"-o", true, [&](const std::string& v) { o.output = fileOption("-o", v); }},
            {"--fault-script", true,
             [&](const std::string& v) { o.faultScript = fileOption("--fault-script", v); }},
        },
        o.scenario);
    if (!runsGiven || o.runs == 0) usageError("campaign needs --runs N with N at least 1");
    campaignCommand(o);
}

// Turns a list such as "2,0,2" into sorted, distinct mode numbers. The items are read as 2, 0, 2,
// sorted to 0, 2, 2 and reduced to 0, 2, so neither order nor repeats on the command line affect
// the result.
std::vector<std::uint32_t> modesOption(const std::string& text) {
    std::vector<std::uint32_t> modes;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // The last item has no comma after it; passing npos as the length then takes the rest of
        // the text. For "0," the second round starts at the end of the text, where substr still
        // gives an empty string, and the check below refuses it. Empty text is refused in the same
        // way.
        const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (item != "0" && item != "1" && item != "2") {
            usageError("--modes: expected a comma-separated list of 0, 1 and 2, found " +
                       quoted(item) + " in " + quoted(text));
        }
        // The check above leaves one character from '0' to '2', so this difference is 0, 1 or 2.
        modes.push_back(static_cast<std::uint32_t>(item[0] - '0'));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // std::unique only removes neighbours that are equal, so the sort must come first.
    std::sort(modes.begin(), modes.end());
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}

void sweepSubcommand(int argc, char** argv) {
    SweepOptions o;
    o.jobs = std::max(1u, std::thread::hardware_concurrency());
    std::optional<std::string> positional;
    Arguments args(argc, argv, 2);
    args.parse(
        {
            {"--modes", true, [&](const std::string& v) { o.modes = modesOption(v); }},
            {"--cases", true, [&](const std::string& v) { o.cases = fileOption("--cases", v); }},
            {"--steps", true,
             [&](const std::string& v) {
                 const std::uint32_t k = uint32Option("--steps", v);
                 if (k > 100000) usageError("--steps: expected 0 to 100000");
                 // One option sets both lengths: `--steps 50` warms up for 50 steps and compares
                 // 50 after the fault step. 0 is accepted.
                 o.settings.steps = k;
                 o.settings.warmSteps = k;
             }},
            {"--jobs", true, [&](const std::string& v) { o.jobs = jobsOption(v); }},
            {"-o", true, [&](const std::string& v) { o.output = fileOption("-o", v); }},
            {"--examples", true,
             [&](const std::string& v) { o.examples = fileOption("--examples", v); }},
        },
        positional);
    if (positional) usageError("sweep takes no file argument; give cases with --cases FILE");
    sweepCommand(o);
}

}  // namespace

// Runs one command and returns the process exit status. Only the first argument selects the
// command, so --help is recognised there and not after a command name, where parse reports it as
// unknown.
int runCli(int argc, char** argv) {
    try {
        // Guards against an argv with no command. An empty first argument gives the same empty
        // view and so the same "no command given" message.
        const std::string_view command = argc > 1 ? argv[1] : "";
        if (command == "--help" || command == "-h" || command == "help") {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (command == "run") {
            runSubcommand(argc, argv);
        } else if (command == "scenario") {
            scenarioSubcommand(argc, argv);
        } else if (command == "campaign") {
            campaignSubcommand(argc, argv);
        } else if (command == "sweep") {
            sweepSubcommand(argc, argv);
        } else if (command.empty()) {
            usageError("no command given: use 'vesperlanthorn run', 'campaign' or 'sweep'");
        } else {
            usageError("unknown command '" + std::string(command) + "'");
        }
        return 0;
    } catch (const ToolError& e) {
        // stdout may be buffered while stderr is usually not, so flushing first keeps text already
        // printed ahead of the error message.
        std::fflush(stdout);
        std::fprintf(stderr, "vesperlanthorn: %s\n", e.what());
        // A ToolError carries its own status, which separates bad arguments or input from other
        // failures. The handler below has no such status to ask for and returns exitFailure.
        return e.exitStatus();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vesperlanthorn: %s\n", e.what());
        return exitFailure;
    }
}

}  // namespace vesperlanthorn::tool

// `vesperlanthorn scenario`: the built-in scenario as a file.
#include "formats/arguments.h"
#include "command/subcommands.h"
#include "simulation/default_scenario.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"

namespace vesperlanthorn::command {

using formats::Option;
using formats::OutputFile;
using formats::declaredOptions;
using formats::outputOption;
using formats::parseArguments;
using formats::usageError;
using simulation::DefaultScenario;
using simulation::StepPorts;
using simulation::writeScenarioHeader;
using simulation::writeScenarioRow;

namespace {

// An output that stays empty means standard output, which scenarioMain passes on as "-".
struct ScenarioArgs {
    std::optional<std::string> output;
};

// The option writes into `a` by reference, so `a` has to outlive the parse. The subcommand's entry
// below builds its declared options from this same function, which keeps the two in step.
std::vector<Option> scenarioOptions(ScenarioArgs& a) {
    return {outputOption(a.output, "FILE", "the file to write (standard output without it).")};
}

int scenarioMain(const std::vector<std::string>& args) {
    ScenarioArgs a;
    std::optional<std::string> positional;
    parseArguments(args, scenarioOptions(a), positional);
    if (positional) usageError("scenario takes no file argument; use -o FILE");
    OutputFile file(a.output.value_or("-"));
    writeScenarioHeader(file);
    DefaultScenario scenario;
    // One StepPorts is used for the whole scenario: next fills it for a step, the row is written
    // from it, and a false result ends the loop before another row is written.
    StepPorts ports;
    while (scenario.next(ports)) writeScenarioRow(file, ports);
    // This comes after the last row, so an exception on the way leaves the output uncommitted.
    file.commit();
    return 0;
}

}  // namespace

const Subcommand scenarioSubcommand{
    "scenario",
    "",
    R"(  Writes the built-in scenario as a scenario file (to standard output
  without -o), as a starting point for scenarios of your own.
)",
    declaredOptions<ScenarioArgs, scenarioOptions>,
    scenarioMain,
};

}  // namespace vesperlanthorn::command

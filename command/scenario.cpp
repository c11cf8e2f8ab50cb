// `vesperlanthorn scenario`: the built-in scenario as a file.
#include "command/arguments.h"
#include "command/subcommands.h"
#include "harness/default_scenario.h"
#include "harness/output_file.h"
#include "harness/output_writer.h"

namespace vesperlanthorn::tool {
namespace {

int scenarioMain(const std::vector<std::string>& args) {
    std::optional<std::string> output;
    std::optional<std::string> positional;
    parseArguments(args, {{"-o", true, [&](const std::string& v) { output = fileOption("-o", v); }}},
                   positional);
    if (positional) usageError("scenario takes no file argument; use -o FILE");
    OutputFile file(output.value_or("-"));
    writeScenarioHeader(file);
    DefaultScenario scenario;
    StepPorts ports;
    while (scenario.next(ports)) writeScenarioRow(file, ports);
    file.commit();
    return 0;
}

}  // namespace

const Subcommand scenarioSubcommand{
    "scenario",
    "  vesperlanthorn scenario [-o FILE]\n",
    R"(  Writes the built-in scenario as a scenario file (to standard output
  without -o), as a starting point for scenarios of your own.
)",
    scenarioMain,
};

}  // namespace vesperlanthorn::tool

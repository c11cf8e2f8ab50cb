// `vesperlanthorn run`: one simulation of a scenario, streamed step by step,
// optionally beside its fault-free twin.
#include "command/run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "command/arguments.h"
#include "command/subcommands.h"
#include "core/snapshot.h"
#include "core/step/step.h"
#include "harness/default_scenario.h"
#include "harness/differs.h"
#include "harness/error.h"
#include "harness/fault_script.h"
#include "harness/output_file.h"
#include "harness/output_writer.h"
#include "harness/progress.h"
#include "harness/scenario.h"
#include "harness/stepper.h"
#include "harness/stores_dump.h"

namespace vesperlanthorn::tool {

void runCommand(const RunOptions& options) {
    std::unique_ptr<ScenarioSource> source;
    if (options.scenario) {
        source = std::make_unique<CsvScenarioReader>(*options.scenario);
    } else {
        source = std::make_unique<DefaultScenario>();
    }
    FaultScript script;
    if (options.faultScript) {
        script = FaultScript::load(*options.faultScript);
        // A file's length is known only at its end; the check is repeated there.
        if (!options.scenario) script.checkSteps(DefaultScenario::stepCount);
    }
    std::unique_ptr<OutputFile> output;
    if (options.output) output = std::make_unique<OutputFile>(*options.output);
    std::unique_ptr<OutputFile> stores;
    if (options.stores) {
        if (*options.stores == "-" && options.output && *options.output == "-") {
            throw ToolError("-o - and --stores - cannot both write to standard output");
        }
        stores = std::make_unique<OutputFile>(*options.stores);
    }
    const bool twin = options.twin || !options.scenario;
    Stepper stepper(options.viaBlock ? StepPath::block : StepPath::direct);

    if (options.seed) std::srand(*options.seed);
    FaultCounts faults;
    const ScopedFaultCounter counter(faults);
    // The twin runs interleaved with the real run, one step each, from
    // snapshots: no rows are kept, and the twin never calls rand.
    std::unique_ptr<StoreSnapshot> faultyState;
    std::unique_ptr<StoreSnapshot> twinState;
    if (twin) {
        faultyState = std::make_unique<StoreSnapshot>();
        twinState = std::make_unique<StoreSnapshot>(takeSnapshot());
    }

    if (output) writeOutputHeader(*output);
    RunTally t;
    StepPorts ports;
    StepOutputs out{};
    StepOutputs twinOut{};
    auto progress = std::make_unique<Progress>("steps", 0);
    while (source->next(ports)) {
        const std::span<const ScriptWrite> writes = script.writesAt(t.steps);
        stepper.step(ports, writes, out);
        t.scriptWrites += writes.size();
        const std::uint32_t mode = modeNumber(ports.mode());
        ++t.byMode[mode < 3 ? mode : 3];
        if (ports.in7 == 1 && ports.in8 > 0) ++t.faultSteps;
        for (double v : out) t.nanOutputs += std::isnan(v) ? 1 : 0;
        if (twin) {
            *faultyState = takeSnapshot();
            restoreSnapshot(*twinState);
            StepPorts clean = ports;
            clean.in7 = 0;
            stepper.step(clean, {}, twinOut);
            *twinState = takeSnapshot();
            restoreSnapshot(*faultyState);
            const std::uint64_t differing = countDiffering(twinOut, out);
            if (differing > 0) {
                if (t.firstDiffering < 0) t.firstDiffering = static_cast<std::int64_t>(t.steps);
                t.differing += differing;
                ++t.differingSteps;
            }
        }
        if (output) writeOutputRow(*output, t.steps, out);
        ++t.steps;
        progress->update(t.steps);
    }
    progress.reset();
    script.checkSteps(t.steps);
    const LatentCorruption latent = scanLatentCorruption();
    if (stores) writeStoresDump(*stores);
    if (output) output->commit();
    if (stores) stores->commit();
    const bool csvOnStdout = (options.output && *options.output == "-") ||
                             (options.stores && *options.stores == "-");
    printRunSummary(csvOnStdout ? stderr : stdout, source->describe(), t, faults, twin, latent,
                 options);
}

namespace {

void runMain(const std::vector<std::string>& args) {
    RunOptions o;
    parseArguments(
        args,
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

}  // namespace

const Subcommand runSubcommand{
    "run",
    R"(  vesperlanthorn run [SCENARIO.csv] [-o OUT.csv] [--seed N] [--stores FILE]
                     [--via-block] [--fault-script FILE] [--twin]
)",
    R"(  Runs the scenario once, one block step per row, and prints a short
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
  --fault-script FILE targeted faults, rows step,element,copy,value (see
                      vesperlanthorn --help), on either path.
  --twin              also compare with a fault-free twin for a scenario file
                      (runs every step twice; the built-in scenario always
                      does).
)",
    runMain,
};

}  // namespace vesperlanthorn::tool

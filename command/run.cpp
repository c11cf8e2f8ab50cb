// `vesperlanthorn run`: one simulation of a scenario, streamed step by step,
// optionally beside its fault-free twin.
#include "command/run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "command/arguments.h"
#include "command/subcommands.h"
#include "core/snapshot.h"
#include "core/step/step.h"
#include "command/csv_parallel.h"
#include "command/npy_writer_thread.h"
#include "harness/default_scenario.h"
#include "harness/differs.h"
#include "harness/error.h"
#include "harness/fault_script.h"
#include "harness/npy_tables.h"
#include "harness/number_format.h"
#include "harness/output_file.h"
#include "harness/output_writer.h"
#include "harness/progress.h"
#include "harness/scenario.h"
#include "harness/stepper.h"
#include "harness/stores_dump.h"

namespace vesperlanthorn::tool {

void runCommand(const RunOptions& options) {
    std::unique_ptr<ScenarioSource> source;
    const unsigned csvWorkers = csvWorkerThreads(options.jobs);
    if (options.scenario && isNpyPath(*options.scenario)) {
        source = std::make_unique<NpyScenarioReader>(*options.scenario);
    } else if (options.scenario && csvWorkers > 0) {
        source = std::make_unique<ParallelCsvScenarioReader>(*options.scenario, csvWorkers);
    } else if (options.scenario) {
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
    const bool toStdout = checkOutputDescriptors({{"-o", &options.output},
                                                  {"--stores", &options.stores},
                                                  {"--twin-output", &options.twinOutput},
                                                  {"--diff", &options.diff}});
    if (options.diff && isNpyPath(*options.diff)) {
        throw ToolError("--diff " + *options.diff +
                        ": the differences are written as CSV only; name the file .csv");
    }
    auto open = [](const std::optional<std::string>& path) {
        return path ? std::make_unique<OutputFile>(*path) : std::unique_ptr<OutputFile>();
    };
    const std::unique_ptr<OutputFile> output = open(options.output);
    const std::unique_ptr<OutputFile> stores = open(options.stores);
    const std::unique_ptr<OutputFile> twinOutput = open(options.twinOutput);
    const std::unique_ptr<OutputFile> diff = open(options.diff);
    // The stores are written after the last step: their target is checked now.
    if (stores && isNpyPath(stores->path())) checkNpyTarget(*stores);
    const bool twin = options.twin || !options.scenario || twinOutput || diff;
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

    // A .npy name takes its table as .npy, any other CSV. With helper
    // threads the outputs are written (CSV: also formatted) beside the
    // step, in order.
    std::optional<NpyWriterThread> npyOutputThread;
    std::unique_ptr<OutputRows> outputRows;
    std::unique_ptr<OutputRows> twinRows;
    if (output && isNpyPath(output->path())) {
        if (csvWorkers > 0) npyOutputThread.emplace(*output);
        outputRows = std::make_unique<NpyOutputWriter>(
            *output, npyOutputThread ? &*npyOutputThread : nullptr);
    } else if (output) {
        writeOutputHeader(*output);
        if (csvWorkers > 0) {
            outputRows = std::make_unique<ParallelOutputWriter>(*output, csvWorkers);
        } else {
            outputRows = std::make_unique<CsvOutputRows>(*output);
        }
    }
    if (twinOutput && isNpyPath(twinOutput->path())) {
        twinRows = std::make_unique<NpyOutputWriter>(*twinOutput);
    } else if (twinOutput) {
        writeOutputHeader(*twinOutput);
        twinRows = std::make_unique<CsvOutputRows>(*twinOutput);
    }
    if (diff) diff->write(std::string(differencesHeader) + "\n");
    RunTally t;
    StepPorts scanned;
    StepOutputs out{};
    StepOutputs twinOut{};
    auto progress = std::make_unique<Progress>("steps", 0);
    const auto stepRow = [&](const StepPorts& ports) {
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
            const OutputDifference d = compareOutputs(twinOut, out);
            if (d.any()) {
                if (t.firstDiffering < 0) t.firstDiffering = static_cast<std::int64_t>(t.steps);
                t.differing += d.count();
                ++t.differingSteps;
                if (diff) writeDifferences(*diff, t.steps, out, twinOut);
            }
            if (twinRows) twinRows->add(t.steps, twinOut);
        }
        if (outputRows) outputRows->add(t.steps, out);
        ++t.steps;
        progress->update(t.steps);
    };
    // Parallel chunks are stepped in place, a chunk at a time.
    if (auto* chunks = dynamic_cast<ParallelCsvScenarioReader*>(source.get())) {
        for (auto rows = chunks->nextRows(); !rows.empty(); rows = chunks->nextRows()) {
            for (const StepPorts& row : rows) stepRow(row);
        }
    } else {
        while (source->next(scanned)) stepRow(scanned);
    }
    progress.reset();
    if (outputRows) outputRows->finish();
    if (twinRows) twinRows->finish();
    script.checkSteps(t.steps);
    const LatentCorruption latent = scanLatentCorruption();
    if (stores && isNpyPath(stores->path())) {
        writeStoresNpy(*stores);
    } else if (stores) {
        writeStoresDump(*stores);
    }
    for (OutputFile* f : {output.get(), stores.get(), twinOutput.get(), diff.get()}) {
        if (f != nullptr) f->commit();
    }
    printRunSummary(toStdout ? stderr : stdout, source->describe(), t, faults, twin,
                    latent, options);
}

void writeDifferences(OutputFile& file, std::uint64_t step, const StepOutputs& faulty,
                      const StepOutputs& twin) {
    compareOutputs(twin, faulty, [&](int output, DiffKind kind) {
        const auto k = static_cast<std::size_t>(output);
        file.write(std::to_string(step) + "," + std::string(outputName(output)) + "," +
                   formatDouble(faulty[k]) + "," + formatDouble(twin[k]) + "," +
                   std::string(diffKindName(kind)) + "\n");
    });
}

namespace {

int runMain(const std::vector<std::string>& args) {
    RunOptions o;
    parseArguments(
        args,
        withProgressOptions({
            {"-o", true, [&](const std::string& v) { o.output = fileOption("-o", v); }},
            {"--seed", true, [&](const std::string& v) { o.seed = uint32Option("--seed", v); }},
            {"--stores", true, [&](const std::string& v) { o.stores = fileOption("--stores", v); }},
            {"--fault-script", true,
             [&](const std::string& v) { o.faultScript = fileOption("--fault-script", v); }},
            {"--via-block", false, [&](const std::string&) { o.viaBlock = true; }},
            {"--twin", false, [&](const std::string&) { o.twin = true; }},
            {"--twin-output", true,
             [&](const std::string& v) { o.twinOutput = fileOption("--twin-output", v); }},
            {"--diff", true, [&](const std::string& v) { o.diff = fileOption("--diff", v); }},
            {"--jobs", true, [&](const std::string& v) { o.jobs = jobsOption(v); }},
        }),
        o.scenario);
    runCommand(o);
    return 0;
}

}  // namespace

const Subcommand runSubcommand{
    "run",
    R"(  vesperlanthorn run [SCENARIO.csv] [-o OUT.csv] [--seed N] [--stores FILE]
                     [--via-block] [--fault-script FILE] [--twin]
                     [--twin-output FILE] [--diff FILE] [--jobs J]
)",
    R"(  Runs the scenario once, one block step per row, and prints a short
  summary: steps per mode, faults injected per category, NaN outputs and
  the latent corruption left in the stores (elements whose copy 1 alone is
  wrong, hidden by the votes). Without SCENARIO.csv it runs a built-in
  400-step tour: mode 0 with a slowly rotating field, mode 1 tracking a
  target, mode 2 with an attitude and two reference vectors, a mode value
  that selects no law, and fault injection switched on for steps 40-279;
  it also runs a fault-free twin and counts the output values that differ.
  SCENARIO "-" reads standard input. A SCENARIO, -o, --stores or
  --twin-output name ending in .npy is read or written as numpy's .npy
  (a structured array with the CSV columns as fields; see vesperlanthorn
  convert); any other name is CSV, and --diff is CSV only.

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
                      does): the same scenario with in7 forced to 0 and no
                      fault script.
  --twin-output FILE  also write the twin's outputs, in the format of -o
                      (implies --twin).
  --diff FILE         one row per output value that differs from the twin:
                      step,output,faulty,twin,kind, kind one of zero-sign,
                      pi-flip, sign-flip, other (implies --twin).
  --jobs J            threads for a scenario file's CSV: one reads, others
                      parse and format beside the step, the rows in order
                      (default: by the cores, at most 9; 1: one thread);
                      above 1 a .npy output is written by a thread too.
                      The outputs do not depend on it.
  At most one of -o, --stores, --twin-output and --diff can be "-".
)",
    runMain,
    true,
};

}  // namespace vesperlanthorn::tool

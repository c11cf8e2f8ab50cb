// `vesperlanthorn run`: one simulation of a scenario, streamed step by step,
// optionally beside its fault-free twin.
#include "command/run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "formats/arguments.h"
#include "processes/process_options.h"
#include "command/subcommands.h"
#include "core/snapshot.h"
#include "core/step/step.h"
#include "command/csv_parallel.h"
#include "command/npy_writer_thread.h"
#include "simulation/default_scenario.h"
#include "simulation/differs.h"
#include "formats/error.h"
#include "simulation/fault_script.h"
#include "simulation/npy_tables.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "processes/progress.h"
#include "simulation/scenario.h"
#include "simulation/stepper.h"
#include "simulation/stores_dump.h"

namespace vesperlanthorn::command {

using formats::Option;
using formats::OutputFile;
using formats::ToolError;
using formats::checkNpyTarget;
using formats::checkOutputDescriptors;
using formats::countOption;
using formats::declaredOptions;
using formats::faultScriptOption;
using formats::fileOption;
using formats::formatDouble;
using formats::isNpyPath;
using formats::outputOption;
using formats::parseArguments;
using formats::seedOption;
using formats::twinOption;
using formats::viaBlockOption;
using processes::Progress;
using processes::progressOptions;
using simulation::CsvOutputRows;
using simulation::CsvScenarioReader;
using simulation::DefaultScenario;
using simulation::DiffKind;
using simulation::FaultCounts;
using simulation::FaultScript;
using simulation::LatentCorruption;
using simulation::NpyOutputWriter;
using simulation::NpyScenarioReader;
using simulation::OutputDifference;
using simulation::OutputRows;
using simulation::ScenarioSource;
using simulation::ScopedFaultCounter;
using simulation::ScriptWrite;
using simulation::StepOutputs;
using simulation::StepPath;
using simulation::StepPorts;
using simulation::Stepper;
using simulation::compareOutputs;
using simulation::diffKindName;
using simulation::differencesHeader;
using simulation::outputName;
using simulation::scanLatentCorruption;
using simulation::writeOutputHeader;
using simulation::writeStoresDump;
using simulation::writeStoresNpy;

namespace {

// The scenario's rows: a .npy file, a CSV file (in parallel chunks when
// there are helper threads), or the built-in tour.
std::unique_ptr<ScenarioSource> openScenario(const RunOptions& options, unsigned csvWorkers) {
    // The .npy test comes first because the branches below would read such a file as CSV text.
    // With no helper threads the plain CSV reader does the same job on the calling thread.
    if (options.scenario && isNpyPath(*options.scenario)) {
        return std::make_unique<NpyScenarioReader>(*options.scenario);
    }
    if (options.scenario && csvWorkers > 0) {
        return std::make_unique<ParallelCsvScenarioReader>(*options.scenario, csvWorkers);
    }
    if (options.scenario) return std::make_unique<CsvScenarioReader>(*options.scenario);
    return std::make_unique<DefaultScenario>();
}

FaultScript loadFaultScript(const RunOptions& options) {
    // Without --fault-script this stays empty and the run gets no targeted writes.
    FaultScript script;
    if (options.faultScript) {
        script = FaultScript::load(*options.faultScript);
        // A file's length is known only at its end; the check is repeated there.
        if (!options.scenario) script.checkSteps(DefaultScenario::stepCount);
    }
    return script;
}

// The files the run writes, open but not in place until committed.
struct RunFiles {
    bool toStdout = false;  // one of them is standard output: the summary goes to standard error
    // A null pointer in these four means that the option was not given, and later code tests for
    // that before each use.
    std::unique_ptr<OutputFile> output;
    std::unique_ptr<OutputFile> stores;
    std::unique_ptr<OutputFile> twinOutput;
    std::unique_ptr<OutputFile> diff;
};

RunFiles openRunFiles(const RunOptions& options) {
    RunFiles files;
    // This refuses two options that name the same standard stream, and tells whether one of them
    // takes standard output. It runs before any file is opened.
    files.toStdout = checkOutputDescriptors({{"-o", &options.output},
                                             {"--stores", &options.stores},
                                             {"--twin-output", &options.twinOutput},
                                             {"--diff", &options.diff}});
    // Rejected up front, so that a wrong name costs no simulation and opens no output.
    if (options.diff && isNpyPath(*options.diff)) {
        throw ToolError("--diff " + *options.diff +
                        ": the differences are written as CSV only; name the file .csv");
    }
    auto open = [](const std::optional<std::string>& path) {
        return path ? std::make_unique<OutputFile>(*path) : std::unique_ptr<OutputFile>();
    };
    files.output = open(options.output);
    files.stores = open(options.stores);
    files.twinOutput = open(options.twinOutput);
    files.diff = open(options.diff);
    // The stores are written after the last step: their target is checked now.
    if (files.stores && isNpyPath(files.stores->path())) checkNpyTarget(*files.stores);
    return files;
}

// The rows of -o and --twin-output. A .npy name takes its table as .npy,
// any other CSV. With helper threads the outputs are written (CSV: also
// formatted) beside the step, in order.
struct RowWriters {
    // The writers keep using the files passed in, so the RunFiles must outlive this object.
    // Headers are written here, before any row can be added.
    RowWriters(RunFiles& files, unsigned csvWorkers) {
        if (files.output && isNpyPath(files.output->path())) {
            // The thread object must exist before the writer below, which is handed its address.
            // For the same reason a RowWriters must stay where it was built.
            if (csvWorkers > 0) npyOutputThread.emplace(*files.output);
            output = std::make_unique<NpyOutputWriter>(*files.output,
                                                       npyOutputThread ? &*npyOutputThread : nullptr);
        } else if (files.output) {
            // The header goes out before the parallel writer exists, so no helper thread can put a
            // row ahead of it.
            writeOutputHeader(*files.output);
            if (csvWorkers > 0) {
                output = std::make_unique<ParallelOutputWriter>(*files.output, csvWorkers);
            } else {
                output = std::make_unique<CsvOutputRows>(*files.output);
            }
        }
        // The twin's rows are written on the stepping thread whatever the thread count is. Helper
        // threads serve -o alone.
        if (files.twinOutput && isNpyPath(files.twinOutput->path())) {
            twin = std::make_unique<NpyOutputWriter>(*files.twinOutput);
        } else if (files.twinOutput) {
            writeOutputHeader(*files.twinOutput);
            twin = std::make_unique<CsvOutputRows>(*files.twinOutput);
        }
        // A run with no differences therefore still leaves a file with its header line.
        if (files.diff) files.diff->write(std::string(differencesHeader) + "\n");
    }
    void finish() {
        // Rows may still be queued or unformatted until this is called, so it must come before the
        // files are committed.
        if (output) output->finish();
        if (twin) twin->finish();
    }

    // Members are destroyed in reverse order, so the thread declared first outlives the output
    // writer that points to it.
    std::optional<NpyWriterThread> npyOutputThread;
    std::unique_ptr<OutputRows> output;
    std::unique_ptr<OutputRows> twin;
};

// One block step per scenario row, with the fault-free twin beside it when
// asked, counted for the summary and written.
class RunSteps {
public:
    RunSteps(Stepper& stepper, const FaultScript& script, bool twin, RowWriters& rows, OutputFile* diff)
        : stepper_(stepper), script_(script), twin_(twin), rows_(rows), diff_(diff),
          progress_(std::make_unique<Progress>("steps", 0)) {
        // The twin runs interleaved with the real run, one step each, from
        // snapshots: no rows are kept, and the twin never calls rand.
        if (twin_) {
            // This one is scratch space, filled anew at each twin step. twinState_ starts as a
            // copy of the current stores, so both runs begin from the same state, and the object
            // must be built before the first step.
            faultyState_ = std::make_unique<StoreSnapshot>();
            twinState_ = std::make_unique<StoreSnapshot>(takeSnapshot());
        }
    }

    // Runs the real step, counts it, lets the twin follow, and only then hands over the row.
    // Script lookup, twin and rows all use the same zero-based step number, which is why t.steps
    // is raised near the end.
    void step(const StepPorts& ports) {
        RunTally& t = tally_;
        // The writes are those scheduled for this step number, so the first row of the scenario
        // takes the script's step 0.
        const std::span<const ScriptWrite> writes = script_.writesAt(t.steps);
        stepper_.step(ports, writes, out_);
        t.scriptWrites += writes.size();
        const std::uint32_t mode = modeNumber(ports.mode());
        // Modes 0, 1 and 2 have their own counters and the rest share the fourth: mode 7 is
        // counted in byMode[3].
        ++t.byMode[mode < 3 ? mode : 3];
        // This counts steps that ask for injection. The faults injected are counted separately,
        // through the ScopedFaultCounter in runCommand.
        if (ports.in7 == 1 && ports.in8 > 0) ++t.faultSteps;
        // Each NaN value counts, so one step can add several.
        for (double v : out_) t.nanOutputs += std::isnan(v) ? 1 : 0;
        // The twin needs out_ from the real step just done, because it compares against it.
        if (twin_) stepTwin(ports);
        if (rows_.output) rows_.output->add(t.steps, out_);
        ++t.steps;
        progress_->update(t.steps);
    }

    // Every row of `source`; parallel chunks are stepped in place, a chunk at a time.
    void stepAll(ScenarioSource& source) {
        if (auto* chunks = dynamic_cast<ParallelCsvScenarioReader*>(&source)) {
            // An empty chunk marks the end of the file.
            for (auto rows = chunks->nextRows(); !rows.empty(); rows = chunks->nextRows()) {
                for (const StepPorts& row : rows) step(row);
            }
        } else {
            StepPorts scanned;
            while (source.next(scanned)) step(scanned);
        }
        // Ends the progress display before anything else is printed. step uses progress_
        // unchecked, so no step may follow and stepAll can run once per object.
        progress_.reset();
    }

    const RunTally& tally() const { return tally_; }

private:
    // Both runs share one set of live stores, so the twin borrows it: save the faulty state, load
    // the twin's, step, save the twin's, put the faulty one back.
    void stepTwin(const StepPorts& ports) {
        RunTally& t = tally_;
        *faultyState_ = takeSnapshot();
        restoreSnapshot(*twinState_);
        StepPorts twinPorts = ports;
        // With in7 at 0 and an empty list of script writes, the twin gets neither random nor
        // targeted faults. The copy leaves the caller's row unchanged.
        twinPorts.in7 = 0;
        stepper_.step(twinPorts, {}, twinOut_);
        *twinState_ = takeSnapshot();
        // Without this the next real step would continue from the twin's stores, and the final
        // corruption scan and stores dump would describe the twin.
        restoreSnapshot(*faultyState_);
        const OutputDifference d = compareOutputs(twinOut_, out_);
        if (d.any()) {
            // A negative value means no difference so far, so just the first differing step is
            // recorded, counted from 0.
            if (t.firstDiffering < 0) t.firstDiffering = static_cast<std::int64_t>(t.steps);
            // Values and steps are counted apart: three differing outputs in one step add 3 here
            // and 1 to differingSteps.
            t.differing += d.count();
            ++t.differingSteps;
            if (diff_) writeDifferences(*diff_, t.steps, out_, twinOut_);
        }
        // The twin's row is written for every step, whether or not it differs.
        if (rows_.twin) rows_.twin->add(t.steps, twinOut_);
    }

    // The references and diff_ are borrowed from runCommand, which must keep those objects alive
    // for as long as this one.
    Stepper& stepper_;
    const FaultScript& script_;
    const bool twin_;
    RowWriters& rows_;
    OutputFile* const diff_;
    RunTally tally_;
    StepOutputs out_{};
    StepOutputs twinOut_{};
    // Both snapshots stay null when no twin was asked for, so stepTwin may run only if twin_ is
    // set.
    std::unique_ptr<StoreSnapshot> faultyState_;
    std::unique_ptr<StoreSnapshot> twinState_;
    std::unique_ptr<Progress> progress_;
};

// After the last step: the stores and every file in place, the summary's
// latent corruption scanned first.
LatentCorruption finishRunFiles(RunFiles& files) {
    // The scan reads the live stores, which hold the real run's state because stepTwin restores it
    // after each step.
    const LatentCorruption latent = scanLatentCorruption();
    if (files.stores && isNpyPath(files.stores->path())) {
        writeStoresNpy(*files.stores);
    } else if (files.stores) {
        writeStoresDump(*files.stores);
    }
    // Committing waits until the stores are written too, so a failure while writing them leaves
    // none of the run's files in place.
    for (OutputFile* f : {files.output.get(), files.stores.get(), files.twinOutput.get(), files.diff.get()}) {
        if (f != nullptr) f->commit();
    }
    return latent;
}

}  // namespace

// Carries a run from options to summary. The scenario and script are opened before the outputs, so
// bad input is reported before any output is opened. Then come seeding and fault counting, the
// stepping loop, flushing of rows, the script's length check, commit and summary. Each stage
// relies on the one before it, and a failure on the way surfaces as an exception that skips the
// rest.
void runCommand(const RunOptions& options) {
    // With 0 helper threads, reading, stepping and formatting all happen on this thread.
    const unsigned csvWorkers = csvWorkerThreads(options.threads);
    const std::unique_ptr<ScenarioSource> source = openScenario(options, csvWorkers);
    const FaultScript script = loadFaultScript(options);
    RunFiles files = openRunFiles(options);
    // Asking for a twin's product implies the twin: "run s.csv --diff d.csv" turns it on, "run
    // s.csv" does not, and the built-in scenario does so by itself.
    const bool twin = options.twin || !options.scenario || files.twinOutput || files.diff;
    Stepper stepper(options.viaBlock ? StepPath::block : StepPath::direct);

    // The seed has to be set before the first step, since fault injection draws from rand. Without
    // --seed nothing is seeded here.
    if (options.seed) std::srand(*options.seed);
    FaultCounts faults;
    // The counter writes into faults, so faults is declared first and outlives it. It must be in
    // place before stepping starts, or early faults would be missed.
    const ScopedFaultCounter counter(faults);
    RowWriters rows(files, csvWorkers);
    RunSteps steps(stepper, script, twin, rows, files.diff.get());
    steps.stepAll(*source);
    // Waits for the remaining rows to reach the files, which finishRunFiles then commits.
    rows.finish();
    // Now the true number of steps is known, even for a scenario read from a pipe. Checking before
    // the commit keeps a script that reaches past the end from leaving finished files.
    script.checkSteps(steps.tally().steps);
    const LatentCorruption latent = finishRunFiles(files);
    // The summary is printed after the commit, so it appears only when the files are in place. It
    // moves to standard error when an output occupies standard output, which keeps that output
    // readable as data.
    printRunSummary(files.toStdout ? stderr : stdout, source->describe(), steps.tally(), faults, twin,
                    latent, options);
}

void writeDifferences(OutputFile& file, std::uint64_t step, const StepOutputs& faulty,
                      const StepOutputs& twin) {
    // compareOutputs takes the twin first, while the row lists the faulty value first, as in the
    // step,output,faulty,twin,kind header. The callback runs once for each differing output, so
    // equal steps write nothing.
    compareOutputs(twin, faulty, [&](int output, DiffKind kind) {
        const auto k = static_cast<std::size_t>(output);
        file.write(std::to_string(step) + "," + std::string(outputName(output)) + "," +
                   formatDouble(faulty[k]) + "," + formatDouble(twin[k]) + "," +
                   std::string(diffKindName(kind)) + "\n");
    });
}

namespace {

// The handlers store into o by reference, so the returned list must not be used after o is gone.
// Names are merely recorded here; files are opened later, in openRunFiles.
std::vector<Option> runOptions(RunOptions& o) {
    std::vector<Option> options = {
        outputOption(o.output, "OUT.csv",
                     "write the outputs, one row per step (\"-\": standard\n"
                     "output; the summary then goes to standard error).\n"
                     "Without -o no per-step output is written."),
        seedOption(o.seed),
        {.name = "--stores",
         .value = "FILE",
         .help = "after the last step, write every store double as CSV\n"
                 "rows store,element,copy,value (\"-\": standard output).",
         .apply = [&o](const std::string& v) { o.stores = fileOption("--stores", v); }},
        viaBlockOption(o.viaBlock,
                       "run every step through the block interface (the host\n"
                       "driver and its flagged output call) instead of calling\n"
                       "the step directly; the results are identical."),
        faultScriptOption(o.faultScript,
                          "targeted faults, rows step,element,copy,value (see\n"
                          "vesperlanthorn --help), on either path."),
        twinOption(o.twin,
                   "also compare with a fault-free twin for a scenario file\n"
                   "(runs every step twice; the built-in scenario always\n"
                   "does): the same scenario with in7 forced to 0 and no\n"
                   "fault script."),
        {.name = "--twin-output",
         .value = "FILE",
         .help = "also write the twin's outputs, in the format of -o\n"
                 "(implies --twin).",
         .apply = [&o](const std::string& v) { o.twinOutput = fileOption("--twin-output", v); }},
        {.name = "--diff",
         .value = "FILE",
         .help = "one row per output value that differs from the twin:\n"
                 "step,output,faulty,twin,kind, kind one of zero-sign,\n"
                 "pi-flip, sign-flip, other (implies --twin).",
         .apply = [&o](const std::string& v) { o.diff = fileOption("--diff", v); }},
        // Threads, not the studies' worker processes: --jobs was its name once.
        {.name = "--threads",
         .value = "T",
         .help = "threads for a scenario file's CSV: one reads, others\n"
                 "parse and format beside the step, the rows in order\n"
                 "(default: by the cores, at most 9; 1: one thread);\n"
                 "above 1 a .npy output is written by a thread too.\n"
                 "The outputs do not depend on it.",
         .apply = [&o](const std::string& v) { o.threads = countOption("--threads", v, "threads"); },
         .oldName = "--jobs"},
    };
    for (Option& p : progressOptions()) options.push_back(std::move(p));
    return options;
}

int runMain(const std::vector<std::string>& args) {
    // o is declared first because the option handlers write into it. The argument without an
    // option name becomes the scenario, and leaving it out selects the built-in one.
    RunOptions o;
    parseArguments(args, runOptions(o), o.scenario);
    runCommand(o);
    // Failures leave runCommand as exceptions, so reaching this line means success.
    return 0;
}

}  // namespace

// The help text restates behaviour settled in the code above, such as the twin for the built-in
// scenario in runCommand and the CSV-only --diff in openRunFiles. A change there needs a change
// here.
const Subcommand runSubcommand{
    "run",
    "[SCENARIO.csv]",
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
)",
    declaredOptions<RunOptions, runOptions>,
    runMain,
    R"(  At most one of -o, --stores, --twin-output and --diff can be "-".
)",
};

}  // namespace vesperlanthorn::command

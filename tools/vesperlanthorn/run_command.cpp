/*
 * Runs one scenario step by step and reports what happened. runCommand picks the row source, fault
 * script and outputs, then loops: each row goes through the stepper, its outputs are tallied and,
 * when a twin is wanted, the same row is run again without faults from a separate snapshot. The
 * real run and the twin share the block's global stores, so snapshots must be swapped in a fixed
 * order around the twin's step. After the loop the stores are scanned and dumped, the files
 * committed, and printSummary turns the tally into text.
 */
#include "tools/vesperlanthorn/run_command.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/snapshot.h"
#include "core/step.h"
#include "tools/vesperlanthorn/default_scenario.h"
#include "tools/vesperlanthorn/error.h"
#include "tools/vesperlanthorn/fault_script.h"
#include "tools/vesperlanthorn/latent.h"
#include "tools/vesperlanthorn/output_file.h"
#include "tools/vesperlanthorn/output_writer.h"
#include "tools/vesperlanthorn/progress.h"
#include "tools/vesperlanthorn/scenario.h"
#include "tools/vesperlanthorn/stepper.h"
#include "tools/vesperlanthorn/stores_dump.h"
#include "core/elements.h"

namespace vesperlanthorn::tool {
namespace {

// Totals gathered by the loop in runCommand. During a pass `steps` is also the zero-based number
// of the current step, since it is raised only at the end.
struct Tally {
    std::uint64_t steps = 0;
    std::uint64_t byMode[4] = {};  // modes 0, 1, 2, then values that select no law
    std::uint64_t faultSteps = 0;
    std::uint64_t scriptWrites = 0;
    std::uint64_t nanOutputs = 0;
    // Counts single output values, while differingSteps counts steps. If step 7 is the first to
    // differ, in two values, this rises by 2, differingSteps by 1, and firstDiffering becomes 7.
    std::uint64_t differing = 0;
    std::uint64_t differingSteps = 0;
    // -1 means no step has differed yet; 0 can't serve, as it is a valid step number.
    std::int64_t firstDiffering = -1;
};

// Builds the total followed by a count per store. The index into `count` is cast to StoreId to get
// the name, so the array's order must match the enum's values.
std::string latentLine(const LatentCorruption& latent) {
    std::string line = std::to_string(latent.total()) +
                       (latent.total() == 1 ? " element" : " elements") +
                       " with copy 1 alone wrong (";
    for (std::size_t s = 0; s < latent.count.size(); ++s) {
        if (s > 0) line += ", ";
        line += std::string(storeName(static_cast<StoreId>(s))) + " " +
                std::to_string(latent.count[s]);
    }
    return line + ")";
}

void printSummary(std::FILE* out, const std::string& what, const Tally& t,
                  const FaultCounts& faults, bool twin, const LatentCorruption& latent,
                  const RunOptions& options) {
    std::fprintf(out, "vesperlanthorn run: %llu steps of %s%s\n",
                 static_cast<unsigned long long>(t.steps), what.c_str(),
                 options.viaBlock ? ", through the block interface" : "");
    std::fprintf(out, "  steps by mode      mode 0: %llu, mode 1: %llu, mode 2: %llu, no law: %llu\n",
                 static_cast<unsigned long long>(t.byMode[0]),
                 static_cast<unsigned long long>(t.byMode[1]),
                 static_cast<unsigned long long>(t.byMode[2]),
                 static_cast<unsigned long long>(t.byMode[3]));
    std::fprintf(out, "  faults injected    %llu in %llu step%s (input %llu, output %llu, state %llu, parameter %llu)\n",
                 static_cast<unsigned long long>(faults.total()),
                 static_cast<unsigned long long>(t.faultSteps), t.faultSteps == 1 ? "" : "s",
                 static_cast<unsigned long long>(faults.category(1)),
                 static_cast<unsigned long long>(faults.category(2)),
                 static_cast<unsigned long long>(faults.category(3)),
                 static_cast<unsigned long long>(faults.category(4)));
    if (options.faultScript) {
        std::fprintf(out, "  fault script       %llu writes from %s\n",
                     static_cast<unsigned long long>(t.scriptWrites), options.faultScript->c_str());
    }
    // Nine output values per step, so 400 steps give 3600. The twin's outputs are not included.
    const unsigned long long values = 9ull * t.steps;
    if (twin) {
        // Zero differences can mean two things, so random faults and script writes are added up to
        // tell them apart: with none there was nothing to mask, otherwise the faults had no effect
        // on the outputs.
        if (t.differing == 0 && faults.total() + t.scriptWrites == 0) {
            std::fprintf(out, "  fault-free twin    0 of %llu output values differ (no faults were injected)\n",
                         values);
        } else if (t.differing == 0) {
            std::fprintf(out, "  fault-free twin    0 of %llu output values differ: every fault was masked at the outputs\n",
                         values);
        } else {
            std::fprintf(out, "  fault-free twin    %llu of %llu output values differ, in %llu step%s (first: step %lld)\n",
                         static_cast<unsigned long long>(t.differing), values,
                         static_cast<unsigned long long>(t.differingSteps),
                         t.differingSteps == 1 ? "" : "s",
                         static_cast<long long>(t.firstDiffering));
        }
    } else {
        std::fprintf(out, "  fault-free twin    not run (add --twin to compare)\n");
    }
    std::fprintf(out, "  NaN outputs        %llu of %llu\n",
                 static_cast<unsigned long long>(t.nanOutputs), values);
    std::fprintf(out, "  latent corruption  %s\n", latentLine(latent).c_str());
    if (options.output && *options.output != "-") {
        std::fprintf(out, "  outputs written to %s\n", options.output->c_str());
    }
    if (options.stores) std::fprintf(out, "  stores written to  %s\n", options.stores->c_str());
}

}  // namespace

// Works in three stages: open and check the inputs and outputs, run the loop, then finish the
// files and print. Option conflicts and bad scripts throw in the first stage, before any step has
// run.
void runCommand(const RunOptions& options) {
    if (options.viaBlock && options.faultScript) {
        throw ToolError("--fault-script cannot be combined with --via-block: the block "
                        "interface runs the step in one call and has no fault point");
    }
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
        // Both outputs are CSV, and mixed on one stream neither could be read back.
        if (*options.stores == "-" && options.output && *options.output == "-") {
            throw ToolError("-o - and --stores - cannot both write to standard output");
        }
        stores = std::make_unique<OutputFile>(*options.stores);
    }
    // The built-in scenario has a twin even without --twin; a scenario file needs the flag because
    // it doubles the steps run.
    const bool twin = options.twin || !options.scenario;
    Stepper stepper(options.viaBlock ? StepPath::block : StepPath::direct);

    // Seeded once, before the first step. Without --seed, srand is not called at all.
    if (options.seed) std::srand(*options.seed);
    FaultCounts faults;
    countFaultsInto(&faults);
    // The twin runs interleaved with the real run, one step each, from
    // snapshots: no rows are kept, and the twin never calls rand.
    std::unique_ptr<StoreSnapshot> faultyState;
    // Taken before the first step, so the twin starts from the same stores as the real run.
    std::unique_ptr<StoreSnapshot> twinState;
    if (twin) {
        faultyState = std::make_unique<StoreSnapshot>();
        twinState = std::make_unique<StoreSnapshot>(takeSnapshot());
    }

    if (output) writeOutputHeader(*output);
    Tally t;
    StepPorts ports;
    StepOutputs out{};
    StepOutputs twinOut{};
    auto progress = std::make_unique<Progress>("steps", 0);
    while (source->next(ports)) {
        const std::span<const ScriptWrite> writes = script.writesAt(t.steps);
        stepper.step(ports, writes, out);
        t.scriptWrites += writes.size();
        const std::uint32_t mode = modeNumber(ports.mode());
        // Modes 0, 1 and 2 have their own slots; larger numbers share slot 3, which also keeps the
        // index inside the array.
        ++t.byMode[mode < 3 ? mode : 3];
        if (ports.in7 == 1 && ports.in8 > 0) ++t.faultSteps;
        for (double v : out) t.nanOutputs += std::isnan(v) ? 1 : 0;
        if (twin) {
            *faultyState = takeSnapshot();
            // The order matters: the real run's stores are saved just before this, the twin's are
            // loaded, stepped and saved, and the real ones put back. Without the last restore the
            // next real step and the final latent scan would work on the twin's stores.
            restoreSnapshot(*twinState);
            StepPorts clean = ports;
            // With in7 at 0 and no script writes, the twin gets the same inputs but neither kind
            // of fault.
            clean.in7 = 0;
            stepper.step(clean, {}, twinOut);
            *twinState = takeSnapshot();
            restoreSnapshot(*faultyState);
            std::uint64_t differing = 0;
            for (std::size_t k = 0; k < out.size(); ++k) {
                // Compares bits because == would call +0 and -0 equal and a NaN different from
                // itself. NaNs with different payloads therefore count as differing.
                differing += std::bit_cast<std::uint64_t>(out[k]) !=
                             std::bit_cast<std::uint64_t>(twinOut[k]);
            }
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
    countFaultsInto(nullptr);
    // Comes before the commits, so a script that fails this check leaves no committed output.
    script.checkSteps(t.steps);
    const LatentCorruption latent = scanLatentCorruption();
    if (stores) writeStoresDump(*stores);
    // Both files are fully written before either is committed, so a failed stores dump also holds
    // back the outputs.
    if (output) output->commit();
    if (stores) stores->commit();
    const bool csvOnStdout = (options.output && *options.output == "-") ||
                             (options.stores && *options.stores == "-");
    // The summary moves to stderr when a CSV goes to stdout, which keeps the CSV free of other
    // text.
    printSummary(csvOnStdout ? stderr : stdout, source->describe(), t, faults, twin, latent,
                 options);
}

}  // namespace vesperlanthorn::tool

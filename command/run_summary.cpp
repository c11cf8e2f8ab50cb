// The summary of `vesperlanthorn run`.
#include <cstdio>
#include <string>

#include "command/run.h"
#include "studies/words.h"
#include "core/elements.h"

namespace vesperlanthorn::command {

using simulation::FaultCounts;
using simulation::LatentCorruption;
using studies::counted;

namespace {

// The noun follows the total: 1 gives "1 element", while 0 and 2 give "0 elements" and "2
// elements".
std::string latentLine(const LatentCorruption& latent) {
    std::string line = std::to_string(latent.total()) +
                       (latent.total() == 1 ? " element" : " elements") +
                       " with copy 1 alone wrong (";
    // The index is cast to StoreId to look up the name, so latent.count has to hold its entries in
    // the order of that enumeration's values, from 0. The comma goes before each entry but the
    // first, which leaves none before the closing bracket.
    for (std::size_t s = 0; s < latent.count.size(); ++s) {
        if (s > 0) line += ", ";
        line += std::string(storeName(static_cast<StoreId>(s))) + " " +
                std::to_string(latent.count[s]);
    }
    return line + ")";
}

}  // namespace

// The counts are taken as the run left them; nothing here changes them. Lines about a script, a
// twin or a written file depend on the options, the others are printed for any run.
void printRunSummary(std::FILE* out, const std::string& what, const RunTally& t,
                  const FaultCounts& faults, bool twin, const LatentCorruption& latent,
                  const RunOptions& options) {
    std::fprintf(out, "vesperlanthorn run: %s of %s%s\n", counted(t.steps, "step").c_str(),
                 what.c_str(),
                 options.viaBlock ? ", through the block interface" : "");
    // Slot 3 of byMode counts the steps that had no law. The casts make each argument fit %llu
    // whatever integer type the counter has.
    std::fprintf(out, "  steps by mode      mode 0: %llu, mode 1: %llu, mode 2: %llu, no law: %llu\n",
                 static_cast<unsigned long long>(t.byMode[0]),
                 static_cast<unsigned long long>(t.byMode[1]),
                 static_cast<unsigned long long>(t.byMode[2]),
                 static_cast<unsigned long long>(t.byMode[3]));
    // The categories are asked for by number, from 1, in the order the line names them: input,
    // output, state, parameter.
    std::fprintf(out, "  faults injected    %llu in %llu step%s (input %llu, output %llu, state %llu, parameter %llu)\n",
                 static_cast<unsigned long long>(faults.total()),
                 static_cast<unsigned long long>(t.faultSteps), t.faultSteps == 1 ? "" : "s",
                 static_cast<unsigned long long>(faults.category(1)),
                 static_cast<unsigned long long>(faults.category(2)),
                 static_cast<unsigned long long>(faults.category(3)),
                 static_cast<unsigned long long>(faults.category(4)));
    if (options.faultScript) {
        std::fprintf(out, "  fault script       %s from %s\n", counted(t.scriptWrites, "write").c_str(),
                     options.faultScript->c_str());
    }
    // A step has nine output values, so 100 steps give 900. The ull factor keeps the product in 64
    // bits, and the NaN line below uses the same total.
    const unsigned long long values = 9ull * t.steps;
    if (twin) {
        // Writes of the fault script count as faults here: with no injected fault, two script
        // writes and no difference, the next branch reports masking instead of "no faults were
        // injected".
        if (t.differing == 0 && faults.total() + t.scriptWrites == 0) {
            std::fprintf(out, "  fault-free twin    0 of %llu output values differ (no faults were injected)\n",
                         values);
        } else if (t.differing == 0) {
            std::fprintf(out, "  fault-free twin    0 of %llu output values differ: every fault was masked at the outputs\n",
                         values);
        } else {
            // At least one value differs in this branch, so there is a first differing step to
            // print.
            std::fprintf(out, "  fault-free twin    %llu of %llu output values %s, in %s (first: step %lld)\n",
                         static_cast<unsigned long long>(t.differing), values,
                         t.differing == 1 ? "differs" : "differ",
                         counted(t.differingSteps, "step").c_str(),
                         static_cast<long long>(t.firstDiffering));
        }
    } else {
        std::fprintf(out, "  fault-free twin    not run (add --twin to compare)\n");
    }
    std::fprintf(out, "  NaN outputs        %llu of %llu\n",
                 static_cast<unsigned long long>(t.nanOutputs), values);
    std::fprintf(out, "  latent corruption  %s\n", latentLine(latent).c_str());
    // The name "-" stands for standard output, so there is no file to report.
    if (options.output && *options.output != "-") {
        std::fprintf(out, "  outputs written to %s\n", options.output->c_str());
    }
    if (options.stores) std::fprintf(out, "  stores written to  %s\n", options.stores->c_str());
    if (options.twinOutput && *options.twinOutput != "-") {
        std::fprintf(out, "  twin written to    %s\n", options.twinOutput->c_str());
    }
    // The number of rows is t.differing, one for each output value that differs.
    if (options.diff && *options.diff != "-") {
        std::fprintf(out, "  differences to     %s (%s)\n", options.diff->c_str(),
                     counted(t.differing, "row").c_str());
    }
}

}  // namespace vesperlanthorn::command

// The summary of `vesperlanthorn campaign`.
#include <cstdio>
#include <string>

#include "command/campaign.h"
#include "core/elements.h"
#include "harness/number_format.h"

namespace vesperlanthorn::tool {
namespace {

// An empty whole gives 0 instead of a NaN from 0/0, so a campaign without runs still prints. 1 of
// 8 gives 12.5.
double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

// The checkpoint tests compare this text between runs after masking the time and the report name
// by pattern, so a change to "N workers, T s" or to the report line needs the same change there.
void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          double seconds) {
    using ull = unsigned long long;
    std::fprintf(out, "vesperlanthorn campaign: %llu runs of %s (%llu steps each), seed %llu, %u worker%s, %.2f s\n",
                 static_cast<ull>(o.runs), what.c_str(), static_cast<ull>(steps),
                 static_cast<ull>(o.seed), jobs, jobs == 1 ? "" : "s", seconds);
    // Tests whether the option was given, not its value: an explicit 0 prints as 0 per step.
    if (o.faultsPerStep) {
        std::fprintf(out, "  faults             %u per step in every step (--faults)\n", *o.faultsPerStep);
    } else {
        std::fprintf(out, "  faults             as the scenario's in7/in8 ask\n");
    }
    // The categories are numbered from 1, in the order the line names them.
    std::fprintf(out, "  faults injected    %llu, %.1f per run (input %llu, output %llu, state %llu, parameter %llu)\n",
                 static_cast<ull>(t.faults.total()),
                 o.runs == 0 ? 0.0 : static_cast<double>(t.faults.total()) / static_cast<double>(o.runs),
                 static_cast<ull>(t.faults.category(1)), static_cast<ull>(t.faults.category(2)),
                 static_cast<ull>(t.faults.category(3)), static_cast<ull>(t.faults.category(4)));
    if (o.faultScript) {
        std::fprintf(out, "  fault script       %llu writes in all runs together, from %s\n",
                     static_cast<ull>(t.scriptWrites), o.faultScript->c_str());
    }
    // Nine output values for each step of each run: 300 runs of 100 steps give 270000.
    const std::uint64_t values = 9 * steps * o.runs;
    std::fprintf(out, "  masked at outputs  %llu of %llu runs (%.2f%%) match the golden run bit for bit\n",
                 static_cast<ull>(o.runs - t.runsWithDifference), static_cast<ull>(o.runs),
                 percent(o.runs - t.runsWithDifference, o.runs));
    std::fprintf(out, "  differing outputs  %llu of %llu output values (%.4f%%)",
                 static_cast<ull>(t.differingOutputs), static_cast<ull>(values),
                 percent(t.differingOutputs, values));
    // The first run and step are printed only when some run differed. This text continues the line
    // begun above, which the next print ends with its leading newline.
    if (t.runsWithDifference > 0) {
        std::fprintf(out, "; first in run %llu at step %lld", static_cast<ull>(t.firstRun),
                     static_cast<long long>(t.firstStep));
    }
    std::fprintf(out, "\n  NaN outputs        %llu\n", static_cast<ull>(t.nanOutputs));
    std::fprintf(out, "  latent corruption at the end (copy 1 differs, copies 2 and 3 agree):\n");
    std::fprintf(out, "    %-22s %10s %8s  %s\n", "store", "elements", "runs", "largest |copy 1 - copy 2|");
    // Slots 0 to 3 are StoreId values and take their names from storeName; slot 4 is the shared
    // store, named here by hand.
    for (std::size_t s = 0; s < 5; ++s) {
        const std::string name = s == 4 ? "SignalStore (shared)"
                                        : std::string(storeName(static_cast<StoreId>(s)));
        std::fprintf(out, "    %-22s %10llu %8llu  %s\n", name.c_str(),
                     static_cast<ull>(t.latentElements[s]), static_cast<ull>(t.latentRuns[s]),
                     formatDouble(t.latentLargest[s]).c_str());
    }
    // With "-" there is no file name worth showing.
    if (o.output && *o.output != "-") {
        std::fprintf(out, "  per-run report     %s\n", o.output->c_str());
    }
}

}  // namespace vesperlanthorn::tool

// The summary of `vesperlanthorn campaign`.
#include <cstdio>
#include <string>

#include "studies/summaries.h"
#include "studies/words.h"
#include "core/elements.h"
#include "formats/number_format.h"

namespace vesperlanthorn::studies {

using formats::formatDouble;
using simulation::DiffKind;
using simulation::diffKindCount;
using simulation::diffKindName;

namespace {

using ull = unsigned long long;

// A whole of 0 gives 0 instead of a division by zero, which would print as NaN.
double percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// "  masked to the bit        94 of 256 runs   36.72 %  [30.82 %, 42.93 %]"
void shareLine(std::FILE* out, const char* label, std::uint64_t k, std::uint64_t n) {
    // The interval comes as fractions between 0 and 1 and is scaled to percent when printed. For
    // 94 of 256 runs the share is 36.71875, shown as 36.72 with two decimals.
    const ShareInterval ci = shareInterval95(k, n);
    const PercentDigits digits{false, 2};
    std::fprintf(out, "    %-30s %8llu of %llu   %6s %%   %s\n", label, static_cast<ull>(k),
                 static_cast<ull>(n), percentText(percent(k, n), digits).c_str(),
                 percentInterval(100.0 * ci.low, 100.0 * ci.high, digits, " %").c_str());
}

// Joins the name and count of every kind with commas, zero counts included, so the list has the
// same shape for each campaign.
std::string kindCounts(const std::array<std::uint64_t, diffKindCount>& byKind,
                       std::uint64_t withinTolerance, bool tolerance) {
    std::string s;
    for (std::size_t k = 0; k < diffKindCount; ++k) {
        if (!s.empty()) s += ", ";
        s += std::string(diffKindName(static_cast<DiffKind>(k))) + " " + std::to_string(byKind[k]);
    }
    // Values within the tolerance are not part of byKind, so they get an entry of their own, and
    // only if a tolerance was set.
    if (tolerance) s += ", other within the tolerance " + std::to_string(withinTolerance);
    return s;
}

// Prints the outcome shares as nested groups, each "masked" line including the ones above it,
// followed by the real changes and their kinds.
void printOutcomes(std::FILE* out, const CampaignOptions& o, const CampaignTotals& t) {
    // Without any injected fault all runs would count as masked and look like a perfect result, so
    // no shares are printed at all.
    if (t.nothingInjected()) {
        std::fprintf(out, "  outcome            not tested: no fault was injected in any run (the scenario "
                          "never has in7 = 1 with in8 > 0)\n");
        return;
    }
    const std::uint64_t n = t.runs;
    const auto& by = t.runsByOutcome;
    // Running sums: with 60 masked runs, 5 with zero signs only, 10 within the tolerance and 25
    // changed, the lines read 60, 65 and 75 of 100, and the real changes are the remaining 25.
    const std::uint64_t masked = by[static_cast<std::size_t>(RunOutcome::masked)];
    const std::uint64_t zeroSign = masked + by[static_cast<std::size_t>(RunOutcome::zeroSign)];
    const std::uint64_t tolerated = zeroSign + by[static_cast<std::size_t>(RunOutcome::withinTolerance)];
    std::fprintf(out, "  outcome            runs against the golden run, share and 95 %% confidence "
                      "interval (Clopper-Pearson):\n");
    shareLine(out, "masked to the bit", masked, n);
    shareLine(out, "masked except zero signs", zeroSign, n);
    if (o.tolerance) {
        shareLine(out, "masked within the tolerance", tolerated, n);
    }
    shareLine(out, "real change", n - tolerated, n);
    // The kinds overlap: a run with both a pi-flip and a sign-flip counts in both lines, so these
    // lines can add up to more than the real changes.
    shareLine(out, "  with a pi-flip", t.runsWithKind[static_cast<std::size_t>(DiffKind::piFlip)], n);
    shareLine(out, "  with a sign-flip", t.runsWithKind[static_cast<std::size_t>(DiffKind::signFlip)], n);
    // With a tolerance set, the "other" kind holds only values beyond it, and the label says so.
    shareLine(out, o.tolerance ? "  with other beyond tolerance" : "  with another value",
              t.runsWithKind[static_cast<std::size_t>(DiffKind::other)], n);
    if (o.tolerance) {
        std::fprintf(out, "                       tolerance: |faulty - golden| <= %s + %s * |golden|\n",
                     formatDouble(o.tolerance->absolute).c_str(),
                     formatDouble(o.tolerance->relative).c_str());
    }
}

}  // namespace

// Prints the whole summary from the finished totals; nothing is run or computed again here except
// shares and averages. The caller picks the stream, since standard output may already carry the
// report.
void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          const std::vector<CampaignExample>& examples, double seconds,
                          const std::string& speedUp) {
    std::fprintf(out, "vesperlanthorn campaign: %s of %s (%s each), seed %llu, %s, %.2f s\n",
                 counted(o.runs, "run").c_str(), what.c_str(), counted(steps, "step").c_str(),
                 static_cast<ull>(o.seed), counted(jobs, "worker").c_str(), seconds);
    // fputs adds no line end, so the text has to bring its own; an empty one leaves no trace.
    std::fputs(speedUp.c_str(), out);
    if (o.faultsPerStep) {
        std::fprintf(out, "  faults             %u per step in every step (--faults)\n", *o.faultsPerStep);
    } else {
        std::fprintf(out, "  faults             as the scenario's in7/in8 ask\n");
    }
    // The four categories are numbered from 1 in the order of the labels. The average guards
    // against zero runs on its own.
    std::fprintf(out, "  faults injected    %llu, %.1f per run (input %llu, output %llu, state %llu, parameter %llu)\n",
                 static_cast<ull>(t.faults.total()),
                 o.runs == 0 ? 0.0 : static_cast<double>(t.faults.total()) / static_cast<double>(o.runs),
                 static_cast<ull>(t.faults.category(1)), static_cast<ull>(t.faults.category(2)),
                 static_cast<ull>(t.faults.category(3)), static_cast<ull>(t.faults.category(4)));
    // The count is summed over the runs: a script whose 2 writes happen in each of 256 runs shows
    // 512.
    if (o.faultScript) {
        std::fprintf(out, "  fault script       %s in all runs together, from %s\n",
                     counted(t.scriptWrites, "write").c_str(), o.faultScript->c_str());
    }
    printOutcomes(out, o, t);
    // Nine output values per step and run: 5 steps and 256 runs give 11,520. This is the whole
    // against which the differing values are set.
    const std::uint64_t values = 9 * steps * o.runs;
    std::fprintf(out, "  differing outputs  %llu of %llu output values (%s %%)",
                 static_cast<ull>(t.differingOutputs), static_cast<ull>(values),
                 percentText(percent(t.differingOutputs, values), PercentDigits{false, 4}).c_str());
    // Continues the line begun above, whose line end comes only with the next print; the first run
    // and step mean something only if a run differed.
    if (t.runsWithDifference > 0) {
        std::fprintf(out, ": %s; first in run %llu at step %lld",
                     kindCounts(t.valuesByKind, t.valuesWithinTolerance, o.tolerance.has_value()).c_str(),
                     static_cast<ull>(t.firstRun), static_cast<long long>(t.firstStep));
    }
    std::fprintf(out, "\n  NaN outputs        %llu\n", static_cast<ull>(t.nanOutputs));
    std::fprintf(out, "  latent corruption at the end (copy 1 differs, copies 2 and 3 agree):\n");
    std::fprintf(out, "    %-22s %10s %8s  %s\n", "store", "elements", "runs", "largest |copy 1 - copy 2|");
    // The fifth store gets its label here instead of from storeName; the other four use their
    // usual names.
    for (std::size_t s = 0; s < 5; ++s) {
        const std::string name = s == 4 ? "SignalStore (shared)"
                                        : std::string(storeName(static_cast<StoreId>(s)));
        std::fprintf(out, "    %-22s %10llu %8llu  %s\n", name.c_str(),
                     static_cast<ull>(t.latentElements[s]), static_cast<ull>(t.latentRuns[s]),
                     formatDouble(t.latentLargest[s]).c_str());
    }
    // Examples exist only if --examples was given, so reading o.examples inside this branch is
    // valid.
    if (!examples.empty()) {
        std::fprintf(out, "  reproducers        %s in %s (outcome, seed):\n",
                     counted(examples.size(), "run").c_str(), o.examples->c_str());
        const std::string program = commandForShell();
        // Each line is a command that can be pasted into a shell, which is why the program and
        // both paths are quoted for it.
        for (const CampaignExample& e : examples) {
            std::fprintf(out, "    run %llu (%s, seed %u): %s run %s --fault-script %s --twin\n",
                         static_cast<ull>(e.run), std::string(outcomeName(e.result.outcome())).c_str(),
                         e.result.seed, program.c_str(), shellQuoted(e.scenarioPath).c_str(),
                         shellQuoted(e.faultsPath).c_str());
        }
    } else if (o.examples) {
        // A directory was given but no run was chosen; conductCampaign then skips writing, so it
        // has not been created for this campaign.
        std::fprintf(out, "  reproducers        none: no run differs from the golden run\n");
    } else if (t.runsWithDifference > 0) {
        std::fprintf(out, "  reproducers        --examples DIR writes them for the first differing runs\n");
    }
    // "-" stands for standard output, where there is no file to point to.
    if (o.output && *o.output != "-") {
        std::fprintf(out, "  per-run report     %s\n", o.output->c_str());
    }
}

// Repeats on standard error that the campaign tested nothing, so the message is seen even if the
// summary is redirected to a file.
void warnIfNothingInjected(std::FILE* out, const CampaignTotals& t) {
    if (!t.nothingInjected()) return;
    // The summary may still sit in the stream's buffer while standard error is written at once;
    // flushing first keeps the warning after it.
    std::fflush(out);
    std::fprintf(stderr,
                 "vesperlanthorn: warning: campaign: no fault was injected in any run, so "
                 "nothing was tested (the scenario never has in7 = 1 with in8 > 0; use "
                 "--faults K or a scenario that enables faults)\n");
}

}  // namespace vesperlanthorn::studies

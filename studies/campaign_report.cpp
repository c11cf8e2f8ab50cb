// The campaign report: one CSV row per run, and the totals of the summary.
#include <algorithm>
#include <cmath>
#include <string>


#include "faults/sites.h"
#include "core/elements.h"
#include "formats/csv.h"
#include "formats/number_format.h"
#include "studies/campaign.h"

namespace vesperlanthorn::studies {

using formats::FieldWriter;
using simulation::DiffKind;
using simulation::diffKindColumn;
using simulation::diffKindCount;
using simulation::outputName;
using simulation::outputValueCount;

// Column names in exactly the order in which campaignReportRow adds its values. The loops over
// stores, fault sites and kinds appear in both functions, so a column added or moved in one must
// be added or moved in the other.
std::string campaignReportHeader() {
    std::string h =
        "run,seed,steps,faults,faults_input,faults_output,faults_state,faults_parameter,"
        "script_writes,differing_outputs,first_differing_step,nan_outputs";
    for (std::size_t s = 0; s < storeCount; ++s) {
        h += ",latent_" + std::string(storeKey(static_cast<StoreId>(s)));
    }
    for (std::size_t s = 0; s < storeCount; ++s) {
        h += ",latent_max_diff_" + std::string(storeKey(static_cast<StoreId>(s)));
    }
    for (const FaultSite& site : faultSites()) {
        h += ",faults_" + std::string(faultCategoryName(site.category)) + "_site" +
             std::to_string(site.site);
    }
    for (std::size_t k = 0; k < diffKindCount; ++k) {
        h += ",differing_" + diffKindColumn(static_cast<DiffKind>(k));
    }
    h += ",differing_within_tolerance,outputs,outcome";
    return h;
}

// One value per header column, in the header's order; an absent value still takes its field, or
// the columns after it would shift.
std::string campaignReportRow(const RunResult& r) {
    FieldWriter row;
    row.add(r.run);
    row.add(std::uint64_t{r.seed});
    row.add(r.steps);
    row.add(r.faults.total());
    // Categories are numbered from 1, hence the inclusive upper bound.
    for (int c = 1; c <= faultCategoryCount; ++c) row.add(r.faults.category(c));
    row.add(r.scriptWrites);
    row.add(r.differingOutputs);
    // A negative step means that no output differed. The field is left empty, so it cannot be
    // mistaken for step 0.
    if (r.firstDifferingStep >= 0) {
        row.add(r.firstDifferingStep);
    } else {
        row.add(std::string_view());
    }
    row.add(r.nanOutputs);
    for (std::uint32_t count : r.latent.count) row.add(count);
    for (double d : r.latent.largestDifference) row.add(d);
    for (const FaultSite& site : faultSites()) {
        // Category and site count from 1, the array from 0: category 2, site 1 is bySite[1][0].
        row.add(r.faults.bySite[site.category - 1u][site.site - 1u]);
    }
    for (std::uint64_t k : r.byKind) row.add(k);
    row.add(r.withinTolerance);
    std::string outputs;
    // Bit k of the mask stands for output k. A mask of 5 has bits 0 and 2 set and gives two names
    // joined by "|", which keeps them in one CSV field.
    for (int k = 0; k < outputValueCount; ++k) {
        if (((r.difference.outputs >> k) & 1u) == 0) continue;
        if (!outputs.empty()) outputs.push_back('|');
        outputs += outputName(k);
    }
    row.add(outputs);
    row.add(outcomeName(r.outcome()));
    return row.take();
}

// Adds one run to the sums. Runs must arrive in run order, because the first differing run seen
// here is kept as firstRun.
void CampaignTotals::add(const RunResult& r) {
    ++runs;
    faults.add(r.faults);
    ++runsByOutcome[static_cast<std::size_t>(r.outcome())];
    for (std::size_t k = 0; k < diffKindCount; ++k) {
        // Counts runs and values separately: a run with three values of a kind adds 1 to the runs
        // and 3 to the values.
        runsWithKind[k] += r.byKind[k] > 0 ? 1 : 0;
        valuesByKind[k] += r.byKind[k];
    }
    valuesWithinTolerance += r.withinTolerance;
    runsWithinTolerance += r.withinTolerance > 0 ? 1 : 0;
    if (r.differingOutputs > 0) {
        // Tested before the counter goes up, so only the first differing run sets these two.
        if (runsWithDifference == 0) {
            firstRun = r.run;
            firstStep = r.firstDifferingStep;
        }
        ++runsWithDifference;
    }
    differingOutputs += r.differingOutputs;
    nanOutputs += r.nanOutputs;
    scriptWrites += r.scriptWrites;
    for (std::size_t s = 0; s < 5; ++s) {
        latentElements[s] += r.latent.count[s];
        latentRuns[s] += r.latent.count[s] > 0 ? 1 : 0;
        const double d = r.latent.largestDifference[s];
        // A NaN replaces any number and then stays: 0.5, NaN, 2.0 ends as NaN. A plain maximum
        // would lose it, since comparisons with NaN are false.
        if (!std::isnan(latentLargest[s]) && (std::isnan(d) || d > latentLargest[s])) {
            latentLargest[s] = d;
        }
    }
}

// Takes the runs in run order and keeps those that show something new, plus the earliest others as
// filler for runs().
void ExampleChoice::consider(const RunResult& r) {
    const RunOutcome outcome = r.outcome();
    if (outcome == RunOutcome::masked) return;
    // One of each: zero signs only, within the tolerance, then each real kind.
    std::array<bool, 5> shows{outcome == RunOutcome::zeroSign,
                              outcome == RunOutcome::withinTolerance,
                              r.byKind[static_cast<std::size_t>(DiffKind::piFlip)] > 0,
                              r.byKind[static_cast<std::size_t>(DiffKind::signFlip)] > 0,
                              r.byKind[static_cast<std::size_t>(DiffKind::other)] > 0};
    bool first = false;
    // Goes through all the slots without stopping, so a run with both a pi-flip and a sign-flip
    // marks both as seen and is stored once.
    for (std::size_t c = 0; c < shows.size(); ++c) {
        if (shows[c] && !seen_[c]) {
            seen_[c] = true;
            first = true;
        }
    }
    if (first) {
        firstOfEach_.push_back(r);
    } else if (earliest_.size() < limit_) {
        earliest_.push_back(r);
    }
}

// Fills up the first-of-each runs with the earliest others until the limit is reached. The two
// lists interleave, so the result is sorted back into run order.
std::vector<RunResult> ExampleChoice::runs() const {
    std::vector<RunResult> chosen = firstOfEach_;
    for (const RunResult& r : earliest_) {
        if (chosen.size() >= limit_) break;
        chosen.push_back(r);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const RunResult& a, const RunResult& b) { return a.run < b.run; });
    return chosen;
}

}  // namespace vesperlanthorn::studies

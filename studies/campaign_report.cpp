// The campaign report: one CSV row per run, and the totals of the summary.
#include <cmath>
#include <string>

#include "faults/sites.h"
#include "core/elements.h"
#include "harness/number_format.h"
#include "studies/campaign.h"

namespace vesperlanthorn::tool {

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
    return h;
}

std::string campaignReportRow(const RunResult& r) {
    std::string row;
    // Appends one field; the first one goes without a separator.
    auto field = [&row](const std::string& text) {
        if (!row.empty()) row.push_back(',');
        row.append(text);
    };
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    field(n(r.run));
    field(n(r.seed));
    field(n(r.steps));
    field(n(r.faults.total()));
    for (int c = 1; c <= faultCategoryCount; ++c) field(n(r.faults.category(c)));
    field(n(r.scriptWrites));
    field(n(r.differingOutputs));
    field(r.firstDifferingStep >= 0 ? std::to_string(r.firstDifferingStep) : std::string());
    field(n(r.nanOutputs));
    for (std::uint32_t count : r.latent.count) field(n(count));
    for (double d : r.latent.largestDifference) field(formatDouble(d));
    for (const FaultSite& site : faultSites()) {
        field(n(r.faults.bySite[site.category - 1u][site.site - 1u]));
    }
    return row;
}

void CampaignTotals::add(const RunResult& r) {
    faults.add(r.faults);
    if (r.differingOutputs > 0) {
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
        if (!std::isnan(latentLargest[s]) && (std::isnan(d) || d > latentLargest[s])) {
            latentLargest[s] = d;
        }
    }
}

}  // namespace vesperlanthorn::tool

// `vesperlanthorn campaign`: many runs of one scenario with faults, each
// compared with the fault-free golden run, spread over worker processes.
#pragma once

#include <cstdio>
#include <string>

#include "studies/campaign.h"

namespace vesperlanthorn::tool {

void campaignCommand(const CampaignOptions& options);

// The summary (campaign_summary.cpp).
void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          double seconds);

}  // namespace vesperlanthorn::tool

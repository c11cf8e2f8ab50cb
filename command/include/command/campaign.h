// `vesperlanthorn campaign`: many runs of one scenario with faults, each
// compared with the fault-free golden run, spread over worker processes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "studies/campaign.h"

namespace vesperlanthorn::tool {

void campaignCommand(const CampaignOptions& options);

// The most reproducers --examples writes.
inline constexpr std::size_t campaignExampleLimit = 10;

// The summary (campaign_summary.cpp).
void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          const std::vector<CampaignExample>& examples, double seconds);

}  // namespace vesperlanthorn::tool

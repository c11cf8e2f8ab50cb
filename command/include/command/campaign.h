// `vesperlanthorn campaign`: many runs of one scenario with faults, each
// compared with the fault-free golden run, spread over worker processes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "studies/part.h"
#include "studies/campaign.h"

namespace vesperlanthorn::tool {

// With a shard request, only the shard's runs, into a part.
void campaignCommand(const CampaignOptions& options, const ShardRequest* shard = nullptr);
// The options of `campaign ARGS`; with --shard, also the request.
CampaignOptions parseCampaignOptions(const std::vector<std::string>& args,
                                     std::optional<ShardRequest>* request);

// The most reproducers --examples writes.
inline constexpr std::size_t campaignExampleLimit = 10;

// The summary (campaign_summary.cpp); `speedUp` is the workers' line
// (workerSpeedUp), empty where none was measured.
void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          const std::vector<CampaignExample>& examples, double seconds,
                          const std::string& speedUp);
// The warning, on standard error after `out` is flushed, when no run had a fault.
void warnIfNothingInjected(std::FILE* out, const CampaignTotals& t);

}  // namespace vesperlanthorn::tool

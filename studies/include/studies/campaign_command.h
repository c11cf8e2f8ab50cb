// `vesperlanthorn campaign`: many runs of one scenario with faults, each
// compared with the fault-free twin, spread over worker processes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "formats/arguments.h"
#include "studies/part.h"
#include "studies/campaign.h"
#include "studies/summaries.h"

namespace vesperlanthorn::studies {

// With a shard request, only the shard's runs, into a part.
void campaignCommand(const CampaignOptions& options, const ShardRequest* shard = nullptr);
// The options of `campaign ARGS`; with --shard, also the request.
CampaignOptions parseCampaignOptions(const std::vector<std::string>& args,
                                     std::optional<ShardRequest>* request);



// The options as declared (their targets unused), for the usage line and
// the help.
std::vector<formats::Option> declaredCampaignOptions();

}  // namespace vesperlanthorn::studies

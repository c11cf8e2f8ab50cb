// Each study run as its options ask, once the front end has parsed them and
// read its inputs: whole, with its report, reproducers and summary; one
// shard into a part (the request's shard); or the whole study in slices kept
// in a directory (the request's checkpoint), merged through `studies`.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "studies/campaign.h"
#include "studies/census.h"
#include "studies/part.h"
#include "studies/study.h"
#include "studies/sweep.h"
#include "studies/sweep_cases.h"
#include "studies/upset.h"
#include "studies/upset_options.h"

namespace vesperlanthorn::studies {

// The most reproducers a campaign's --examples writes.
inline constexpr std::size_t campaignExampleLimit = 10;

// `what` names the scenario in the part and the summary; `start` is when the
// study began, for its time.
void conductCampaign(const StudyRegistry& studies, const CampaignOptions& options, const CampaignPlan& plan,
                     const std::string& what, const ShardRequest* shard,
                     std::chrono::steady_clock::time_point start);
void conductSweep(const StudyRegistry& studies, const SweepOptions& options, const std::vector<SweepCase>& cases,
                  const ShardRequest* shard, std::chrono::steady_clock::time_point start);
// `options` with its rates settled for the plan's control period.
void conductUpsetStudy(const StudyRegistry& studies, const UpsetOptions& options, UpsetPlan& plan,
                       const std::string& what, const ShardRequest* shard,
                       std::chrono::steady_clock::time_point start);
// `options` with --census: the items of `runner` (census_study.cpp).
void conductCensus(const StudyRegistry& studies, const UpsetOptions& options, CensusRunner& runner,
                   const std::string& what, const ShardRequest* shard, std::chrono::steady_clock::time_point start);
// The census in this process (the Python module's): its report as -o
// writes it and what the extrapolation stands on, per implementation.
CensusStudy censusInProcess(const UpsetOptions& options, CensusRunner& runner);

}  // namespace vesperlanthorn::studies

// The parts of a sharded (or checkpointed) study joined into the report and
// the summary of the unsharded run.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studies/campaign.h"
#include "studies/part.h"
#include "studies/study.h"
#include "studies/sweep.h"
#include "studies/upset_options.h"

namespace vesperlanthorn::studies {

// Checks that the parts fit together, finds their study in `studies`, writes the report through `report`
// (none: no report) and the summary to `summary`. The summary names
// `reportName` as the report's file, as the command names its -o. Nothing
// goes to `report` when the parts do not fit. The summary's time is the
// parts' added up, or `wallSeconds` when given (the study's wall time, where
// one caller ran every part: Dask).
void mergeParts(const StudyRegistry& studies, std::vector<std::unique_ptr<PartReader>> parts, const LineSink* report,
                const std::optional<std::string>& reportName, std::FILE* summary,
                std::optional<double> wallSeconds = std::nullopt, const StudyRun* run = nullptr);

// What `merge` does with its parts: the report into `output` (none: no
// report), put in place before the summary is printed (to standard output,
// or to standard error when the report takes standard output).
void mergeIntoReport(const StudyRegistry& studies, std::vector<std::unique_ptr<PartReader>> parts,
                     const std::optional<std::string>& output, const StudyRun* run = nullptr);

// Parts as text (the Python module's) merged into the report's text, the
// summary going to `summary`.
std::string mergePartTexts(const StudyRegistry& studies, const std::vector<std::string>& parts, std::FILE* summary,
                           std::optional<double> wallSeconds = std::nullopt);

// Each study's merge, its options parsed from the first part's arguments as
// its subcommand parses them (the upset study's rates settled): every part's
// rows checked against its header and those options, nothing sized by a count
// a part states, then the report through `target.report` and the summary.
void mergeCampaignParts(std::vector<std::unique_ptr<PartReader>>& parts, CampaignOptions options,
                        const MergeTarget& target);
void mergeSweepParts(std::vector<std::unique_ptr<PartReader>>& parts, SweepOptions options,
                     const MergeTarget& target);
void mergeUpsetParts(std::vector<std::unique_ptr<PartReader>>& parts, UpsetOptions options,
                     const MergeTarget& target);
// With --census: each part's rows those its slice makes, in order.
void mergeCensusParts(std::vector<std::unique_ptr<PartReader>>& parts, UpsetOptions options,
                      const MergeTarget& target);

}  // namespace vesperlanthorn::studies

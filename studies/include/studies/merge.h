// `vesperlanthorn merge`: the parts of a sharded campaign, sweep or upset
// study joined into the report and the summary of the unsharded run.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "studies/part.h"
#include "studies/study.h"

namespace vesperlanthorn::tool {

// Checks that the parts fit together, writes the report through `report`
// (none: no report) and the summary to `summary`. The summary names
// `reportName` as the report's file, as the command names its -o. Nothing
// goes to `report` when the parts do not fit. The summary's time is the
// parts' added up, or `wallSeconds` when given (the study's wall time, where
// one caller ran every part: Dask).
void mergeParts(std::vector<std::unique_ptr<PartReader>> parts, const LineSink* report,
                const std::optional<std::string>& reportName, std::FILE* summary,
                std::optional<double> wallSeconds = std::nullopt, const StudyRun* run = nullptr);

// What `merge` does with its parts: the report into `output` (none: no
// report), put in place before the summary is printed (to standard output,
// or to standard error when the report takes standard output).
void mergeIntoReport(std::vector<std::unique_ptr<PartReader>> parts,
                     const std::optional<std::string>& output, const StudyRun* run = nullptr);

// For the Python module: a shard of `command ARGS` (campaign, sweep or
// upset) run in this process, its part as text; and parts (as text) merged
// into the report's text, the summary going to `summary`.
std::string shardPartText(const std::string& command, const std::vector<std::string>& args,
                          Shard shard);
// The arguments parsed and the input files read, as a shard would, without
// running anything.
void checkStudyArguments(const std::string& command, const std::vector<std::string>& args);
std::string mergePartTexts(const std::vector<std::string>& parts, std::FILE* summary,
                           std::optional<double> wallSeconds = std::nullopt);

}  // namespace vesperlanthorn::tool

// One study behind one interface: what the command and the Python module
// need of campaign, sweep and upset (and of the studies that come next) to
// run a shard of it, check its arguments and merge its parts.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "studies/part.h"
#include "studies/shard.h"

namespace vesperlanthorn::studies {

// How a study ran where this process ran all of it (--checkpoint): its
// workers, wall time and speed-up line (workerSpeedUp) for the summary,
// instead of the parts'.
struct StudyRun {
    unsigned jobs = 1;
    double seconds = 0.0;
    std::string speedUp;
};

// Where a merge puts what it makes of the parts.
struct MergeTarget {
    const LineSink* report = nullptr;       // none: no report
    std::optional<std::string> reportName;  // the report's file, as the summary names it
    std::FILE* summary = stdout;
    // The summary's time: the parts' added up, or the study's wall time where
    // one caller ran every part (Dask).
    std::optional<double> wallSeconds;
    const StudyRun* run = nullptr;          // set: this process ran it all
};

struct Study {
    std::string_view name;  // the subcommand, and a part's "# command"
    // The arguments (without --shard) read and the input files checked, as a
    // shard does, without running anything.
    void (*checkArguments)(const std::vector<std::string>& args);
    // One shard of the study run in this process: its part as text.
    std::string (*shardText)(const std::vector<std::string>& args, Shard shard);
    // Parts that fit together, all of this study, joined into the report
    // and the summary of the unsharded run.
    void (*merge)(std::vector<std::unique_ptr<PartReader>>& parts, const MergeTarget& target);
};

// The studies by name.
class StudyRegistry {
public:
    StudyRegistry(std::initializer_list<const Study*> studies) : studies_(studies) {}
    // None for a name that is no study.
    const Study* find(std::string_view name) const;
    // "campaign, sweep or upset", for messages.
    std::string names() const;

private:
    std::vector<const Study*> studies_;
};

}  // namespace vesperlanthorn::studies

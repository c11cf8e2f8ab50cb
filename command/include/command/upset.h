// `vesperlanthorn upset`: the TMR block against the single-copy twin under
// bit-flip upsets at a list of rates, each run against its fault-free run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "studies/upset.h"

namespace vesperlanthorn::tool {

struct UpsetOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario or mission
    bool fly = false;                     // closed loop: `scenario` names a mission file
    UpsetSettings settings;
    unsigned jobs = 1;
    std::optional<std::string> output;    // the report; "-": standard output
    std::optional<std::string> examples;  // directory for reproducers
};

void upsetCommand(const UpsetOptions& options);

// What the reproducers came to, for the summary.
struct WrittenExample {
    std::size_t rate;
    Implementation implementation;
    std::uint64_t run;
    UpsetExample files;
};

// The summary (upset_summary.cpp).
void printUpsetSummary(std::FILE* out, const UpsetOptions& o, const std::string& what,
                       const UpsetPlan& plan, const UpsetResult& result,
                       const std::vector<WrittenExample>& examples, unsigned jobs,
                       double seconds);

}  // namespace vesperlanthorn::tool

// `vesperlanthorn upset`: the TMR block against the single-copy twin under
// bit-flip upsets at a list of rates, each run against its fault-free run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "studies/part.h"
#include "studies/upset.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::tool {

struct UpsetOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario or mission
    bool fly = false;                     // closed loop: `scenario` names a mission file
    // The rates as given; settings.rates holds them per bit per step once
    // the control period is known (settleUpsetRates).
    std::vector<upsets::GivenRate> givenRates;
    std::optional<upsets::GivenRate> operatingRate;
    std::optional<double> controlPeriod;  // --control-period (open loop)
    std::optional<double> scrubSeconds;   // --scrub-every Ns
    bool unitlessRate = false;            // a rate given without a unit: per bit per step
    UpsetSettings settings;
    unsigned jobs = 1;
    std::optional<std::string> output;    // the report; "-": standard output
    std::optional<std::string> examples;  // directory for reproducers
};

// With a shard request, only the shard's items, into a part.
void upsetCommand(const UpsetOptions& options, const ShardRequest* shard = nullptr);
// The options of `upset ARGS`; with --shard, also the request.
UpsetOptions parseUpsetOptions(const std::vector<std::string>& args,
                               std::optional<ShardRequest>* request);

// The rates, the operating rate and a scrub interval in seconds as the
// study takes them, per control step of `period` seconds (none: open loop
// without --control-period); a usage error (exit status 2) for a unit that
// needs a period without one, a rate above 1 per bit per step, or a scrub
// interval that is no whole number of periods.
void settleUpsetRates(UpsetOptions& options, std::optional<double> period);

// What the study cannot see at its rates, one line each: expected upsets per
// run below one, implementations without any failing run. For the summary
// and standard error.
std::vector<std::string> upsetWarnings(const UpsetFacts& facts, const UpsetResult& result);

// The report: its header and one row per rate and implementation.
void writeUpsetReport(const LineSink& put, const UpsetFacts& facts, const UpsetResult& result);
// The "a,b,c,d,e" of a part's fact of doubles per store.
std::string spaceFact(const upsets::UpsetSpace& space);

// What the reproducers came to, for the summary.
struct WrittenExample {
    std::size_t rate;
    Implementation implementation;
    std::uint64_t run;
    UpsetExample files;
};

// The summary (upset_summary.cpp); `speedUp` is the workers' line
// (workerSpeedUp), empty where none was measured.
void printUpsetSummary(std::FILE* out, const UpsetOptions& o, const std::string& what,
                       const UpsetFacts& plan, const UpsetResult& result,
                       const std::vector<WrittenExample>& examples, unsigned jobs,
                       double seconds, const std::string& speedUp);

}  // namespace vesperlanthorn::tool

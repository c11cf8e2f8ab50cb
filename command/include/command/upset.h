// `vesperlanthorn upset`: the TMR block against the single-copy twin under
// bit-flip upsets at a list of rates, each run against its fault-free run.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command/part.h"
#include "studies/upset.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::tool {

struct UpsetOptions {
    std::optional<std::string> scenario;  // none: the built-in scenario or mission
    bool fly = false;                     // closed loop: `scenario` names a mission file
    // Closed loop: the law instead of the mission's [controller] law, and
    // its parameters instead of the table's.
    std::optional<std::string> law;
    std::optional<std::vector<flight::ControllerParameter>> lawParameters;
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
    Provenance provenance;                // the report's first lines
    // --census: every single flip, then runs with exactly k upsets for each
    // of censusKs, censusRuns of them per k and implementation.
    bool census = false;
    std::vector<std::uint32_t> censusKs{2, 3};
    std::uint64_t censusRuns = 1000;
    std::optional<double> censusTarget;  // a failure probability per run
    // The mission's length in days: the scenario is one pass of it.
    std::optional<double> censusMissionDays;
};

// With a shard request, only the shard's items, into a part.
void upsetCommand(const UpsetOptions& options, const ShardRequest* shard = nullptr);
// `upset --census` (census.cpp): the census report and the extrapolation.
void censusCommand(const UpsetOptions& options);
// The census for the module: its report (as -o writes it) and, per
// implementation in report order, what the extrapolation stands on.
struct CensusCoefficients {
    std::string implementation;
    std::uint64_t bits = 0;
    std::uint64_t steps = 0;
    std::uint64_t c1 = 0;
    std::uint64_t zeroSignOnly = 0;
    std::uint64_t latent = 0;
    std::uint32_t scrubEvery = 0;
    std::vector<std::uint32_t> ks;
    std::vector<std::uint64_t> failed;  // per k
    std::uint64_t runs = 0;
    std::uint64_t seed = 0;
};
struct CensusStudy {
    std::string report;
    std::vector<CensusCoefficients> implementations;
};
CensusStudy censusStudy(const UpsetOptions& options);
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

// The law a study flies as its report states it (none for the block).
std::optional<LawProvenance> lawProvenance(const flight::Controller& law);
// The part's facts of a law ("law", "law_plugin", "law_parameter_NNNN") and back.
void addLawFacts(std::map<std::string, std::string>& facts, const LawProvenance& law);
std::optional<LawProvenance> lawFromFacts(const PartReader& part);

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

// The summaries of the studies, on standard output or standard error, for
// a run in one process and for a merge alike; and the reports that go with
// them.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flight/controller.h"
#include "studies/campaign.h"
#include "studies/census.h"
#include "studies/part.h"
#include "studies/sweep.h"
#include "studies/upset.h"
#include "studies/upset_options.h"

namespace vesperlanthorn::studies {

// The summary (campaign_summary.cpp); `speedUp` is the workers' line
// (workerSpeedUp), empty where none was measured.
void printCampaignSummary(std::FILE* out, const CampaignOptions& o, const std::string& what,
                          std::uint64_t steps, unsigned jobs, const CampaignTotals& t,
                          const std::vector<CampaignExample>& examples, double seconds,
                          const std::string& speedUp);
// The warning, on standard error after `out` is flushed, when no run had a fault.
void warnIfNothingInjected(std::FILE* out, const CampaignTotals& t);

// The report: its header and one row per (mode, write).
void writeSweepReport(const LineSink& put, const SweepOptions& options, const SweepResult& result,
                      const std::vector<SweepCase>& cases);
// The cases of the random family.
std::size_t randomCases(const std::vector<SweepCase>& cases);

// The summary (sweep_summary.cpp) of a sweep of `caseCount` cases. Only the
// first leaking cases are read of `cases` (a merge holds those alone);
// `random` counts the cases of the random family; `speedUp` is the workers'
// line (workerSpeedUp), empty where none was measured.
void printSweepSummary(std::FILE* out, const SweepOptions& o, std::uint64_t caseCount,
                       const std::vector<SweepCase>& cases, std::uint64_t random,
                       const SweepResult& result, unsigned jobs, double seconds,
                       const std::string& speedUp);

// What the study cannot see at its rates, one line each: expected upsets per
// run below one, implementations without any failing run. For the summary
// and standard error.
// With a kit law's name, its forms are named in place of the block's.
std::vector<std::string> upsetWarnings(const UpsetFacts& facts, const UpsetResult& result,
                                       std::string_view law = {});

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

// The census's summary (census_summary.cpp), the same for a run and a
// merge: the census, the k-upset runs, the extrapolation to the options'
// rates, the mission and, with a target, the scrub interval for it (each
// interval tried from its own segment); `speedUp` is the workers' line
// (workerSpeedUp), empty where none was measured. The mission's model
// (--mission-days, whole runs only) runs censuses of its own from `runner`'s
// plans over `jobs` workers; a merge has none.
void printCensusSummary(std::FILE* out, const UpsetOptions& options, const std::string& what,
                        const std::vector<CensusSegment>& segments, const CensusOutcome& outcome, unsigned jobs,
                        double seconds, const std::string& speedUp, CensusRunner* runner = nullptr);

}  // namespace vesperlanthorn::studies

// The rows of a shard's partial results, exact in text: what a merge needs
// to add shards up with the engines' own add and merge, and then to write
// the report and the summary with the same code as an unsharded run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"
#include "studies/campaign.h"
#include "studies/census.h"
#include "studies/sweep.h"
#include "studies/upset.h"

namespace vesperlanthorn::studies {

// A campaign report row read back into the run's result (the inverse of
// campaignReportRow, checked: the counts must add up and the outcome fit).
RunResult parseCampaignRow(std::string_view row, const std::string& where);

// A sweep shard's totals of one (mode, write), with its first leaking case
// (if any) spelled out, since the merge has no case list.
std::string sweepPartHeader();
std::string sweepPartRow(std::size_t mode, std::size_t write, const SiteTotals& t,
                         const std::vector<SweepCase>& cases);
struct SweepPartRow {
    std::size_t mode = 0;
    std::size_t write = 0;
    SiteTotals totals;
    SweepCase firstCase{};  // when totals.firstCase >= 0
};
SweepPartRow parseSweepPartRow(std::string_view row, const std::string& where);

// An upset shard's totals of one (rate, implementation).
std::string upsetPartHeader();
std::string upsetPartRow(std::size_t rate, std::size_t implementation, const UpsetTotals& t);
struct UpsetPartRow {
    std::size_t rate = 0;
    std::size_t implementation = 0;
    UpsetTotals totals;
};
UpsetPartRow parseUpsetPartRow(std::string_view row, const std::string& where);

// A census shard's rows (census_study.cpp writes them in item order): one
// per double of its slice, with every bit's counts ("d"), and one per
// (implementation, k) of a segment's k-upset runs that its slice reaches,
// with the runs it holds and the failing among them ("k").
std::string censusPartHeader();
std::string censusDoubleRow(std::size_t segment, std::uint64_t item, const CensusDouble& d);
std::string censusRunsRow(std::size_t segment, std::uint64_t cell, std::uint64_t runs, std::uint64_t failed);
struct CensusPartRow {
    bool isDouble = false;
    std::size_t segment = 0;
    std::uint64_t item = 0;  // the double, or the cell (implementation x ks + k)
    CensusDouble counts;     // a double's
    std::uint64_t runs = 0;  // a cell's
    std::uint64_t failed = 0;
};
// Checked: no bit fails or stays latent at more than `steps` steps, nor
// fails by zero signs more often than at all; no cell fails more runs than
// it holds.
CensusPartRow parseCensusPartRow(std::string_view row, const std::string& where, std::uint64_t steps);

}  // namespace vesperlanthorn::studies

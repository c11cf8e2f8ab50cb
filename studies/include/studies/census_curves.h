// `upset --census --curves FILE`: the census's answer as curves for a page
// to draw, each point from the census's own extrapolation, target search
// and mission model: the failure probability per run against the rate per
// implementation, at the operating rate (and over the mission), the rate
// for a target, and the scrubbed block's failure probability against its
// scrub interval.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "simulation/ports.h"
#include "studies/census.h"
#include "studies/mission_duration.h"
#include "studies/upset_options.h"

namespace vesperlanthorn::studies {

std::string censusCurvesHeader();

// The rates of the rate curve: ten a decade (1, 1.25, 1.6, 2, 2.5, 3.15, 4,
// 5, 6.3, 8 times a power of ten), from the decade below the lowest of
// `given` to the decade above the highest (at most 1), with the given rates
// themselves; ascending, each once.
std::vector<double> curveRates(const std::vector<double>& given);

// The scrubbed block at every scrub interval the runner's scrub search
// tried (its own census and k-upset runs), and its failure probability
// per run at `rate`, and over the mission of `days` with a control period
// of `period` seconds when given (the mission's duration model, with the
// bits `read` that the full census's mission found read).
struct ScrubPoint {
    std::uint32_t every = 0;
    std::uint64_t c1 = 0;
    KSampling sampled;
    Extrapolation pass;
    std::optional<DurationFailure> mission;
};
std::vector<ScrubPoint> scrubCurve(CensusRunner& runner, const CensusOutcome& outcome, unsigned jobs, double rate,
                                   std::optional<double> days, std::optional<double> period, ReadBits* read);

// Writes the curves (provenance, header, rows) of the census of `scenario`
// to `file` and commits it; the scrub curve with an operating rate.
void writeCensusCurves(formats::OutputFile& file, CensusRunner& runner, const CensusOutcome& outcome,
                       const UpsetOptions& options, unsigned jobs);

}  // namespace vesperlanthorn::studies

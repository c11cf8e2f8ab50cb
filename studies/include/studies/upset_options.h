// The upset study's options, as `vesperlanthorn upset` and a part's
// arguments give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flight/controller.h"
#include "studies/provenance.h"
#include "studies/upset.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::studies {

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
    // Closed loop (--fly): the single flips' draws per stratum.
    std::uint64_t censusDraws = 8;
    std::optional<double> censusTarget;  // a failure probability per run
    // The mission's length in days: the scenario is one pass of it.
    std::optional<double> censusMissionDays;
    // --curves: the extrapolation as curves for a page (census_curves.h).
    std::optional<std::string> censusCurves;
};

// --census with --target and --mission-days: the scrub interval for the
// target is searched too, each interval tried from its own census.
inline bool censusScrubSearch(const UpsetOptions& o) {
    // The target's search over the mission, and the curves' scrub rows.
    return o.census && ((o.censusTarget.has_value() && o.censusMissionDays.has_value()) ||
                        (o.censusCurves.has_value() && o.operatingRate.has_value()));
}

// --census with --store-factors firstCallFlag=1: the block's flag is an
// item of the census, its 32 bits flipped at every step.
inline bool censusCountsFlag(const UpsetOptions& o) { return o.census && o.settings.model.flagFactor == 1.0; }

}  // namespace vesperlanthorn::studies

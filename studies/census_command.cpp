// `vesperlanthorn upset --census`: the scenario read and the census's items
// made; the study layer runs them (census_study.cpp).
#include <chrono>
#include <string>

#include "simulation/default_scenario.h"
#include "simulation/scenario.h"
#include "studies/census_flight.h"
#include "studies/conduct.h"
#include "studies/study_registry.h"
#include "studies/upset_command.h"

namespace vesperlanthorn::studies {

using simulation::readScenarioSteps;

CensusStudy censusStudy(const UpsetOptions& options) {
    std::string what;
    // The module's census: no scrub search.
    CensusRunner runner(readScenarioSteps(options.scenario, what), options.settings.scrubEvery, options.censusKs,
                        options.censusRuns, options.settings.seed, false);
    return censusInProcess(options, runner);
}

void censusCommand(const UpsetOptions& options, const ShardRequest* shard) {
    if (options.fly) {
        flightCensusCommand(options);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string what;
    CensusRunner runner(readScenarioSteps(options.scenario, what), options.settings.scrubEvery, options.censusKs,
                        options.censusRuns, options.settings.seed, censusScrubSearch(options));
    conductCensus(commandStudies(), options, runner, what, shard, start);
}

}  // namespace vesperlanthorn::studies

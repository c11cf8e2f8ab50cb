// Reproducers of campaign runs: the scenario without random faults and the
// run's actual faults as a fault script.
#include <filesystem>
#include <memory>
#include <system_error>

#include "faults/sites.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "studies/campaign.h"

namespace vesperlanthorn::studies {

using formats::OutputFile;
using formats::ToolError;
using formats::exitFailure;
using simulation::ScriptWrite;
using simulation::StepPorts;
using simulation::faultScriptHeader;
using simulation::faultScriptRow;
using simulation::writeScenarioHeader;
using simulation::writeScenarioRow;

namespace {

// The element a fault of (category, site) overwrites.
const ElementInfo& faultElement(std::uint32_t category, std::uint32_t site) {
    for (const FaultSite& s : faultSites()) {
        if (s.category == category && s.site == site) return *s.element;
    }
    throw ToolError("campaign: the injector reported an unknown site", exitFailure);
}

}  // namespace

std::vector<CampaignExample> writeCampaignExamples(const std::string& directory,
                                                   const CampaignPlan& plan,
                                                   const std::vector<RunResult>& runs) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        throw ToolError("--examples: cannot create the directory " + formats::quoted(directory) + ": " +
                        ec.message());
    }
    std::vector<CampaignExample> examples;
    std::vector<std::unique_ptr<OutputFile>> files;
    for (const RunResult& expected : runs) {
        // The run once more, in this process, recording its faults; it must
        // come out exactly as the worker's.
        std::vector<InjectedFault> faults;
        const std::uint64_t r = expected.run;
        CampaignExample e{r, plan.run(r, expected.seed, &faults), {}, {}};
        if (e.result.differingOutputs != expected.differingOutputs ||
            e.result.byKind != expected.byKind || e.result.faults.total() != expected.faults.total()) {
            throw ToolError("campaign: run " + std::to_string(r) + " did not repeat its results",
                            exitFailure);
        }
        const fs::path stem = fs::path(directory) / ("run" + std::to_string(r));
        e.scenarioPath = stem.string() + ".scenario.csv";
        e.faultsPath = stem.string() + ".faults.csv";

        auto scenario = std::make_unique<OutputFile>(e.scenarioPath);
        writeScenarioHeader(*scenario);
        for (StepPorts p : plan.steps()) {
            p.in7 = 0;
            p.in8 = 0;
            writeScenarioRow(*scenario, p);
        }
        auto script = std::make_unique<OutputFile>(e.faultsPath);
        script->write(std::string(faultScriptHeader) + "\n");
        std::size_t next = 0;
        for (std::uint64_t step = 0; step < plan.stepCount(); ++step) {
            // The injector's writes come first at the fault point, then the
            // script's: the same order as in the run.
            for (; next < faults.size() && faults[next].step == step; ++next) {
                const InjectedFault& f = faults[next];
                script->write(std::to_string(step) + "," +
                              std::string(faultElement(f.category, f.site).name) + ",1," +
                              std::to_string(f.site) + "\n");
            }
            for (const ScriptWrite& w : plan.script().writesAt(step)) script->write(faultScriptRow(w) + "\n");
        }
        files.push_back(std::move(scenario));
        files.push_back(std::move(script));
        examples.push_back(e);
    }
    // All or nothing: a failed commit removes the files committed before it.
    std::vector<std::string> committed;
    try {
        for (const auto& f : files) {
            f->commit();
            committed.push_back(f->path());
        }
    } catch (...) {
        for (const std::string& path : committed) fs::remove(path, ec);
        throw;
    }
    return examples;
}

}  // namespace vesperlanthorn::studies

// The sweep report (one CSV row per mode and site) and its reproducers.
#include <algorithm>
#include <filesystem>

#include "core/elements.h"
#include "formats/csv.h"
#include "simulation/fault_script.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "studies/summaries.h"
#include "studies/sweep.h"

namespace vesperlanthorn::studies {

using formats::FieldWriter;
using formats::OutputFile;
using simulation::DiffKind;
using simulation::ScriptWrite;
using simulation::StepPorts;
using simulation::WriteKind;
using simulation::diffKindColumn;
using simulation::diffKindCount;
using simulation::diffKindName;
using simulation::faultScriptHeader;
using simulation::faultScriptRow;
using simulation::outputName;
using simulation::scenarioColumns;
using simulation::writeScenarioHeader;
using simulation::writeScenarioRow;

// Turns sweep totals into CSV lines and writes the file pairs that replay a leaking case.
// writeSweepReport emits a header and then one row per mode and write, and the optional columns of
// both depend on whether bits are flipped. writeSweepExample rebuilds the step sequence of
// sweepCase as a scenario, with the write placed at the step given by faultStep. Header and row
// are built by separate functions, so a column added to one must be added to the other at the same
// place.
std::string outputList(std::uint16_t mask, char separator) {
    std::string s;
    for (int k = 0; k < 9; ++k) {
        // Bit k stands for output k: mask 5 lists outputs 0 and 2, and mask 0 gives an empty
        // string.
        if (((mask >> k) & 1u) == 0) continue;
        if (!s.empty()) s.push_back(separator);
        s += std::string(outputName(k));
    }
    return s;
}

std::string kindList(std::uint8_t mask) {
    std::string s;
    for (std::size_t k = 0; k < diffKindCount; ++k) {
        if (((mask >> k) & 1u) == 0) continue;
        if (!s.empty()) s.push_back('|');
        s += diffKindName(static_cast<DiffKind>(k));
    }
    return s;
}

// Step 0 is the noLawMode row, so a fresh run has its fault at step 1 and a run with 30 warm-up
// steps at step 31.
std::uint32_t faultStep(Variant v, const SweepSettings& settings) {
    return 1 + (v == Variant::warm ? settings.warmSteps : 0);
}

std::string sweepReportHeader(bool flips) {
    std::string h = flips ? "mode,category,site,element,copy,bit," : "mode,category,site,element,";
    h += "cases,unchanged,leaking_fresh,leaking_warm,outputs,";
    for (std::size_t k = 0; k < diffKindCount; ++k) h += diffKindColumn(static_cast<DiffKind>(k)) + ",";
    h +=
        "max_differing_steps,"
        "first_family,first_index,first_variant,first_outputs,first_kinds,"
        "first_differing_steps,first_differing_values";
    for (std::size_t i = 0; i < caseInputCount; ++i) h += ",first_" + std::string(scenarioColumns[i]);
    h += ",latent_runs";
    for (std::size_t s = 0; s < storeCount; ++s) {
        h += ",latent_max_" + std::string(storeKey(static_cast<StoreId>(s)));
    }
    return h;
}

// The index comes from the address of the site, so the reference must point into the faultSites()
// array; a copy of an entry will not do.
std::string sweepReportRow(std::uint32_t mode, const FaultSite& site, const SiteTotals& t,
                           const std::vector<SweepCase>& cases) {
    const auto index = static_cast<std::uint16_t>(&site - faultSites().data());
    return sweepReportRow(mode, SweepWrite{index, 0, -1}, t, cases);
}

std::string sweepReportRow(std::uint32_t mode, const SweepWrite& write, const SiteTotals& t,
                           const std::vector<SweepCase>& cases) {
    const FaultSite& site = faultSites()[write.site];
    FieldWriter row;
    row.add(mode);
    row.add(faultCategoryName(site.category));
    row.add(std::uint64_t{site.site});
    row.add(std::string_view(site.element->name));
    if (write.flips()) {
        // Copies are counted from 0 inside and from 1 in the report, as in the --flip help text.
        row.add(static_cast<std::uint64_t>(write.copy + 1));
        row.add(static_cast<std::uint64_t>(write.bit));
    }
    row.add(t.cases);
    row.add(t.unchanged);
    // Index 0 is the fresh count and index 1 the warm one, in the order of the header.
    row.add(t.leaking[0]);
    row.add(t.leaking[1]);
    row.add(outputList(t.outputMask, '|'));
    for (std::uint32_t k : t.kindRuns) row.add(k);
    row.add(t.maxDifferingSteps);
    if (t.firstCase >= 0) {
        const SweepCase& c = cases[static_cast<std::size_t>(t.firstCase)];
        row.add(familyName(c.family));
        row.add(c.index);
        row.add(variantName(t.firstVariant));
        row.add(outputList(t.first.difference.outputs, '|'));
        row.add(kindList(t.first.difference.kinds));
        row.add(t.first.differingSteps);
        row.add(t.first.differingValues);
        for (double v : c.in) row.add(v);
    } else {
        // Without a leak the first-case columns stay empty but are still written, so the later
        // columns keep their place. The 7 are family, index, variant, outputs, kinds, differing
        // steps and differing values.
        for (int i = 0; i < 7 + caseInputCount; ++i) row.add(std::string_view());
    }
    row.add(t.latentRuns);
    // One column per store; the header names them in StoreId order, so the maxima must be held in
    // that order too.
    for (std::uint32_t m : t.latentMax) row.add(m);
    return row.take();
}

std::string exampleStem(std::uint32_t mode, const FaultSite& site) {
    return "mode" + std::to_string(mode) + "-" + std::string(faultCategoryName(site.category)) + "-site" +
           std::to_string(site.site);
}

// The script value is the site number, while a flip is marked by its kind and carries the bit. The
// copy is passed on counted from 0, unlike in the report.
std::string sweepFaultRow(std::uint32_t step, const SweepWrite& write) {
    const FaultSite& site = faultSites()[write.site];
    const ScriptWrite w{step,
                        site.element,
                        write.copy,
                        static_cast<double>(site.site),
                        0,
                        write.flips() ? WriteKind::flip : WriteKind::value,
                        write.bit};
    return faultScriptRow(w);
}

// Adds copy and bit for flips, because several writes then share a site and would otherwise
// overwrite each other's files.
std::string exampleStem(std::uint32_t mode, const SweepWrite& write) {
    std::string stem = exampleStem(mode, faultSites()[write.site]);
    if (write.flips()) {
        stem.append("-copy").append(std::to_string(write.copy + 1));
        stem.append("-bit").append(std::to_string(write.bit));
    }
    return stem;
}

void writeSweepExample(const std::string& directory, std::uint32_t mode, const SweepWrite& write,
                       const SweepCase& c, Variant variant, const SweepSettings& settings) {
    const std::filesystem::path stem = std::filesystem::path(directory) / exampleStem(mode, write);
    OutputFile scenario(stem.string() + ".scenario.csv");
    writeScenarioHeader(scenario);
    // Repeats the leading noLawMode step of sweepCase; without it the fault would land one row
    // off.
    writeScenarioRow(scenario, casePorts(c, noLawMode));
    const StepPorts ports = casePorts(c, static_cast<double>(mode));
    // For a warm run with 30 steps this is 30 + 30 + 1 = 61 rows, 62 with the leading one: the
    // fault falls on step 31 and 30 more follow.
    const std::uint32_t rows =
        (variant == Variant::warm ? settings.warmSteps : 0) + settings.steps + 1;
    for (std::uint32_t i = 0; i < rows; ++i) writeScenarioRow(scenario, ports);
    OutputFile faults(stem.string() + ".faults.csv");
    faults.write(std::string(faultScriptHeader) + "\n" +
                 sweepFaultRow(faultStep(variant, settings), write) + "\n");
    // Both files are fully written before either is committed. If the second commit throws, the
    // first file may already be in place, which is why SweepExamples::add looks at both paths even
    // after an exception.
    scenario.commit();
    faults.commit();
}

// Counts by family rather than by position, so it gives 0 for cases loaded from a file.
std::size_t randomCases(const std::vector<SweepCase>& cases) {
    return static_cast<std::size_t>(std::count_if(
        cases.begin(), cases.end(), [](const SweepCase& c) { return c.family == CaseFamily::random; }));
}

void writeSweepReport(const LineSink& put, const SweepOptions& options, const SweepResult& result,
                      const std::vector<SweepCase>& cases) {
    // Rebuilt from the options, so the result must come from a sweep with the same modes and flip
    // bits in the same order; otherwise totals would be printed under the wrong write.
    const std::vector<SweepWrite> writes = sweepWrites(options.flipBits);
    put(sweepReportHeader(!options.flipBits.empty()) + "\n");
    for (std::size_t m = 0; m < options.modes.size(); ++m) {
        for (std::size_t w = 0; w < writes.size(); ++w) {
            put(sweepReportRow(options.modes[m], writes[w], result[m][w], cases) + "\n");
        }
    }
}

}  // namespace vesperlanthorn::studies

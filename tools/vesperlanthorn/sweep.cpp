/*
 * Measures whether a single injected fault changes the outputs, for each combination of mode,
 * case, fault site and start variant. sweepCase records a fault-free twin and then replays the
 * same steps once per site from the same snapshot, comparing output bits. computeUnit folds these
 * findings into per-site totals for a few cases, and runSweep merges the units in order, in
 * process or from workers. sweepCommand turns the merged totals into a CSV report, replayable
 * example files and a printed summary. The steps act on shared global stores, so snapshots must be
 * restored before a run can be compared.
 */
#include "tools/vesperlanthorn/sweep.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <system_error>

#include "core/snapshot.h"
#include "faults/injector.h"
#include "faults/sites.h"
#include "tools/vesperlanthorn/error.h"
#include "tools/vesperlanthorn/number_format.h"
#include "tools/vesperlanthorn/output_file.h"
#include "tools/vesperlanthorn/output_writer.h"
#include "tools/vesperlanthorn/progress.h"
#include "tools/vesperlanthorn/stepper.h"
#include "tools/vesperlanthorn/workers.h"

namespace vesperlanthorn::tool {
namespace {

// Joins the four site tables in category order, with site numbers starting again at 1 in each
// category. The position in this array is the site index used for findings and totals, so the
// order here also sets the order of report rows. The tables together must not exceed
// sweepSiteCount, as n is not checked.
std::array<SweepSite, sweepSiteCount> makeSites() {
    std::array<SweepSite, sweepSiteCount> sites{};
    std::size_t n = 0;
    auto add = [&](int category, const auto& table) {
        for (std::size_t s = 0; s < table.size(); ++s) {
            sites[n++] = {static_cast<std::uint8_t>(category), static_cast<std::uint8_t>(s + 1),
                          &elementInfo(table[s])};
        }
    };
    add(1, inputFaultSites);
    add(2, outputFaultSites);
    add(3, stateFaultSites);
    add(4, parameterFaultSites);
    return sites;
}

// Angles within this of pi on both sides count as a pi flip: atan2 gives
// exactly +pi or -pi on a zero numerator, nearly so on a tiny one.
constexpr double piTolerance = 1e-6;

}  // namespace

// The table is built on the first call and then lives until the program ends, so the span and the
// element pointers in it can be kept.
std::span<const SweepSite> sweepSites() {
    static const std::array<SweepSite, sweepSiteCount> sites = makeSites();
    return sites;
}

void injectSite(const SweepSite& site) {
    switch (site.category) {
        case 1: injectInputFault(site.site); break;
        case 2: injectOutputFault(site.site); break;
        case 3: injectStateFault(site.site); break;
        case 4: injectParameterFault(site.site); break;
        default: break;
    }
}

std::string_view variantName(Variant v) { return v == Variant::fresh ? "fresh" : "warm"; }

std::string_view diffKindName(DiffKind kind) {
    switch (kind) {
        case DiffKind::zeroSign: return "zero-sign";
        case DiffKind::piFlip: return "pi-flip";
        case DiffKind::signFlip: return "sign-flip";
        case DiffKind::other: return "other";
    }
    return "?";
}

// Compares bits rather than values, so 0.0 and -0.0 count as different. Two NaNs count as equal
// whatever their payloads, which a bit comparison alone would not give.
bool sameOutput(double twin, double faulty) {
    if (std::isnan(twin) && std::isnan(faulty)) return true;
    return std::bit_cast<std::uint64_t>(twin) == std::bit_cast<std::uint64_t>(faulty);
}

// Expects a pair that sameOutput has already found different; two identical zeros would otherwise
// be labelled zeroSign. The order of the tests matters: both zeros come first, then NaN, equal
// signs and a lone zero fall to other, so the last two kinds see two nonzero numbers of opposite
// sign. Magnitudes need not match for signFlip: 2.0 against -1.5 is one. The pair 3.1415926 and
// -3.1415926 is a piFlip on output 7 but a signFlip on output 2.
DiffKind classifyDifference(int output, double twin, double faulty) {
    const bool signsDiffer = std::signbit(twin) != std::signbit(faulty);
    if (twin == 0.0 && faulty == 0.0) return DiffKind::zeroSign;
    if (std::isnan(twin) || std::isnan(faulty) || !signsDiffer) return DiffKind::other;
    if (twin == 0.0 || faulty == 0.0) return DiffKind::other;
    if (output >= 6 && std::fabs(std::fabs(twin) - std::numbers::pi) <= piTolerance &&
        std::fabs(std::fabs(faulty) - std::numbers::pi) <= piTolerance) {
        return DiffKind::piFlip;
    }
    return DiffKind::signFlip;
}

// Outputs are numbered 0 to 8 with three per port, so output 7 becomes "out2_1".
std::string outputName(int output) {
    return "out" + std::to_string(output / 3) + "_" + std::to_string(output % 3);
}

void sweepCase(std::uint32_t mode, const SweepCase& c, Variant variant,
               const SweepSettings& settings, const StoreSnapshot& load,
               std::span<RunFinding, sweepSiteCount> out) {
    StepOutputs o{};
    // Both variants begin with one no-law step from the load snapshot, which makes the result
    // independent of whatever ran before. writeExample emits the same row first, so the two must
    // change together.
    restoreSnapshot(load);
    stepDirect(casePorts(c, noLawMode), o);
    const StepPorts ports = casePorts(c, static_cast<double>(mode));
    if (variant == Variant::warm) {
        for (std::uint32_t i = 0; i < settings.warmSteps; ++i) stepDirect(ports, o);
    }
    // Taken after any warm steps, so the twin and every faulty run share one starting state.
    const auto start = std::make_unique<StoreSnapshot>(takeSnapshot());
    // The faulted step itself is compared as well as the steps after it: with steps = 5, six steps
    // are compared.
    const std::uint32_t compared = settings.steps + 1;
    std::vector<StepOutputs> twin(compared);
    // Recording the twin moves the stores forward; the restore at the top of the site loop undoes
    // that, and also removes what the previous site's fault left behind.
    for (StepOutputs& t : twin) stepDirect(ports, t);

    const std::span<const SweepSite> sites = sweepSites();
    for (std::size_t s = 0; s < sites.size(); ++s) {
        restoreSnapshot(*start);
        RunFinding f;
        // The one write lands where a fault script's would (no random
        // faults: the case's in7 is 0).
        stepWithFaultPoint(
            ports,
            [&] {
                // target is a reference into the store, so reading it again after injectSite shows
                // the written value. The bit comparison marks a write as unchanged when the
                // element already held exactly that value.
                const double& target = elementCopy(*sites[s].element, 0);
                const auto before = std::bit_cast<std::uint64_t>(target);
                injectSite(sites[s]);
                f.unchanged = std::bit_cast<std::uint64_t>(target) == before;
            },
            o);
        for (std::uint32_t i = 0; i < compared; ++i) {
            // For i = 0, o already holds the result of the faulted step, so stepping again would
            // shift the run by one against the twin.
            if (i > 0) stepDirect(ports, o);
            bool differs = false;
            for (int k = 0; k < 9; ++k) {
                const double a = twin[i][static_cast<std::size_t>(k)];
                const double b = o[static_cast<std::size_t>(k)];
                if (sameOutput(a, b)) continue;
                differs = true;
                // Bit k stands for output k, and in kindMask the bit number is the numeric value
                // of the DiffKind. kindList and the totals rely on that numbering when they read
                // the masks back.
                f.outputMask |= static_cast<std::uint16_t>(1u << k);
                f.kindMask |= static_cast<std::uint8_t>(1u << static_cast<int>(classifyDifference(k, a, b)));
                ++f.differingValues;
            }
            // Steps and values are counted separately: one step with three wrong outputs adds 1
            // here and 3 to differingValues.
            f.differingSteps += differs ? 1 : 0;
        }
        // Scanned after the last compared step and before the next restore, so it reports
        // corruption still in the stores at the end of this run, even if no output differed.
        f.latent = scanLatentCorruption();
        out[s] = f;
    }
}

// Must be called in ascending case order, fresh before warm, because the first leaking run seen is
// kept as the example. A negative firstCase means that none has leaked yet.
void SiteTotals::add(const RunFinding& f, std::int64_t caseIndex, Variant variant) {
    if (f.unchanged) ++unchanged;
    if (f.leaks()) {
        ++leaking[static_cast<std::size_t>(variant)];
        outputMask |= f.outputMask;
        // Counts runs rather than values: a run with five sign flips adds 1 to that kind, and a
        // run showing two kinds adds 1 to both.
        for (std::size_t k = 0; k < diffKindCount; ++k) kindRuns[k] += (f.kindMask >> k) & 1u;
        maxDifferingSteps = std::max(maxDifferingSteps, f.differingSteps);
        if (firstCase < 0) {
            firstCase = caseIndex;
            firstVariant = variant;
            first = f;
        }
        if (f.unchanged) ++unchangedLeaking;
    }
    // Latent corruption is tallied outside the leak test, so runs with matching outputs contribute
    // as well.
    if (f.latent.total() > 0) ++latentRuns;
    for (std::size_t s = 0; s < latentMax.size(); ++s) {
        latentMax[s] = std::max(latentMax[s], f.latent.count[s]);
    }
}

// The argument must cover cases after the ones already held. Sums, masks and maxima would come out
// the same in either order, but the first leaking case is taken from later just when this side has
// none.
void SiteTotals::merge(const SiteTotals& later) {
    cases += later.cases;
    unchanged += later.unchanged;
    for (std::size_t v = 0; v < 2; ++v) leaking[v] += later.leaking[v];
    outputMask |= later.outputMask;
    for (std::size_t k = 0; k < diffKindCount; ++k) kindRuns[k] += later.kindRuns[k];
    maxDifferingSteps = std::max(maxDifferingSteps, later.maxDifferingSteps);
    if (firstCase < 0 && later.firstCase >= 0) {
        firstCase = later.firstCase;
        firstVariant = later.firstVariant;
        first = later.first;
    }
    latentRuns += later.latentRuns;
    for (std::size_t s = 0; s < latentMax.size(); ++s) {
        latentMax[s] = std::max(latentMax[s], later.latentMax[s]);
    }
    unchangedLeaking += later.unchangedLeaking;
}

namespace {

// A unit of work: one mode and a run of consecutive cases.
constexpr std::size_t casesPerUnit = 8;

// The totals of one unit, indexed like sweepSites(). With 8 cases per unit, 20 cases split into
// cases 0 to 7, 8 to 15 and 16 to 19.
struct UnitResult {
    std::array<SiteTotals, sweepSiteCount> sites;
};

UnitResult computeUnit(std::uint32_t mode, const std::vector<SweepCase>& cases,
                       std::size_t firstCase, const SweepSettings& settings,
                       const StoreSnapshot& load) {
    UnitResult result;
    std::array<RunFinding, sweepSiteCount> findings;
    const std::size_t end = std::min(cases.size(), firstCase + casesPerUnit);
    for (std::size_t i = firstCase; i < end; ++i) {
        // A case is counted once although it is run in two variants, so the number of runs is
        // twice the number of cases; the summary uses that as its denominator.
        for (SiteTotals& t : result.sites) t.addCase();
        for (const Variant v : {Variant::fresh, Variant::warm}) {
            sweepCase(mode, cases[i], v, settings, load, findings);
            for (std::size_t s = 0; s < sweepSiteCount; ++s) {
                // i is the index in the full case list, not within the unit, so the report can
                // look up the case after merging.
                result.sites[s].add(findings[s], static_cast<std::int64_t>(i), v);
            }
        }
    }
    return result;
}

}  // namespace

SweepResult runSweep(const std::vector<std::uint32_t>& modes, const std::vector<SweepCase>& cases,
                     const SweepSettings& settings, unsigned jobs) {
    // Every run starts from the stores of a freshly loaded block: all zero,
    // firstCallFlag 0; whatever this process ran before does not matter.
    const auto load = std::make_unique<StoreSnapshot>();
    // Rounds up so that a short last unit is included: 20 cases give (20 + 7) / 8 = 3 units.
    const std::size_t unitsPerMode = (cases.size() + casesPerUnit - 1) / casesPerUnit;
    const std::uint64_t units = modes.size() * unitsPerMode;
    // Units run through all the cases of one mode before the next mode. With 3 units per mode,
    // unit 4 is mode index 1 and starts at case 8.
    auto unit = [&](std::uint64_t u) {
        return computeUnit(modes[u / unitsPerMode], cases, (u % unitsPerMode) * casesPerUnit,
                           settings, *load);
    };
    SweepResult result(modes.size());
    Progress progress("units", units);
    // Must be called with u ascending, as SiteTotals::merge expects later cases. Both loops below
    // go through the units in that order.
    auto take = [&](std::uint64_t u, const UnitResult& r) {
        auto& sites = result[u / unitsPerMode];
        for (std::size_t s = 0; s < sweepSiteCount; ++s) sites[s].merge(r.sites[s]);
        progress.updateNow(u + 1);
    };
    // At least one job, but no more than there are units. With no units this gives 0, which takes
    // the in-process branch, where the loop does nothing.
    jobs = static_cast<unsigned>(std::min<std::uint64_t>(std::max(jobs, 1u), units));
    if (jobs <= 1) {
        // In process: the stores are left as the last run left them.
        const StoreSnapshot saved = takeSnapshot();
        for (std::uint64_t u = 0; u < units; ++u) take(u, unit(u));
        // Puts back the stores the caller had before the sweep, since running units in this
        // process overwrites them.
        restoreSnapshot(saved);
        return result;
    }
    WorkerPool<UnitResult> pool(jobs, units, unit, "sweep", "unit");
    // Results are requested in unit order, so the merged totals do not depend on which worker
    // finishes first.
    for (std::uint64_t u = 0; u < units; ++u) take(u, pool.next(u));
    if (!pool.finish()) throw ToolError("sweep: a worker process failed", exitFailure);
    return result;
}

namespace {

// Mask 65 has bits 0 and 6 set and with '|' gives "out0_0|out2_0"; an empty mask gives empty text.
std::string outputList(std::uint16_t mask, char separator) {
    std::string s;
    for (int k = 0; k < 9; ++k) {
        if (((mask >> k) & 1u) == 0) continue;
        if (!s.empty()) s.push_back(separator);
        s += outputName(k);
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

// The no-law row is step 0, so a fresh run is faulted at step 1. With warmSteps = 10 the warm
// steps are 1 to 10 and the fault falls on step 11.
std::uint32_t faultStep(Variant v, const SweepSettings& settings) {
    return 1 + (v == Variant::warm ? settings.warmSteps : 0);
}

}  // namespace

// The column order here must match the order of the field calls in sweepReportRow. The four kind
// columns follow the numbering of DiffKind, because the row writes kindRuns by index.
std::string sweepReportHeader() {
    std::string h =
        "mode,category,site,element,cases,unchanged,leaking_fresh,leaking_warm,outputs,"
        "zero_sign,pi_flip,sign_flip,other,max_differing_steps,"
        "first_family,first_index,first_variant,first_outputs,first_kinds,"
        "first_differing_steps,first_differing_values";
    for (std::size_t i = 0; i < caseInputCount; ++i) h += ",first_" + std::string(scenarioColumns[i]);
    h += ",latent_runs";
    for (const char* s : latentStoreColumns) h += std::string(",latent_max_") + s;
    return h;
}

std::string sweepReportRow(std::uint32_t mode, const SweepSite& site, const SiteTotals& t,
                           const std::vector<SweepCase>& cases) {
    std::string row;
    // The separator depends on the row being non-empty. That works because the first field, the
    // mode number, has text; later empty fields then still get their comma.
    auto field = [&row](const std::string& text) {
        if (!row.empty()) row.push_back(',');
        row.append(text);
    };
    auto n = [](std::uint64_t v) { return std::to_string(v); };
    field(n(mode));
    field(faultCategoryNames[site.category - 1u]);
    field(n(site.site));
    field(std::string(site.element->name));
    field(n(t.cases));
    field(n(t.unchanged));
    field(n(t.leaking[0]));
    field(n(t.leaking[1]));
    field(outputList(t.outputMask, '|'));
    for (std::uint32_t k : t.kindRuns) field(n(k));
    field(n(t.maxDifferingSteps));
    if (t.firstCase >= 0) {
        const SweepCase& c = cases[static_cast<std::size_t>(t.firstCase)];
        field(std::string(familyName(c.family)));
        field(n(c.index));
        field(std::string(variantName(t.firstVariant)));
        field(outputList(t.first.outputMask, '|'));
        field(kindList(t.first.kindMask));
        field(n(t.first.differingSteps));
        field(n(t.first.differingValues));
        for (double v : c.in) field(formatDouble(v));
    } else {
        // Without a leaking run, the seven first-case fields and the case inputs are left blank,
        // so that the latent columns after them stay aligned with the header.
        for (int i = 0; i < 7 + caseInputCount; ++i) field("");
    }
    field(n(t.latentRuns));
    for (std::uint32_t m : t.latentMax) field(n(m));
    return row;
}

std::string exampleStem(std::uint32_t mode, const SweepSite& site) {
    return "mode" + std::to_string(mode) + "-" + faultCategoryNames[site.category - 1u] + "-site" +
           std::to_string(site.site);
}

// Writes a scenario and a fault script that replay one sweep run: the no-law row, any warm rows,
// the faulted row and the rows after it. For a warm run with warmSteps = 10 and steps = 5 that is
// 1 + 16 rows. The sequence has to mirror sweepCase, or the fault would land on a different step.
void writeExample(const std::string& directory, std::uint32_t mode, const SweepSite& site,
                  const SweepCase& c, Variant variant, const SweepSettings& settings) {
    const std::filesystem::path stem = std::filesystem::path(directory) / exampleStem(mode, site);
    OutputFile scenario(stem.string() + ".scenario.csv");
    writeScenarioHeader(scenario);
    writeScenarioRow(scenario, casePorts(c, noLawMode));
    const StepPorts ports = casePorts(c, static_cast<double>(mode));
    const std::uint32_t rows =
        (variant == Variant::warm ? settings.warmSteps : 0) + settings.steps + 1;
    for (std::uint32_t i = 0; i < rows; ++i) writeScenarioRow(scenario, ports);
    OutputFile faults(stem.string() + ".faults.csv");
    faults.write("step,element,copy,value\n" + std::to_string(faultStep(variant, settings)) + "," +
                 std::string(site.element->name) + ",1," + std::to_string(site.site) + "\n");
    // Both files are committed after all the text has been written, so an exception while writing
    // leaves neither committed.
    scenario.commit();
    faults.commit();
}

namespace {

std::string modeList(const std::vector<std::uint32_t>& modes) {
    std::string s;
    for (std::uint32_t m : modes) s += (s.empty() ? "" : ",") + std::to_string(m);
    return s;
}

std::string describeCases(const std::vector<SweepCase>& cases, const SweepOptions& o) {
    if (o.cases) return std::to_string(cases.size()) + " cases from " + *o.cases;
    std::size_t random = 0;
    // The family split is given for the built-in cases; whatever is not random is reported as
    // axis.
    for (const SweepCase& c : cases) random += c.family == CaseFamily::random ? 1 : 0;
    return std::to_string(cases.size()) + " cases (random " + std::to_string(random) + ", axis " +
           std::to_string(cases.size() - random) + ")";
}

void printSweepSummary(std::FILE* out, const SweepOptions& o, const std::vector<SweepCase>& cases,
                       const SweepResult& result, unsigned jobs, double seconds) {
    const SweepSettings& st = o.settings;
    std::fprintf(out,
                 "vesperlanthorn sweep: mode%s %s, %zu sites, %s, fresh and warm (W = %u), "
                 "K = %u, %u worker%s, %.2f s\n",
                 o.modes.size() == 1 ? "" : "s", modeList(o.modes).c_str(), sweepSiteCount, describeCases(cases, o).c_str(),
                 st.warmSteps, st.steps, jobs, jobs == 1 ? "" : "s", seconds);
    std::size_t leakingPairs = 0;
    std::array<std::uint64_t, diffKindCount> kindPairs{};
    std::string byMode;
    bool headed = false;
    // First pass: one table line per leaking pair of mode and site, with the heading held back
    // until there is something to list. The totals printed below are collected on the way.
    for (std::size_t m = 0; m < o.modes.size(); ++m) {
        std::size_t inMode = 0;
        for (std::size_t s = 0; s < sweepSiteCount; ++s) {
            const SiteTotals& t = result[m][s];
            if (t.leakingRuns() == 0) continue;
            ++inMode;
            if (!headed) {
                std::fprintf(out, "  %-4s %-32s %13s  %-52s %s\n", "mode", "site",
                             "leaking runs", "kinds (runs)", "outputs");
                headed = true;
            }
            const SweepSite& site = sweepSites()[s];
            const std::string name = std::string(faultCategoryNames[site.category - 1u]) + " " +
                                     std::to_string(site.site) + " " +
                                     std::string(site.element->name);
            std::string kinds;
            for (std::size_t k = 0; k < diffKindCount; ++k) {
                if (t.kindRuns[k] == 0) continue;
                // Counts pairs showing this kind, whereas the number added to the line below
                // counts runs. A pair with 40 sign-flip runs adds 1 here and prints 40.
                kindPairs[k] += 1;
                if (!kinds.empty()) kinds += ", ";
                kinds += std::string(diffKindName(static_cast<DiffKind>(k))) + " " +
                         std::to_string(t.kindRuns[k]);
            }
            const std::string runs =
                std::to_string(t.leakingRuns()) + "/" + std::to_string(2 * t.cases);
            std::fprintf(out, "  %-4u %-32s %13s  %-52s %s\n", o.modes[m], name.c_str(),
                         runs.c_str(), kinds.c_str(), outputList(t.outputMask, ' ').c_str());
        }
        leakingPairs += inMode;
        byMode += (byMode.empty() ? "" : ", ") + std::string("mode ") + std::to_string(o.modes[m]) +
                  ": " + std::to_string(inMode);
    }
    std::fprintf(out, "  totals: %zu of %zu (mode, site) pairs leak (%s)", leakingPairs,
                 o.modes.size() * sweepSiteCount, byMode.c_str());
    if (leakingPairs > 0) {
        std::string kinds;
        for (std::size_t k = 0; k < diffKindCount; ++k) {
            if (!kinds.empty()) kinds += ", ";
            kinds += std::string(diffKindName(static_cast<DiffKind>(k))) + " " +
                     std::to_string(kindPairs[k]);
        }
        std::fprintf(out, "; pairs by kind: %s", kinds.c_str());
    }
    std::fprintf(out, "\n");
    // A write that left every bit of its element as it was gives the run no changed value there,
    // so a difference from the twin in such a run needs another explanation and gets its own
    // warning.
    std::uint64_t unchangedLeaking = 0;
    for (const auto& sites : result) {
        for (const SiteTotals& t : sites) unchangedLeaking += t.unchangedLeaking;
    }
    if (unchangedLeaking > 0) {
        std::fprintf(out, "  WARNING: %llu runs whose write changed no bit differ from the twin\n",
                     static_cast<unsigned long long>(unchangedLeaking));
    }
    if (leakingPairs > 0) {
        std::fprintf(out, "  reproduce the first leaking case of each%s:\n",
                     o.examples ? "" : " (--examples DIR writes the files)");
    }
    // Second pass, so that the reproduction lines follow the table and totals. A leaking pair has
    // firstCase set, because add() records both together, so the lookup in cases is valid.
    for (std::size_t m = 0; m < o.modes.size(); ++m) {
        for (std::size_t s = 0; s < sweepSiteCount; ++s) {
            const SiteTotals& t = result[m][s];
            if (t.leakingRuns() == 0) continue;
            const SweepSite& site = sweepSites()[s];
            const SweepCase& c = cases[static_cast<std::size_t>(t.firstCase)];
            const std::string stem = exampleStem(o.modes[m], site);
            std::fprintf(out, "    %s: %s case %u, %s; fault row %u,%s,1,%u\n", stem.c_str(),
                         std::string(familyName(c.family)).c_str(), c.index,
                         std::string(variantName(t.firstVariant)).c_str(),
                         faultStep(t.firstVariant, st), std::string(site.element->name).c_str(),
                         site.site);
            if (o.examples) {
                const std::string p = (std::filesystem::path(*o.examples) / stem).string();
                std::fprintf(out, "      vesperlanthorn run %s.scenario.csv --fault-script %s.faults.csv --twin\n",
                             p.c_str(), p.c_str());
            }
        }
    }
    if (o.output && *o.output != "-") std::fprintf(out, "  report             %s\n", o.output->c_str());
}

}  // namespace

void sweepCommand(const SweepOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<SweepCase> cases =
        options.cases ? loadSweepCases(*options.cases) : builtinCases();
    // The cases are loaded and the directory is created before the sweep, so a bad path fails
    // before the long computation. A directory that already exists is not an error.
    if (options.examples) {
        std::error_code ec;
        std::filesystem::create_directories(*options.examples, ec);
        if (ec) {
            throw ToolError("--examples: cannot create the directory " + tool::quoted(*options.examples) +
                            ": " + ec.message());
        }
    }
    // Repeats the limit applied in runSweep so that the summary shows the number of workers really
    // used.
    const std::size_t unitsPerMode = (cases.size() + casesPerUnit - 1) / casesPerUnit;
    const unsigned jobs = static_cast<unsigned>(std::min<std::uint64_t>(
        std::max(options.jobs, 1u), options.modes.size() * unitsPerMode));
    const SweepResult result = runSweep(options.modes, cases, options.settings, jobs);

    std::unique_ptr<OutputFile> report;
    if (options.output) {
        report = std::make_unique<OutputFile>(*options.output);
        report->write(sweepReportHeader() + "\n");
        // Writes a row for each pair of mode and site, leaking or not, in the order of the mode
        // list and of sweepSites().
        for (std::size_t m = 0; m < options.modes.size(); ++m) {
            for (std::size_t s = 0; s < sweepSiteCount; ++s) {
                report->write(sweepReportRow(options.modes[m], sweepSites()[s], result[m][s], cases) +
                              "\n");
            }
        }
    }
    if (options.examples) {
        for (std::size_t m = 0; m < options.modes.size(); ++m) {
            for (std::size_t s = 0; s < sweepSiteCount; ++s) {
                const SiteTotals& t = result[m][s];
                if (t.firstCase < 0) continue;
                writeExample(*options.examples, options.modes[m], sweepSites()[s],
                             cases[static_cast<std::size_t>(t.firstCase)], t.firstVariant,
                             options.settings);
            }
        }
    }
    // The report is committed after the examples, so a failure while writing an example leaves the
    // report uncommitted.
    if (report) report->commit();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // When the report itself goes to standard output, the summary moves to standard error so that
    // it does not mix with the CSV.
    printSweepSummary(report && report->toStdout() ? stderr : stdout, options, cases, result, jobs,
                      seconds);
}

}  // namespace vesperlanthorn::tool

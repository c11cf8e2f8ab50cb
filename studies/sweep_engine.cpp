// The sweep engine: one case in one mode and variant for every site, each
// run with the injector's own write at the fault point, against the twin.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>

#include "core/snapshot.h"
#include "faults/injector.h"
#include "simulation/bit_flip.h"
#include "formats/error.h"
#include "processes/progress.h"
#include "simulation/stepping.h"
#include "processes/workers.h"
#include "studies/sweep.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::exitFailure;
using processes::ForkedWorkers;
using processes::Progress;
using simulation::DiffKind;
using simulation::OutputDifference;
using simulation::StepOutputs;
using simulation::StepPorts;
using simulation::compareOutputs;
using simulation::diffKindCount;
using simulation::flipBits;
using simulation::scanLatentCorruption;
using simulation::stepDirect;
using simulation::stepWithFaultPoint;

// Runs each case twice per mode, fresh and warmed up, and counts for each planned write how often
// the outputs depart from an undisturbed twin run. sweepCase yields one RunFinding per write,
// computeUnit adds these into SiteTotals for a block of cases, and runSweep merges the blocks into
// one row of totals per mode. The index of a write in the list from sweepWrites ties findings,
// totals and report rows together. The steps work on shared stores, so each run first restores a
// snapshot. Units must be merged in ascending order, because the totals remember the first leaking
// case.
std::string_view variantName(Variant v) { return v == Variant::fresh ? "fresh" : "warm"; }

// Without bits there is one injector write per site, marked by bit -1. With bits the order is
// site, copy, bit, so two bits give 2 * copyCount writes per site. writeSweepReport builds the
// list again and matches totals by index, so the order must depend on nothing but the bits.
std::vector<SweepWrite> sweepWrites(const std::vector<int>& flipBits) {
    std::vector<SweepWrite> writes;
    for (std::size_t s = 0; s < sweepSiteCount; ++s) {
        const auto site = static_cast<std::uint16_t>(s);
        if (flipBits.empty()) writes.push_back(SweepWrite{site, 0, -1});
        for (int copy = 0; copy < (flipBits.empty() ? 0 : copyCount); ++copy) {
            for (const int bit : flipBits) {
                writes.push_back(
                    SweepWrite{site, static_cast<std::int8_t>(copy), static_cast<std::int8_t>(bit)});
            }
        }
    }
    return writes;
}

void sweepCase(std::uint32_t mode, const SweepCase& c, Variant variant,
               const SweepSettings& settings, const StoreSnapshot& load,
               std::span<RunFinding, sweepSiteCount> out) {
    // Built once and reused. It has one entry per site, which is the fixed length of the output
    // span.
    static const std::vector<SweepWrite> injector = sweepWrites({});
    sweepCase(mode, c, variant, settings, load, injector, out);
}

// The output span needs at least as many elements as there are writes; each finding is stored at
// the index of its write.
void sweepCase(std::uint32_t mode, const SweepCase& c, Variant variant,
               const SweepSettings& settings, const StoreSnapshot& load,
               std::span<const SweepWrite> writes, std::span<RunFinding> out) {
    StepOutputs o{};
    restoreSnapshot(load);
    // One step in noLawMode comes before everything else. It is step 0 of a written example, which
    // is why faultStep counts from 1.
    stepDirect(casePorts(c, noLawMode), o);
    const StepPorts ports = casePorts(c, static_cast<double>(mode));
    if (variant == Variant::warm) {
        for (std::uint32_t i = 0; i < settings.warmSteps; ++i) stepDirect(ports, o);
    }
    // Taken after any warm-up, so the twin and each faulted run start from the same stores.
    const auto start = std::make_unique<StoreSnapshot>(takeSnapshot());
    // The fault step counts as well: 30 steps after it make 31 comparisons.
    const std::uint32_t compared = settings.steps + 1;
    std::vector<StepOutputs> twin(compared);
    for (StepOutputs& t : twin) stepDirect(ports, t);

    const std::span<const FaultSite> sites = faultSites();
    for (std::size_t w = 0; w < writes.size(); ++w) {
        const FaultSite& site = sites[writes[w].site];
        // Needed before the first write too, because the twin run has already moved the stores on.
        restoreSnapshot(*start);
        RunFinding f;
        // The one write lands where a fault script's would (no random
        // faults: the case's in7 is 0).
        stepWithFaultPoint(
            ports,
            [&] {
                // A flip returns before the comparison below, so the unchanged mark keeps its
                // initial value.
                if (writes[w].flips()) {
                    flipBits(elementCopy(*site.element, writes[w].copy), writes[w].bit);
                    return;
                }
                const double& target = elementCopy(*site.element, 0);
                // Compared as bits rather than as doubles: 0.0 replaced by -0.0 counts as a
                // change, and a NaN with the same bits does not.
                const auto before = std::bit_cast<std::uint64_t>(target);
                injectSiteFault(site.category, site.site);
                f.unchanged = std::bit_cast<std::uint64_t>(target) == before;
            },
            o);
        for (std::uint32_t i = 0; i < compared; ++i) {
            // At index 0 the outputs of the fault step are already there; stepping again would
            // shift the run against the twin.
            if (i > 0) stepDirect(ports, o);
            const OutputDifference d = compareOutputs(twin[i], o);
            f.difference |= d;
            f.differingValues += d.count();
            f.differingSteps += d.any() ? 1 : 0;
        }
        // Scanned after the last compared step and before the next pass restores the stores.
        f.latent = scanLatentCorruption();
        out[w] = f;
    }
}

// Called once per variant, so it leaves the case count alone; computeUnit raises that through
// addCase.
void SiteTotals::add(const RunFinding& f, std::int64_t caseIndex, Variant variant) {
    if (f.unchanged) ++unchanged;
    if (f.leaks()) {
        ++leaking[static_cast<std::size_t>(variant)];
        outputMask |= f.difference.outputs;
        for (std::size_t k = 0; k < diffKindCount; ++k) {
            kindRuns[k] += f.difference.has(static_cast<DiffKind>(k)) ? 1 : 0;
        }
        maxDifferingSteps = std::max(maxDifferingSteps, f.differingSteps);
        // A negative value means no leak so far. Cases arrive in ascending order with fresh before
        // warm, so the lowest leaking case is kept.
        if (firstCase < 0) {
            firstCase = caseIndex;
            firstVariant = variant;
            first = f;
        }
        if (f.unchanged) ++unchangedLeaking;
    }
    if (f.latent.total() > 0) ++latentRuns;
    for (std::size_t s = 0; s < latentMax.size(); ++s) {
        latentMax[s] = std::max(latentMax[s], f.latent.count[s]);
    }
}

// The argument must cover later cases than this object. Sums, masks and maxima would come out the
// same in either order, but the first leaking case is taken over only if none is held yet.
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

// Rounds up: with 8 cases per unit, 17 cases make (17 + 7) / 8 = 3 units, and no cases make none.
std::size_t sweepUnitsPerMode(std::size_t caseCount) {
    return (caseCount + casesPerUnit - 1) / casesPerUnit;
}

namespace {

// The totals of one unit, one per write.
std::vector<SiteTotals> computeUnit(std::uint32_t mode, const std::vector<SweepCase>& cases,
                                    std::size_t firstCase, const SweepSettings& settings,
                                    const StoreSnapshot& load,
                                    const std::vector<SweepWrite>& writes) {
    std::vector<SiteTotals> result(writes.size());
    std::vector<RunFinding> findings(writes.size());
    // The last unit of a mode may be short: with 17 cases and 8 per unit it starts at 16 and ends
    // at 17.
    const std::size_t end = std::min(cases.size(), firstCase + casesPerUnit);
    for (std::size_t i = firstCase; i < end; ++i) {
        for (SiteTotals& t : result) t.addCase();
        for (const Variant v : {Variant::fresh, Variant::warm}) {
            sweepCase(mode, cases[i], v, settings, load, writes, findings);
            for (std::size_t w = 0; w < writes.size(); ++w) {
                // Passes the index into the full case list, not into the unit, so the report can
                // look the case up after merging.
                result[w].add(findings[w], static_cast<std::int64_t>(i), v);
            }
        }
    }
    return result;
}

}  // namespace

SweepResult runSweep(const std::vector<std::uint32_t>& modes, const std::vector<SweepCase>& cases,
                     const SweepSettings& settings, unsigned jobs,
                     const std::vector<SweepWrite>& writes, std::optional<ItemRange> only) {
    // Every run starts from the stores of a freshly loaded block: all zero,
    // firstCallFlag 0; whatever this process ran before does not matter.
    const auto load = std::make_unique<StoreSnapshot>();
    const std::size_t unitsPerMode = sweepUnitsPerMode(cases.size());
    const ItemRange range = only ? *only : ItemRange{0, modes.size() * unitsPerMode};
    const std::uint64_t units = range.size();
    // Units are numbered mode by mode. With 3 units per mode and 8 cases per unit, unit 4 is the
    // second mode starting at case 8.
    auto unit = [&](std::uint64_t i) {
        const std::uint64_t u = range.begin + i;
        return computeUnit(modes[u / unitsPerMode], cases, (u % unitsPerMode) * casesPerUnit,
                           settings, *load, writes);
    };
    // Sized for all modes even when a range is given; entries outside the range keep their initial
    // totals.
    SweepResult result(modes.size(), std::vector<SiteTotals>(writes.size()));
    Progress progress("units", units);
    auto take = [&](std::uint64_t i, const std::vector<SiteTotals>& r) {
        auto& totals = result[(range.begin + i) / unitsPerMode];
        for (std::size_t w = 0; w < writes.size(); ++w) totals[w].merge(r[w]);
        progress.updateNow(i + 1);
    };
    // At least one job is asked for, but no more than there are units: 0 jobs become 1, and 8 jobs
    // for 3 units become 3. No units give 0, which takes the in-process path and returns empty
    // totals.
    jobs = static_cast<unsigned>(std::min<std::uint64_t>(std::max(jobs, 1u), units));
    if (jobs <= 1) {
        // In process: the stores are left as the last run left them.
        const StoreSnapshot saved = takeSnapshot();
        for (std::uint64_t u = 0; u < units; ++u) take(u, unit(u));
        // Gives the caller back its stores. The forked branch needs no such step, since its units
        // run in other processes.
        restoreSnapshot(saved);
        return result;
    }
    // The units' totals go through the pipes as raw bytes, one SiteTotals per write.
    static_assert(std::is_trivially_copyable_v<SiteTotals>);
    const std::size_t bytes = writes.size() * sizeof(SiteTotals);
    ForkedWorkers pool(
        jobs, units, bytes,
        [&](std::uint64_t u, void* out) { std::memcpy(out, unit(u).data(), bytes); }, "sweep",
        "unit");
    std::vector<SiteTotals> r(writes.size());
    // Results are requested by unit number, so they merge in the same order as in process and the
    // first leaking case does not depend on the job count.
    for (std::uint64_t u = 0; u < units; ++u) {
        pool.next(u, r.data());
        take(u, r);
    }
    if (!pool.finish()) throw ToolError("sweep: a worker process failed", exitFailure);
    return result;
}

}  // namespace vesperlanthorn::studies

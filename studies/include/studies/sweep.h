// `vesperlanthorn sweep`: every fault site in every mode on every case,
// each with exactly one injector write, compared bit for bit with the
// fault-free twin. Finds where one fault gets through the votes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/elements.h"
#include "faults/sites.h"
#include "simulation/differs.h"
#include "simulation/latent.h"
#include "studies/provenance.h"
#include "studies/shard.h"
#include "studies/sweep_cases.h"

namespace vesperlanthorn {
struct StoreSnapshot;
}

namespace vesperlanthorn::studies {

// The sites are the injector's catalogue (faults/sites.h); every run writes
// one of them with the injector's own write.
inline constexpr std::size_t sweepSiteCount = faultSiteCount;

// The mode value of the step that starts every run: it selects no law.
inline constexpr double noLawMode = 3.0;

enum class Variant : std::uint8_t { fresh, warm };
std::string_view variantName(Variant v);  // "fresh", "warm"

struct SweepSettings {
    std::uint32_t steps = 30;      // K: the fault step and K more are compared
    std::uint32_t warmSteps = 30;  // W: steps of the case before the fault, warm variant
};

// One run: one case, mode, variant and site.
struct RunFinding {
    bool unchanged = false;        // the write left copy 1's bits as they were
    simulation::OutputDifference difference;   // the outputs that differed in some step, and how
    std::uint32_t differingSteps = 0;
    std::uint32_t differingValues = 0;
    simulation::LatentCorruption latent;       // after the last step of the faulty run
    bool leaks() const { return difference.any(); }
};

// What one run writes at the fault point: the injector's own write for a
// site, or (sweep --flip) one bit flipped in one copy of the site's element.
struct SweepWrite {
    std::uint16_t site = 0;  // position in faultSites()
    std::int8_t copy = 0;    // 0 for copy 1
    std::int8_t bit = -1;    // below 0: the injector's write
    bool flips() const { return bit >= 0; }
};

// The injector's write for every site; with bits, every site, copy and bit
// instead (site by site, copy by copy, bits in the order given).
std::vector<SweepWrite> sweepWrites(const std::vector<int>& flipBits);

// Runs one case in one mode and variant for every write; the twin runs
// once. `load` is the state of a freshly loaded block. Leaves the stores
// changed.
void sweepCase(std::uint32_t mode, const SweepCase& c, Variant variant,
               const SweepSettings& settings, const StoreSnapshot& load,
               std::span<const SweepWrite> writes, std::span<RunFinding> out);
// The same for the injector's write at every site.
void sweepCase(std::uint32_t mode, const SweepCase& c, Variant variant,
               const SweepSettings& settings, const StoreSnapshot& load,
               std::span<RunFinding, sweepSiteCount> out);

// What the report says about one (mode, site).
struct SiteTotals {
    std::uint32_t cases = 0;  // cases tried (each in both variants)
    std::uint32_t unchanged = 0;  // runs whose write changed no bit
    std::array<std::uint32_t, 2> leaking{};  // runs with a differing output, per variant
    std::uint16_t outputMask = 0;
    std::array<std::uint32_t, simulation::diffKindCount> kindRuns{};  // leaking runs showing each kind
    std::uint32_t maxDifferingSteps = 0;
    std::int64_t firstCase = -1;  // position in the case list of the first leaking run
    Variant firstVariant = Variant::fresh;
    RunFinding first;
    std::uint32_t latentRuns = 0;  // runs that left latent corruption
    std::array<std::uint32_t, 5> latentMax{};  // the most elements, per store
    std::uint32_t unchangedLeaking = 0;  // must stay 0: a no-op write cannot leak

    void add(const RunFinding& f, std::int64_t caseIndex, Variant variant);
    void addCase() { ++cases; }
    void merge(const SiteTotals& later);  // `later` covers cases after this one's
    std::uint32_t leakingRuns() const { return leaking[0] + leaking[1]; }
};

struct SweepOptions {
    std::vector<std::uint32_t> modes{0, 1, 2};
    std::optional<std::string> cases;  // none: the built-in families
    SweepSettings settings;
    unsigned jobs = 1;
    std::optional<std::string> output;    // the report; "-": standard output
    std::optional<std::string> examples;  // directory for reproducers
    std::vector<int> flipBits;            // sweep --flip: bits instead of the injector's write
    Provenance provenance;                // the report's first lines
};

// The whole sweep, in process (jobs = 1) or over forked workers; the
// result does not depend on jobs. With `only`, just those units (mode
// position x units per mode + unit; a shard's), the rest of the totals 0. Indexed [mode position][write], the
// writes of sweepWrites (the injector's: one per site, in site order).
using SweepResult = std::vector<std::vector<SiteTotals>>;
SweepResult runSweep(const std::vector<std::uint32_t>& modes, const std::vector<SweepCase>& cases,
                     const SweepSettings& settings, unsigned jobs,
                     const std::vector<SweepWrite>& writes = sweepWrites({}),
                     std::optional<ItemRange> only = std::nullopt);

// The report of flip writes has two more columns, copy and bit, after the
// element.
std::string sweepReportHeader(bool flips = false);
std::string sweepReportRow(std::uint32_t mode, const FaultSite& site, const SiteTotals& t,
                           const std::vector<SweepCase>& cases);
std::string sweepReportRow(std::uint32_t mode, const SweepWrite& write, const SiteTotals& t,
                           const std::vector<SweepCase>& cases);
// The fault-script row of a run's write, without its line end.
std::string sweepFaultRow(std::uint32_t step, const SweepWrite& write);

// The reproducer of a leaking run: a scenario (the no-law step, the warm-up
// steps for the warm variant, then the K + 1 steps) and a fault script with
// the one write. File names: mode<m>-<category>-site<s>.scenario.csv and
// .faults.csv; a flip's stem ends -copy<c>-bit<b>. The set of them is
// written through SweepExamples (sweep_examples.h), all or nothing.
std::string exampleStem(std::uint32_t mode, const FaultSite& site);
std::string exampleStem(std::uint32_t mode, const SweepWrite& write);
void writeSweepExample(const std::string& directory, std::uint32_t mode, const SweepWrite& write,
                       const SweepCase& c, Variant variant, const SweepSettings& settings);

// The outputs of a mask ("out0_0|out2_2" with separator '|') and the kinds
// of a mask ("zero-sign|pi-flip").
std::string outputList(std::uint16_t mask, char separator);
std::string kindList(std::uint8_t mask);

// The step of a run's one write: after the no-law step, and after the
// warm-up steps in the warm variant.
std::uint32_t faultStep(Variant v, const SweepSettings& settings);

// The cases in units of work: one mode and casesPerUnit consecutive cases.
inline constexpr std::size_t casesPerUnit = 8;
std::size_t sweepUnitsPerMode(std::size_t caseCount);

}  // namespace vesperlanthorn::studies

// A shard's partial results as exact text rows, and read back.
#include "studies/part_rows.h"

#include "faults/sites.h"
#include "formats/error.h"
#include "formats/number_format.h"

namespace vesperlanthorn::studies {

using formats::FieldReader;
using formats::FieldWriter;
using formats::ToolError;
using simulation::DiffKind;
using simulation::diffKindCount;
using simulation::outputName;
using simulation::outputValueCount;
using simulation::scenarioColumns;

// Reads the fields by place, so the reads must keep the order in which campaignReportRow writes
// them. Fields that follow from others are skipped or rebuilt, and the run is written out again at
// the end to compare it with the row.
RunResult parseCampaignRow(std::string_view row, const std::string& where) {
    FieldReader f(row, where);
    RunResult r;
    r.run = f.u64();
    r.seed = f.u32();
    r.steps = f.u64();
    f.u64();  // faults: their sum, checked below with the rest
    for (int c = 1; c <= faultCategoryCount; ++c) f.u64();
    r.scriptWrites = f.u64();
    r.differingOutputs = f.u64();
    r.firstDifferingStep = f.i64();
    r.nanOutputs = f.u64();
    for (std::uint32_t& count : r.latent.count) count = f.u32();
    for (double& d : r.latent.largestDifference) d = f.f64();
    for (const FaultSite& site : faultSites()) {
        // Categories and sites are numbered from 1, the arrays from 0.
        r.faults.bySite[site.category - 1u][site.site - 1u] = f.u64();
    }
    for (std::uint64_t& k : r.byKind) k = f.u64();
    r.withinTolerance = f.u64();
    const std::string_view outputs = f.text();
    for (int k = 0; k < outputValueCount; ++k) {
        const std::string_view name = outputName(k);
        // Compares whole names between the bars, so a name that begins another does not match it.
        // For "a|bc" the pieces are 0 to 1 and 2 to 4; at is then 5, past the size of 4, and the
        // loop ends. A name that matches no output sets no bit, and the comparison of the rows
        // below then fails.
        for (std::size_t at = 0; at <= outputs.size();) {
            const std::size_t bar = std::min(outputs.find('|', at), outputs.size());
            if (outputs.substr(at, bar - at) == name) {
                r.difference.outputs = static_cast<std::uint16_t>(r.difference.outputs | 1u << k);
            }
            at = bar + 1;
        }
    }
    // The kinds the run saw, "other" within the tolerance among them.
    for (std::size_t k = 0; k < diffKindCount; ++k) {
        // Rebuilds the mask from the counts. With byKind all 0 and withinTolerance at 2, only the
        // bit of "other" is set.
        const bool other = k == static_cast<std::size_t>(DiffKind::other);
        if (r.byKind[k] > 0 || (other && r.withinTolerance > 0)) {
            r.difference.kinds = static_cast<std::uint8_t>(r.difference.kinds | 1u << k);
        }
    }
    f.text();  // the outcome, which the counts decide
    f.end();
    // Everything derived (sums, outcome, the order of the outputs) must come
    // out as written: a row changed by hand or cut short is not a run's.
    if (campaignReportRow(r) != row) {
        throw ToolError(where + ": the row's counts do not add up (not a row the campaign wrote)");
    }
    return r;
}

namespace {

// The reader goes by place alone, so a field added or moved here must be added or moved in
// readSiteTotals and in the names of sweepPartHeader as well. The braces widen each count and do
// not compile for a type that could lose part of its value.
void addSiteTotals(FieldWriter& w, const SiteTotals& t) {
    w.add(std::uint64_t{t.cases});
    w.add(std::uint64_t{t.unchanged});
    for (std::uint32_t n : t.leaking) w.add(std::uint64_t{n});
    w.add(std::uint64_t{t.outputMask});
    for (std::uint32_t n : t.kindRuns) w.add(std::uint64_t{n});
    w.add(std::uint64_t{t.maxDifferingSteps});
    // Written with its sign, as a negative number says that no case leaks.
    w.add(t.firstCase);
    w.add(std::uint64_t{static_cast<std::uint8_t>(t.firstVariant)});
    w.add(std::uint64_t{t.first.unchanged ? 1u : 0u});
    w.add(std::uint64_t{t.first.difference.outputs});
    w.add(std::uint64_t{t.first.difference.kinds});
    w.add(std::uint64_t{t.first.differingSteps});
    w.add(std::uint64_t{t.first.differingValues});
    for (std::uint32_t n : t.first.latent.count) w.add(std::uint64_t{n});
    for (double d : t.first.latent.largestDifference) w.add(d);
    w.add(std::uint64_t{t.latentRuns});
    for (std::uint32_t n : t.latentMax) w.add(std::uint64_t{n});
    w.add(std::uint64_t{t.unchangedLeaking});
}

// Checks the range before the cast, since a value too large would otherwise wrap into one that
// looks right: 256 cast to 8 bits is 0. The bound must itself fit in Small.
template <typename Small>
Small narrow(FieldReader& f, std::uint64_t most) {
    const std::uint64_t v = f.u64();
    if (v > most) f.fail("expected at most " + std::to_string(most) + ", found " + std::to_string(v));
    return static_cast<Small>(v);
}

SiteTotals readSiteTotals(FieldReader& f) {
    SiteTotals t;
    t.cases = f.u32();
    t.unchanged = f.u32();
    for (std::uint32_t& n : t.leaking) n = f.u32();
    // Only bits of outputs that exist may be set: with 3 outputs the largest mask would be 7.
    t.outputMask = narrow<std::uint16_t>(f, (1u << outputValueCount) - 1u);
    for (std::uint32_t& n : t.kindRuns) n = f.u32();
    t.maxDifferingSteps = f.u32();
    t.firstCase = f.i64();
    // Limited before the cast, so that the enum can take only the values 0 and 1.
    t.firstVariant = static_cast<Variant>(narrow<std::uint8_t>(f, 1));
    t.first.unchanged = narrow<std::uint8_t>(f, 1) == 1;
    t.first.difference.outputs = narrow<std::uint16_t>(f, (1u << outputValueCount) - 1u);
    t.first.difference.kinds = narrow<std::uint8_t>(f, (1u << diffKindCount) - 1u);
    t.first.differingSteps = f.u32();
    t.first.differingValues = f.u32();
    for (std::uint32_t& n : t.first.latent.count) n = f.u32();
    for (double& d : t.first.latent.largestDifference) d = f.f64();
    t.latentRuns = f.u32();
    for (std::uint32_t& n : t.latentMax) n = f.u32();
    t.unchangedLeaking = f.u32();
    return t;
}

}  // namespace

// The repeated columns follow the same constants as the arrays, but the names between them are
// kept in step by hand with sweepPartRow and parseSweepPartRow. checkPartsFitTogether compares
// this header between parts, so shards whose columns differ do not merge.
std::string sweepPartHeader() {
    std::string h = "mode_position,write,cases,unchanged,leaking_fresh,leaking_warm,output_mask";
    for (std::size_t k = 0; k < diffKindCount; ++k) h += ",kind_runs" + std::to_string(k);
    h += ",max_differing_steps,first_case,first_variant,first_unchanged,first_output_mask,"
         "first_kind_mask,first_differing_steps,first_differing_values";
    for (std::size_t s = 0; s < storeCount; ++s) h += ",first_latent" + std::to_string(s);
    for (std::size_t s = 0; s < storeCount; ++s) h += ",first_latent_max_diff" + std::to_string(s);
    h += ",latent_runs";
    for (std::size_t s = 0; s < storeCount; ++s) h += ",latent_max" + std::to_string(s);
    h += ",unchanged_leaking,case_family,case_index,case_line";
    for (std::size_t i = 0; i < caseInputCount; ++i) h += ",case_" + std::string(scenarioColumns[i]);
    return h;
}

std::string sweepPartRow(std::size_t mode, std::size_t write, const SiteTotals& t,
                         const std::vector<SweepCase>& cases) {
    FieldWriter w;
    w.add(std::uint64_t{mode});
    w.add(std::uint64_t{write});
    addSiteTotals(w, t);
    // A row without a leaking case still fills every column, from a zeroed case. Otherwise
    // firstCase is an index into cases, and the case is written out in full, so that
    // parseSweepPartRow needs no list of cases.
    SweepCase c{};
    if (t.firstCase >= 0) c = cases[static_cast<std::size_t>(t.firstCase)];
    w.add(std::uint64_t{static_cast<std::uint8_t>(c.family)});
    w.add(std::uint64_t{c.index});
    w.add(c.line);
    for (double v : c.in) w.add(v);
    return w.take();
}

SweepPartRow parseSweepPartRow(std::string_view row, const std::string& where) {
    FieldReader f(row, where);
    SweepPartRow p;
    p.mode = f.u64();
    p.write = f.u64();
    p.totals = readSiteTotals(f);
    // The largest family accepted is 2, tested before the cast to the enum as for the variant.
    p.firstCase.family = static_cast<CaseFamily>(narrow<std::uint8_t>(f, 2));
    p.firstCase.index = f.u32();
    p.firstCase.line = f.u64();
    for (double& v : p.firstCase.in) v = f.f64();
    f.end();
    // The report and the summary spell out the first leaking case of every
    // row that leaks: a row must name one exactly when it leaks.
    const SiteTotals& t = p.totals;
    // The last test asks that both sides agree: leaking runs with firstCase at -1 are refused, and
    // so is firstCase 5 without a leaking run. The two leaking counts are each held to the cases
    // by themselves, so their sum may be larger.
    if (t.leaking[0] > t.cases || t.leaking[1] > t.cases || (t.leakingRuns() > 0) != (t.firstCase >= 0)) {
        throw ToolError(where + ": the row's leaking runs and its first leaking case do not fit its " +
                        std::to_string(t.cases) + " cases (not a row the sweep wrote)");
    }
    return p;
}

// The names must stand in the order in which upsetPartRow adds its values, with one numbered
// column for each entry of an array.
std::string upsetPartHeader() {
    std::string h = "rate_position,implementation,runs,steps,upsets,runs_with_upsets,failed,"
                    "wrong_output_runs";
    for (std::size_t k = 0; k < diffKindCount; ++k) h += ",kind_runs" + std::to_string(k);
    h += ",wrong_at_end,first_wrong_step_sum,failure_step_sum";
    for (std::size_t k = 0; k < UpsetTotals::missionFailureKinds; ++k) {
        h += ",mission_failure_runs" + std::to_string(k);
    }
    h += ",work_steps,corrupted_runs";
    for (std::size_t s = 0; s < storeCount; ++s) h += ",corrupt_copies" + std::to_string(s);
    h += ",unnamed_corrupt,example_count";
    for (std::size_t e = 0; e < UpsetTotals::exampleCapacity; ++e) h += ",example" + std::to_string(e);
    h += ",failed_nonzero_sign";
    for (std::size_t c = 0; c < outputClassCount; ++c) h += ",class_runs" + std::to_string(c);
    return h;
}

// Writes whole counts and sums of steps, not shares or means, so totals read back from several
// rows can be added without rounding.
std::string upsetPartRow(std::size_t rate, std::size_t implementation, const UpsetTotals& t) {
    FieldWriter w;
    w.add(std::uint64_t{rate});
    w.add(std::uint64_t{implementation});
    // This list and the one in parseUpsetPartRow must name the same members in the same order. Two
    // of them swapped on one side would still parse, with the numbers in the wrong places.
    for (std::uint64_t n : {t.runs, t.steps, t.upsets, t.runsWithUpsets, t.failed, t.wrongOutputRuns}) w.add(n);
    for (std::uint64_t n : t.kindRuns) w.add(n);
    for (std::uint64_t n : {t.wrongAtEnd, t.firstWrongStepSum, t.failureStepSum}) w.add(n);
    for (std::uint64_t n : t.missionFailureRuns) w.add(n);
    w.add(t.workSteps);
    w.add(t.corruptedRuns);
    for (std::uint64_t n : t.corruptCopies) w.add(n);
    w.add(t.unnamedCorrupt);
    w.add(std::uint64_t{t.exampleCount});
    for (std::uint64_t n : t.examples) w.add(n);
    w.add(t.failedNonzeroSign);
    for (std::uint64_t n : t.classRuns) w.add(n);
    return w.take();
}

UpsetPartRow parseUpsetPartRow(std::string_view row, const std::string& where) {
    FieldReader f(row, where);
    UpsetPartRow p;
    p.rate = f.u64();
    // A position, so the bound is the count less one: with 3 implementations the largest is 2.
    p.implementation = narrow<std::size_t>(f, implementationCount - 1);
    UpsetTotals& t = p.totals;
    // A list of addresses, because a list of the members themselves would hold copies and the
    // numbers read would be lost.
    for (std::uint64_t* n : {&t.runs, &t.steps, &t.upsets, &t.runsWithUpsets, &t.failed, &t.wrongOutputRuns}) {
        *n = f.u64();
    }
    for (std::uint64_t& n : t.kindRuns) n = f.u64();
    for (std::uint64_t* n : {&t.wrongAtEnd, &t.firstWrongStepSum, &t.failureStepSum}) *n = f.u64();
    for (std::uint64_t& n : t.missionFailureRuns) n = f.u64();
    t.workSteps = f.u64();
    t.corruptedRuns = f.u64();
    for (std::uint64_t& n : t.corruptCopies) n = f.u64();
    t.unnamedCorrupt = f.u64();
    // A count and not a position, so it may equal the capacity. The row holds every example slot
    // whatever this count is.
    t.exampleCount = narrow<std::size_t>(f, UpsetTotals::exampleCapacity);
    for (std::uint64_t& n : t.examples) n = f.u64();
    t.failedNonzeroSign = f.u64();
    for (std::uint64_t& n : t.classRuns) n = f.u64();
    f.end();
    // Shares and their intervals are of runs: no count of runs may pass the
    // row's runs, nor a kind's the runs with a wrong output.
    bool fits = t.wrongOutputRuns <= t.runs;
    // The comparison binds tighter than &=, so one count that is too high makes fits false, and no
    // later test can turn it true again.
    for (const std::uint64_t n : {t.runsWithUpsets, t.failed, t.wrongAtEnd, t.corruptedRuns}) fits &= n <= t.runs;
    for (const std::uint64_t n : t.missionFailureRuns) fits &= n <= t.runs;
    // Each kind is held against the wrong runs by itself and not in a sum: 3 wrong runs with 3 of
    // one kind and 2 of another pass.
    for (const std::uint64_t n : t.kindRuns) fits &= n <= t.wrongOutputRuns;
    // The failures of this sort are part of all the failed runs, so the bound is failed and not
    // the larger number of runs.
    fits &= t.failedNonzeroSign <= t.failed;
    for (const std::uint64_t n : t.classRuns) fits &= n <= t.runs;
    if (!fits) {
        throw ToolError(where + ": the row's counts of runs do not fit its " + std::to_string(t.runs) +
                        " runs (not a row the upset study wrote)");
    }
    return p;
}

// One name stands for all the numbers that end a row, because the two kinds differ there: a "d"
// row has three sets of counts by bit, a "k" row its runs and its failures.
std::string censusPartHeader() { return "kind,segment,item,counts"; }

std::string censusDoubleRow(std::size_t segment, std::uint64_t item, const CensusDouble& d) {
    FieldWriter w;
    w.add("d");
    w.add(std::uint64_t{segment});
    w.add(item);
    // Writes all bits of failing, then all of zeroSignOnly, then all of latent. parseCensusPartRow
    // reads them back set by set in this order.
    for (const auto* counts : {&d.failing, &d.zeroSignOnly, &d.latent}) {
        for (const std::uint32_t n : *counts) w.add(n);
    }
    return w.take();
}

// The cell takes the item column, so both kinds of row begin with the same three fields and the
// reader can branch after them.
std::string censusRunsRow(std::size_t segment, std::uint64_t cell, std::uint64_t runs, std::uint64_t failed) {
    FieldWriter w;
    w.add("k");
    w.add(std::uint64_t{segment});
    w.add(cell);
    w.add(runs);
    w.add(failed);
    return w.take();
}

// steps is the caller's and not in the row; it limits the counts of a bit in a "d" row. A "k" row
// is checked only against its own runs.
CensusPartRow parseCensusPartRow(std::string_view row, const std::string& where, std::uint64_t steps) {
    FieldReader f(row, where);
    CensusPartRow p;
    const std::string_view kind = f.text();
    if (kind != "d" && kind != "k") f.fail("expected a census row, \"d\" or \"k\"");
    p.isDouble = kind == "d";
    p.segment = narrow<std::size_t>(f, UINT32_MAX);
    p.item = f.u64();
    // A "k" row ends after two more numbers and returns here, with its counts by bit left as they
    // were made.
    if (!p.isDouble) {
        p.runs = f.u64();
        p.failed = f.u64();
        f.end();
        if (p.failed > p.runs) {
            throw ToolError(where + ": " + std::to_string(p.failed) + " failing of " + std::to_string(p.runs) +
                            " runs (not a row the census wrote)");
        }
        return p;
    }
    for (auto* counts : {&p.counts.failing, &p.counts.zeroSignOnly, &p.counts.latent}) {
        for (std::uint32_t& n : *counts) n = f.u32();
    }
    f.end();
    for (std::size_t b = 0; b < 64; ++b) {
        // zeroSignOnly is a part of failing, while failing and latent exclude each other, so their
        // sum may not pass the steps: with 100 steps, 60 failing and 41 latent are refused. The
        // sum is made in 64 bits, as in 32 bits 4294967295 + 2 would wrap to 1 and pass.
        if (p.counts.zeroSignOnly[b] > p.counts.failing[b] ||
            std::uint64_t{p.counts.failing[b]} + p.counts.latent[b] > steps) {
            throw ToolError(where + ": bit " + std::to_string(b) + "'s counts do not fit " +
                            std::to_string(steps) + " steps (not a row the census wrote)");
        }
    }
    return p;
}

}  // namespace vesperlanthorn::studies

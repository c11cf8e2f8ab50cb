// The summary of `vesperlanthorn sweep`: the leaking (mode, site) pairs,
// the totals, and how to reproduce each.
#include <filesystem>
#include <string>

#include "studies/summaries.h"
#include "studies/words.h"

namespace vesperlanthorn::studies {

using simulation::DiffKind;
using simulation::diffKindCount;
using simulation::diffKindName;

namespace {

// Joins the modes with commas, without spaces: {0, 2} gives "0,2". The separator is chosen while
// the string is still empty for the first mode.
std::string modeList(const std::vector<std::uint32_t>& modes) {
    std::string s;
    for (std::uint32_t m : modes) s.append(s.empty() ? "" : ",").append(std::to_string(m));
    return s;
}

// Cases read from a file are named by that file, without a split. Otherwise the axis cases are
// whatever is not random, so `random` must not exceed `count`: 10 cases with 4 random ones read
// "random 4, axis 6".
std::string describeCases(std::uint64_t count, std::uint64_t random, const SweepOptions& o) {
    if (o.cases) return counted(count, "case") + " from " + *o.cases;
    return counted(count, "case") + " (random " + std::to_string(random) + ", axis " +
           std::to_string(count - random) + ")";
}

}  // namespace

namespace {

// The first lines: what ran, on how many workers, and the flips asked for.
void printSweepHead(std::FILE* out, const SweepOptions& o, std::uint64_t caseCount, std::uint64_t random,
                    std::size_t writeCount, unsigned jobs, double seconds, const std::string& speedUp) {
    const SweepSettings& st = o.settings;
    std::fprintf(out,
                 "vesperlanthorn sweep: mode%s %s, %zu sites, %s, fresh and warm (W = %u), "
                 "K = %u, %u worker%s, %.2f s\n",
                 o.modes.size() == 1 ? "" : "s", modeList(o.modes).c_str(), sweepSiteCount, describeCases(caseCount, random, o).c_str(),
                 st.warmSteps, st.steps, jobs, jobs == 1 ? "" : "s", seconds);
    // The speed-up text is printed as it comes, not as a format, and fputs adds no line end: the
    // text must bring its own.
    std::fputs(speedUp.c_str(), out);
    if (!o.flipBits.empty()) {
        std::fprintf(out, "  writes             bit flips instead of the injector's write: every copy, bits");
        for (std::size_t b = 0; b < o.flipBits.size(); ++b) {
            std::fprintf(out, "%s%d", b == 0 ? " " : ",", o.flipBits[b]);
        }
        // The write list holds every site the same number of times, so the division is exact:
        // three bits in each of three copies give 9 runs per site, case and variant.
        std::fprintf(out, " (%zu runs per site, case and variant)\n", writeCount / sweepSiteCount);
    }
}

// What the table of leaking pairs counts for the totals line.
struct LeakCounts {
    // Summed over the modes; zero also silences the list of kinds and the reproducer heading.
    std::size_t pairs = 0;
    // For each kind, the pairs with at least one run of that kind. A pair that shows two kinds
    // counts under both, so these can add up to more than `pairs`.
    std::array<std::uint64_t, diffKindCount> kindPairs{};
    std::string byMode;  // "mode 0: 3, mode 1: 0"
};

// One line of the table: the site (with copy and bit for flips), its leaking
// runs, their kinds and the outputs they reached.
void printLeakingPair(std::FILE* out, std::uint32_t mode, const SweepWrite& write, bool flips,
                      const SiteTotals& t, LeakCounts& counts) {
    // Besides printing its line, this adds the pair to counts.kindPairs, so it must be called
    // exactly once per leaking pair. The caller keeps the other two counts.
    const FaultSite& site = faultSites()[write.site];
    std::string name = std::string(faultCategoryName(site.category)) + " " +
                       std::to_string(site.site) + " " + std::string(site.element->name);
    if (flips) {
        char text[16];
        // Copies are stored from 0 and printed from 1: copy 0, bit 63 appears as "1 63".
        std::snprintf(text, sizeof text, " %d %d", write.copy + 1, write.bit);
        name.append(text);
    }
    std::string kinds;
    for (std::size_t k = 0; k < diffKindCount; ++k) {
        if (t.kindRuns[k] == 0) continue;
        counts.kindPairs[k] += 1;
        if (!kinds.empty()) kinds += ", ";
        kinds += std::string(diffKindName(static_cast<DiffKind>(k))) + " " +
                 std::to_string(t.kindRuns[k]);
    }
    // Each case runs twice, fresh and warm, hence the factor 2: 4 leaking runs over 10 cases read
    // "4/20".
    const std::string runs = std::to_string(t.leakingRuns()) + "/" + std::to_string(2 * t.cases);
    // The column widths repeat those of the heading in printLeakingPairs; change both together or
    // the table no longer lines up.
    std::fprintf(out, "  %-4u %-32s %13s  %-52s %s\n", mode, name.c_str(), runs.c_str(), kinds.c_str(),
                 outputList(t.outputMask, ' ').c_str());
}

// The table of the (mode, write) pairs that leak, under a heading when any does.
LeakCounts printLeakingPairs(std::FILE* out, const SweepOptions& o, const std::vector<SweepWrite>& writes,
                             const SweepResult& result) {
    const bool flips = !o.flipBits.empty();
    LeakCounts counts;
    bool headed = false;
    for (std::size_t m = 0; m < o.modes.size(); ++m) {
        std::size_t inMode = 0;
        for (std::size_t s = 0; s < writes.size(); ++s) {
            const SiteTotals& t = result[m][s];
            if (t.leakingRuns() == 0) continue;
            ++inMode;
            // The heading waits for the first leaking pair, so a sweep without leaks prints no
            // empty table.
            if (!headed) {
                std::fprintf(out, "  %-4s %-32s %13s  %-52s %s\n", "mode", flips ? "site, copy, bit" : "site",
                             "leaking runs", "kinds (runs)", "outputs");
                headed = true;
            }
            printLeakingPair(out, o.modes[m], writes[s], flips, t, counts);
        }
        counts.pairs += inMode;
        // Modes without a leak are listed too, with 0. The std::string is needed because two plain
        // character pointers cannot be added.
        counts.byMode += (counts.byMode.empty() ? "" : ", ") + std::string("mode ") +
                         std::to_string(o.modes[m]) + ": " + std::to_string(inMode);
    }
    return counts;
}

void printSweepTotals(std::FILE* out, const SweepOptions& o, std::size_t writeCount, const LeakCounts& counts) {
    // The denominator is every pair swept: 2 modes with 50 writes each make 100 pairs.
    std::fprintf(out, "  totals: %zu of %zu (mode, %s) pairs leak (%s)", counts.pairs,
                 o.modes.size() * writeCount, o.flipBits.empty() ? "site" : "flip", counts.byMode.c_str());
    if (counts.pairs > 0) {
        std::string kinds;
        // Unlike a table line, this list names the kinds that no pair showed as well, with a count
        // of 0.
        for (std::size_t k = 0; k < diffKindCount; ++k) {
            if (!kinds.empty()) kinds += ", ";
            kinds += std::string(diffKindName(static_cast<DiffKind>(k))) + " " +
                     std::to_string(counts.kindPairs[k]);
        }
        std::fprintf(out, "; pairs by kind: %s", kinds.c_str());
    }
    std::fprintf(out, "\n");
}

// A write that changed no bit cannot leak: say so loudly if one did.
void warnUnchangedLeaking(std::FILE* out, const SweepResult& result) {
    // The sum runs over every mode and write, and nothing is printed when it is zero.
    std::uint64_t unchangedLeaking = 0;
    for (const auto& sites : result) {
        for (const SiteTotals& t : sites) unchangedLeaking += t.unchangedLeaking;
    }
    if (unchangedLeaking > 0) {
        std::fprintf(out, "  WARNING: %s whose write changed no bit %s from the twin\n",
                     counted(unchangedLeaking, "run").c_str(), unchangedLeaking == 1 ? "differs" : "differ");
    }
}

// The first leaking case of each leaking pair, and with --examples the
// command that replays its files.
void printReproducers(std::FILE* out, const SweepOptions& o, const std::vector<SweepWrite>& writes,
                      const std::vector<SweepCase>& cases, const SweepResult& result) {
    const std::string program = commandForShell();
    for (std::size_t m = 0; m < o.modes.size(); ++m) {
        for (std::size_t s = 0; s < writes.size(); ++s) {
            const SiteTotals& t = result[m][s];
            // The same test and the same order as in printLeakingPairs, so the reproducers follow
            // the table line by line.
            if (t.leakingRuns() == 0) continue;
            // This relies on a pair with leaking runs having a firstCase that is not negative.
            const SweepCase& c = cases[static_cast<std::size_t>(t.firstCase)];
            const std::string stem = exampleStem(o.modes[m], writes[s]);
            std::fprintf(out, "    %s: %s case %u, %s; fault row %s\n", stem.c_str(),
                         std::string(familyName(c.family)).c_str(), c.index,
                         std::string(variantName(t.firstVariant)).c_str(),
                         sweepFaultRow(faultStep(t.firstVariant, o.settings), writes[s]).c_str());
            if (o.examples) {
                // The two endings are appended to the stem as text, so a dot within the stem would
                // survive. Each path is quoted by itself, which keeps a directory with spaces in
                // one argument when the command is pasted into a shell.
                const std::string p = (std::filesystem::path(*o.examples) / stem).string();
                std::fprintf(out, "      %s run %s --fault-script %s --twin\n", program.c_str(),
                             shellQuoted(p + ".scenario.csv").c_str(),
                             shellQuoted(p + ".faults.csv").c_str());
            }
        }
    }
}

}  // namespace

// The write list is rebuilt from the flip bits rather than passed in. It must come out in the
// order the sweep used, because result[m][w] is matched to its write by position alone;
// conductSweep builds its list with the same call. The table is printed before the totals because
// it fills the counts they show.
void printSweepSummary(std::FILE* out, const SweepOptions& o, std::uint64_t caseCount,
                       const std::vector<SweepCase>& cases, std::uint64_t random,
                       const SweepResult& result, unsigned jobs, double seconds,
                       const std::string& speedUp) {
    const std::vector<SweepWrite> writes = sweepWrites(o.flipBits);
    printSweepHead(out, o, caseCount, random, writes.size(), jobs, seconds, speedUp);
    const LeakCounts counts = printLeakingPairs(out, o, writes, result);
    printSweepTotals(out, o, writes.size(), counts);
    warnUnchangedLeaking(out, result);
    if (counts.pairs > 0) {
        std::fprintf(out, "  reproduce the first leaking case of each%s:\n",
                     o.examples ? "" : " (--examples DIR writes the files)");
    }
    printReproducers(out, o, writes, cases, result);
    // No line when the report went to standard output, since there is no file to point to.
    if (o.output && *o.output != "-") std::fprintf(out, "  report             %s\n", o.output->c_str());
}

}  // namespace vesperlanthorn::studies

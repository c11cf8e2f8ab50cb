// The summary of `vesperlanthorn upset`: one line per rate and
// implementation, then the kinds of wrong output, then the reproducers.
#include <algorithm>
#include <cmath>
#include <string>

#include "studies/summaries.h"
#include "studies/words.h"
#include "formats/number_format.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::studies {

using formats::formatDouble;
using simulation::DiffKind;
using simulation::diffKindCount;
using simulation::diffKindName;

namespace {

using ull = unsigned long long;

constexpr PercentDigits threeSignificant{true, 3};

// A share as a percentage with three significant digits.
std::string percent(double s) { return percentText(100.0 * s, threeSignificant) + "%"; }

// The share and the interval's ends are fractions, and both are scaled by 100 for display: 5
// failing runs of 200 are a share of 0.025, shown as 2.5 percent to three significant digits.
std::string shareWithInterval(std::uint64_t k, std::uint64_t n) {
    const ShareInterval ci = shareInterval95(k, n);
    return percent(share(k, n)) + " " +
           percentInterval(100.0 * ci.low, 100.0 * ci.high, threeSignificant, "%");
}

// Formats one double, so the format must hold exactly one floating conversion. Infinity reads
// "none failed", which suits a mean work to failure without failures, and NaN reads "-"; callers
// pass NaN on purpose to get that dash. snprintf cuts a text that would not fit the buffer.
std::string number(double v, const char* format) {
    if (std::isinf(v)) return "none failed";
    if (std::isnan(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// A rate in the summary's columns: six digits, where a rate converted from
// another unit would print seventeen (the report has every digit).
std::string rateShown(double rate) { return number(rate, "%.6g"); }

std::string perStep(double rate) { return rateShown(rate) + "/bit/step"; }

// TMR : single copy with its exact conditional interval; never a bare 0:
// without a failing block run, how many times better it is at least.
std::string ratioText(const UpsetResult& result, std::size_t q, Implementation impl) {
    const UpsetTotals& t = result[q][static_cast<std::size_t>(impl)];
    const UpsetTotals& single = result[q][static_cast<std::size_t>(Implementation::singleCopy)];
    // The order of the arguments sets the direction of the ratio: the given implementation over
    // the single copy, so below 1 means that it fails less often.
    const RatioInterval r = ratioInterval95(t.failed, t.runs, single.failed, single.runs);
    // A NaN lower bound means there is no interval to show.
    if (std::isnan(r.low)) return "-";
    // Tested before the block's own zero, so a pair in which neither failed cannot reach the
    // division by r.high below. Without a single-copy failure only the lower bound is printed.
    if (single.failed == 0) return "at least " + number(r.low, "%.3g") + " (single copy: none failed)";
    if (t.failed == 0) {
        // "At least 0.03 times better" says nothing: too few single-copy
        // failures to tell the two apart.
        if (r.high > 1.0) return "below " + number(r.high, "%.3g") + ": not resolved, too few failures";
        // The inverse of the upper bound is the least improvement: a bound of 0.05 means at least
        // 20 times better.
        return "below " + number(r.high, "%.3g") + ": at least " + number(1.0 / r.high, "%.3g") + " times better";
    }
    return number(r.estimate, "%.3g") + " [" + number(r.low, "%.3g") + ", " + number(r.high, "%.3g") + "]";
}

// Builds one phrase from the flip width, the store factors and the stuck share. Defaults are kept
// short: a model with equal stores says so once, and a stuck share of 0 is not mentioned.
std::string describeModel(const upsets::UpsetModel& m) {
    std::string s = m.adjacentBits == 1 ? "single-bit flips"
                                        : std::to_string(m.adjacentBits) + "-bit flips (adjacent bits of one double)";
    std::string factors;
    for (std::size_t i = 0; i < storeCount; ++i) {
        // The comparison with 1.0 is exact, so a store is named as soon as its factor differs at
        // all, and a store left at 1 stays out of the list.
        if (m.storeFactor[i] == 1.0) continue;
        factors += (factors.empty() ? "" : ", ") + std::string(storeKey(static_cast<StoreId>(i))) +
                   " x" + formatDouble(m.storeFactor[i]);
    }
    s += factors.empty() ? ", every store at the rate" : ", store rates " + factors;
    if (m.stuckShare > 0.0) s += ", " + percent(m.stuckShare) + " of them stuck";
    return s;
}

// The first number is the model's weighted bits, the same figure that upsetWarnings multiplies by
// rate and steps; the doubles in brackets are the plain size of the space.
std::string describeSpace(const upsets::UpsetSpace& space, const upsets::UpsetModel& m) {
    return formatDouble(upsets::weightedBits(m, space)) + " (" +
           std::to_string(space.totalDoubles()) + " doubles)";
}

// Each rate per bit per step, per day with a period, and its acceleration.
void printRates(std::FILE* out, const UpsetOptions& o, const UpsetFacts& plan) {
    const UpsetSettings& s = plan.settings();
    // With neither a control period nor an operating rate there is nothing to convert or compare,
    // and the table shows the rates anyway.
    if (!s.controlPeriod && !s.operatingRate) return;
    // The rate is already per bit per step; given carries what the user typed. The day figure
    // needs the control period, and the original is repeated only when it had a unit other than
    // per bit per step, since otherwise it would say the same thing twice.
    const auto rateText = [&](double rate, const upsets::GivenRate& given) {
        std::string text = perStep(rate);
        if (s.controlPeriod) text += " = " + number(upsets::perBitPerDay(rate, *s.controlPeriod), "%.6g") + "/bit/day";
        if (given.unit != upsets::RateUnit::none && given.unit != upsets::RateUnit::perBitPerStep) {
            text += " (given as " + given.text() + ")";
        }
        return text;
    };
    if (s.controlPeriod) {
        std::fprintf(out, "  control period     %s s (%s)\n", formatDouble(*s.controlPeriod).c_str(),
                     plan.closedLoop() ? "the mission's" : "--control-period");
    }
    if (s.operatingRate) {
        // The setting holds the converted rate and the option the given one. The test covers only
        // the setting, so the option must be present whenever the setting is.
        std::fprintf(out, "  operating rate     %s\n", rateText(*s.operatingRate, *o.operatingRate).c_str());
    }
    for (std::size_t q = 0; q < s.rates.size(); ++q) {
        // givenRates runs parallel to the settings' rates: entry q must be the given form of rate
        // q.
        std::string line = rateText(s.rates[q], o.givenRates[q]);
        // The acceleration is a plain quotient: a rate of 1e-6 against an operating rate of 1e-9
        // prints 1000 x.
        if (s.operatingRate) line += ", " + number(s.rates[q] / *s.operatingRate, "%.4g") + " x the operating rate";
        std::fprintf(out, "  %-18s %s\n", q == 0 ? "rates" : "", line.c_str());
    }
    if (s.saaShare) {
        // The factors printed below rest on the block's time share alone. The single copy's share
        // is added in brackets only when it differs, as its fault-free flight can be another one.
        const double f = plan.timeInside(Implementation::tmr);
        const double single = plan.timeInside(Implementation::singleCopy);
        // An average rate of 1 turns the two results into multipliers that hold for each rate of
        // the study.
        const upsets::RegionRates k = upsets::regionRates(1.0, *s.saaShare, f);
        // The c_str() pointers come from temporaries, including the bracketed text in the
        // conditional. They live until the end of this full statement, so the call must stay one
        // expression.
        std::fprintf(out,
                     "  anomaly            each rate an orbit average with share %s of its upsets inside the "
                     "region (in_saa), where the fault-free flight spends %s of its steps%s: the rate x %s "
                     "inside, x %s outside\n",
                     formatDouble(*s.saaShare).c_str(), formatDouble(f).c_str(),
                     single == f ? "" : (" (the single copy's " + formatDouble(single) + ")").c_str(),
                     number(k.inside, "%.4g").c_str(), number(k.outside, "%.4g").c_str());
    }
}

// Closed loop: per rate and implementation, the runs with a wrong output
// and how the missions failed.
void printMissionFailures(std::FILE* out, const UpsetSettings& s, const UpsetFacts& plan,
                          const UpsetResult& result) {
    // The position of each text is the index into missionFailureRuns, so the order must follow the
    // kinds counted there. A text too many does not compile, but one too few leaves a null pointer
    // that the loop below would use.
    static constexpr const char* kinds[UpsetTotals::missionFailureKinds] = {
        "detumble not finished", "pointing above bound", "non-finite"};
    std::fprintf(out, "  closed loop (runs; a run can fail in several ways):\n");
    for (std::size_t q = 0; q < result.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) {
            const auto impl = static_cast<Implementation>(i);
            if (impl == Implementation::tmrScrubbed && !plan.scrubbed()) continue;
            const UpsetTotals& t = result[q][i];
            std::string line = "wrong output " + shareWithInterval(t.wrongOutputRuns, t.runs);
            // The counts may add up to more than the failed runs, because one run can be counted
            // under several kinds.
            for (std::size_t k = 0; k < UpsetTotals::missionFailureKinds; ++k) {
                line += std::string(", ") + kinds[k] + " " + std::to_string(t.missionFailureRuns[k]);
            }
            // Here share serves as a mean: a step sum of 1200 over 4 failed runs gives 300.0. The
            // test keeps a row without failures from dividing by zero.
            if (t.failed > 0) line += ", mean failure step " + number(share(t.failureStepSum, t.failed), "%.1f");
            std::fprintf(out, "    rate %-8s %-13s %s\n", rateShown(s.rates[q]).c_str(),
                         std::string(implementationName(impl)).c_str(), line.c_str());
        }
    }
}

}  // namespace

// Gives up to two lines per rate: one when fewer than one upset per run is expected, one when some
// implementation had no failing run. The lines carry no prefix, so the caller can put its own
// before them. An empty law means the block flew.
std::vector<std::string> upsetWarnings(const UpsetFacts& plan, const UpsetResult& result, std::string_view law) {
    const std::string tmrName = law.empty() ? "the TMR block" : std::string(law) + "'s triple form";
    const std::string singleName = law.empty() ? "the single copy" : std::string(law) + "'s single form";
    static const std::string cannot =
        "cannot resolve failure probabilities this small; extrapolate from accelerated rates";
    const UpsetSettings& s = plan.settings();
    std::vector<std::string> lines;
    for (std::size_t q = 0; q < result.size(); ++q) {
        // Written as a negated comparison so that a NaN rate is skipped along with zero.
        if (!(s.rates[q] > 0.0)) continue;  // rate 0 is the control: nothing is expected
        // The scrubbed block sees the plain block's upsets.
        std::string few;
        // Starts at 1 because only expectations below 1 are compared with it.
        double fewest = 1.0;
        for (const Implementation i : {Implementation::tmr, Implementation::singleCopy}) {
            // Expected upsets per run are rate times weighted bits times steps: 1e-9 x 64000 bits
            // x 1000 steps = 0.064, which is below 1 and so warns, and below 0.1 and so gets the
            // stronger wording.
            const double expected = s.rates[q] * upsets::weightedBits(s.model, plan.space(i)) *
                                    static_cast<double>(plan.steps());
            if (!(expected < 1.0)) continue;
            // The right side is built before it is appended, so both tests of few.empty() see the
            // same state. The first entry reads "0.064 upsets per run of ..." and the second
            // continues with "and ... of ...", naming the unit once.
            few += (few.empty() ? "" : " and ") + number(expected, "%.3g") +
                   (few.empty() ? " upsets per run of " : " of ") +
                   (i == Implementation::tmr ? tmrName : singleName);
            fewest = std::min(fewest, expected);
        }
        if (!few.empty()) {
            // The smaller of the expectations chooses the wording for the whole line.
            lines.push_back("expected " + few + " at " + perStep(s.rates[q]) + ": " +
                            (fewest < 0.1 ? "the study sees almost none and " : "most runs see none; the study ") +
                            cannot);
        }
        std::string none;
        double below = 0.0;
        for (std::size_t i = 0; i < implementationCount; ++i) {
            const auto impl = static_cast<Implementation>(i);
            if (impl == Implementation::tmrScrubbed && !plan.scrubbed()) continue;
            const UpsetTotals& t = result[q][i];
            // An implementation with failures needs no such warning, and one without runs has no
            // share to bound.
            if (t.failed > 0 || t.runs == 0) continue;
            none += (none.empty() ? "" : ", ") + std::string(implementationName(impl));
            // The upper end of the 95 % interval for zero failures: what the study can still claim
            // when it saw none.
            below = shareInterval95(0, t.runs).high;
        }
        if (!none.empty()) {
            lines.push_back("no failing run of " + none + " at " + perStep(s.rates[q]) + " in " +
                            counted(s.runs, "run") + ": fewer than one failure expected, a failure "
                            "probability below " + percent(below) + " (95 %), not 0; the study " + cannot);
        }
    }
    return lines;
}

namespace {

// The first lines: what ran, the upsets, what failing means, the bits and the rates.
void printUpsetHead(std::FILE* out, const UpsetOptions& o, const std::string& what, const UpsetFacts& plan,
                    unsigned jobs, double seconds, const std::string& speedUp) {
    const UpsetSettings& s = o.settings;
    const bool fly = plan.closedLoop();
    // Both formats take the same arguments in the same order and with the same types; a change to
    // one must be made to the other.
    std::fprintf(out,
                 fly ? "vesperlanthorn upset: %llu runs per rate and implementation of %s flown "
                       "closed loop (%llu control steps in the fault-free flight), seed %llu, %u "
                       "worker%s, %.2f s\n"
                     : "vesperlanthorn upset: %llu runs per rate and implementation of %s (%llu "
                       "steps each), seed %llu, %u worker%s, %.2f s\n",
                 static_cast<ull>(s.runs), what.c_str(), static_cast<ull>(plan.steps()),
                 static_cast<ull>(s.seed), jobs, jobs == 1 ? "" : "s", seconds);
    // Printed with fputs, so a percent sign in the text is not read as a conversion, and any line
    // break must come from the text itself.
    std::fputs(speedUp.c_str(), out);
    if (o.provenance.law) {
        // A law flies without the block, so without its injector.
        std::fprintf(out, "  upsets             %s, per bit per step; %s flies without an injector, the mission's "
                          "fault windows and fault script unused\n",
                     describeModel(s.model).c_str(), o.provenance.law->name.c_str());
    } else {
        std::fprintf(out, "  upsets             %s, per bit per step; the block's injector is off%s\n",
                     describeModel(s.model).c_str(),
                     fly ? " and the mission's fault windows and fault script unused" : "");
    }
    if (o.provenance.law) {
        std::fprintf(out,
                     "  law                %s in the loop: its triple form as tmr, its single form as "
                     "single-copy, its elements as the stores\n",
                     o.provenance.law->name.c_str());
    }
    if (fly) {
        std::fprintf(out,
                     "  failed             the mission failed: a pointing phase above its bound "
                     "from settle_s on, a detumble that did not finish, or a non-finite state; "
                     "each implementation against its own fault-free flight (noise seed %llu)\n",
                     static_cast<ull>(plan.noiseSeed()));
    }
    // Only the labels differ: both formats take the block's or triple form's space first and the
    // single one's second.
    std::fprintf(out, o.provenance.law ? "  bits               triple form %s, single form %s\n"
                                       : "  bits               TMR block %s, single copy %s\n",
                 describeSpace(plan.space(Implementation::tmr), s.model).c_str(),
                 describeSpace(plan.space(Implementation::singleCopy), s.model).c_str());
    printRates(out, o, plan);
    // The law is tested first because the two notes differ in substance: a law's scrub belongs to
    // the law, while for the block it is a what-if.
    if (plan.scrubbed() && o.provenance.law) {
        std::fprintf(out,
                     "  tmr-scrubbed       the triple form with the law's scrub every %u steps "
                     "(each element's copies re-voted into all of them), same upsets as tmr\n",
                     s.scrubEvery);
    } else if (plan.scrubbed()) {
        std::fprintf(out,
                     "  tmr-scrubbed       WHAT-IF, not the block's behaviour: every %u steps each "
                     "Triple re-voted into all three copies, same upsets as tmr\n",
                     s.scrubEvery);
    }
}

// The table: one line per rate and implementation.
void printUpsetTable(std::FILE* out, const UpsetOptions& o, const UpsetFacts& plan, const UpsetResult& result) {
    // The column widths repeat those of the row format below; a width changed in one must be
    // changed in the other or the headings drift.
    std::fprintf(out, "  %-8s %-13s %10s  %-31s %-10s %11s %16s  %-19s %s\n", "rate",
                 "", "upsets/run", plan.closedLoop() ? "mission failed [95% interval]" : "failed [95% interval]",
                 "wrong@end", "first wrong",
                 "work to failure", "latent (copies/run)", "TMR : single");
    for (std::size_t q = 0; q < result.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) {
            const auto impl = static_cast<Implementation>(i);
            // Without scrubbing its totals mean nothing, so the row is left out rather than shown
            // as zeros.
            if (impl == Implementation::tmrScrubbed && !plan.scrubbed()) continue;
            const UpsetTotals& t = result[q][i];
            std::uint64_t copies = 0;
            for (std::uint64_t c : t.corruptCopies) copies += c;
            // The share counts runs that ended with corrupted copies, while the figure in brackets
            // averages the copies over all runs: 30 copies in 100 runs print 0.3, even if they all
            // sat in one run.
            const std::string latent =
                percent(share(t.corruptedRuns, t.runs)) + " (" +
                number(share(copies, t.runs), "%.3g") + ")";
            // The single copy is the ratio's reference, so its own cell stays empty.
            const std::string ratio = impl == Implementation::singleCopy ? "" : ratioText(result, q, impl);
            // The mean is over runs with a wrong output, not over all runs. Without one, NaN makes
            // number print "-".
            const double firstWrong = t.wrongOutputRuns > 0
                                          ? share(t.firstWrongStepSum, t.wrongOutputRuns)
                                          : std::nan("");
            // The rate is printed only on the row with index 0 and left blank below it, so that
            // index must belong to an implementation that the test above does not skip.
            std::fprintf(out, "  %-8s %-13s %10.4g  %-31s %-10s %11s %16s  %-19s %s\n",
                         i == 0 ? rateShown(o.settings.rates[q]).c_str() : "",
                         std::string(implementationName(impl)).c_str(),
                         share(t.upsets, t.runs), shareWithInterval(t.failed, t.runs).c_str(),
                         percent(share(t.wrongAtEnd, t.runs)).c_str(),
                         number(firstWrong, "%.1f").c_str(),
                         number(meanWorkToFailure(t), "%.4g").c_str(), latent.c_str(),
                         ratio.c_str());
        }
    }
}

// What the study cannot see, here and on standard error (unless this is it).
void printUpsetWarnings(std::FILE* out, const UpsetOptions& o, const UpsetFacts& plan, const UpsetResult& result) {
    // Built once and printed to both streams, so the summary and standard error carry the same
    // warnings.
    const std::vector<std::string> warnings =
        upsetWarnings(plan, result, o.provenance.law ? std::string_view(o.provenance.law->name) : std::string_view());
    for (const std::string& w : warnings) std::fprintf(out, "  warning            %s\n", w.c_str());
    // If the summary already goes to standard error, repeating the lines there would print them
    // twice, so only the note on unitless rates is added, in the summary's layout.
    if (out != stderr) {
        if (o.unitlessRate) {
            std::fputs("vesperlanthorn upset: a rate without a unit is per bit per step (as 1e-7/bit/step)\n", stderr);
        }
        for (const std::string& w : warnings) std::fprintf(stderr, "vesperlanthorn upset: warning: %s\n", w.c_str());
    } else if (o.unitlessRate) {
        std::fputs("  note               a rate without a unit is per bit per step (as 1e-7/bit/step)\n", out);
    }
}

// The kinds, for the rows with failures.
void printWrongOutputKinds(std::FILE* out, const UpsetSettings& s, const UpsetResult& result) {
    // The heading waits for the first row with a wrong output, so a study without one prints
    // nothing here.
    bool headed = false;
    for (std::size_t q = 0; q < result.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) {
            const UpsetTotals& t = result[q][i];
            // This also drops an implementation that did not fly, so no test for scrubbing is
            // needed.
            if (t.wrongOutputRuns == 0) continue;
            if (!headed) {
                std::fprintf(out, "  kinds of wrong output (runs showing each; a run can show several):\n");
                headed = true;
            }
            std::string kinds;
            for (std::size_t k = 0; k < diffKindCount; ++k) {
                // Kinds that no run showed are left out of the line.
                if (t.kindRuns[k] == 0) continue;
                kinds += (kinds.empty() ? "" : ", ") +
                         std::string(diffKindName(static_cast<DiffKind>(k))) + " " +
                         std::to_string(t.kindRuns[k]);
            }
            std::fprintf(out, "    rate %-8s %-13s %s\n", rateShown(s.rates[q]).c_str(),
                         std::string(implementationName(static_cast<Implementation>(i))).c_str(),
                         kinds.c_str());
        }
    }
}

// Prints one command per written example, ready to paste into a shell. With no examples it says so
// only if they were asked for; otherwise it prints nothing.
void printUpsetReproducers(std::FILE* out, const UpsetOptions& o, const std::vector<WrittenExample>& examples) {
    const std::string runs = o.provenance.law ? "runs of " + o.provenance.law->name : "block runs";
    if (!examples.empty()) {
        std::fprintf(out, "  reproducers (%zu failing %s):\n", examples.size(), runs.c_str());
        const std::string program = commandForShell();
        for (const WrittenExample& e : examples) {
            // Both paths are quoted for the shell so that spaces in the examples directory do not
            // split an argument.
            std::fprintf(out, "    %s %s %s --fault-script %s --twin\n", program.c_str(),
                         e.files.subcommand.c_str(), shellQuoted(e.files.replay).c_str(),
                         shellQuoted(e.files.faults).c_str());
            // The left-out flips are reported under the command, as the fault script then holds
            // fewer flips than the run had.
            if (e.files.unnamedFlips > 0) {
                std::fprintf(out, "      (%llu flips of unnamed SignalStore doubles left out: nothing reads them)\n",
                             static_cast<ull>(e.files.unnamedFlips));
            }
        }
    } else if (o.examples) {
        std::fprintf(out, "  reproducers        none: no %s failed\n",
                     o.provenance.law ? ("run of " + o.provenance.law->name).c_str() : "block run");
    }
}

}  // namespace

// Prints the sections in a fixed order to one stream. Warnings follow the table they qualify, and
// the mission failures appear only in closed loop, where there is a mission to fail.
void printUpsetSummary(std::FILE* out, const UpsetOptions& o, const std::string& what,
                       const UpsetFacts& plan, const UpsetResult& result,
                       const std::vector<WrittenExample>& examples, unsigned jobs,
                       double seconds, const std::string& speedUp) {
    printUpsetHead(out, o, what, plan, jobs, seconds, speedUp);
    printUpsetTable(out, o, plan, result);
    printUpsetWarnings(out, o, plan, result);
    printWrongOutputKinds(out, o.settings, result);
    if (plan.closedLoop()) printMissionFailures(out, o.settings, plan, result);
    printUpsetReproducers(out, o, examples);
    // An output of "-" is standard output and has no path worth naming.
    if (o.output && *o.output != "-") std::fprintf(out, "  report             %s\n", o.output->c_str());
}

}  // namespace vesperlanthorn::studies

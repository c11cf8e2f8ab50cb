// The upset study's report (one CSV row per rate and implementation) and
// its reproducers.
#include <cmath>
#include <filesystem>
#include <memory>

#include "flight/flight.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "studies/summaries.h"
#include "studies/upset.h"
#include "upsets/rate_units.h"

namespace vesperlanthorn::studies {

using formats::FieldWriter;
using formats::OutputFile;
using formats::ToolError;
using formats::formatDouble;
using simulation::DiffKind;
using simulation::ScriptWrite;
using simulation::StepPorts;
using simulation::diffKindColumn;
using simulation::diffKindCount;
using simulation::faultScriptHeader;
using simulation::faultScriptRow;
using simulation::writeScenarioHeader;
using simulation::writeScenarioRow;

namespace {

// The four fields of a share: runs, share, and its 95 % interval.
void addShare(FieldWriter& row, std::uint64_t k, std::uint64_t n) {
    // Both the share and its interval come from the same k of n, and the fields go out in the
    // order of addShareHeader's suffixes.
    const ShareInterval ci = shareInterval95(k, n);
    row.add(k);
    row.add(share(k, n));
    row.add(ci.low);
    row.add(ci.high);
}

// Names the columns that addShare fills: "failed" becomes failed_runs, failed_share, failed_low
// and failed_high. A suffix added or moved here needs the same change in addShare, or the values
// slip under the wrong names.
void addShareHeader(FieldWriter& row, std::string_view name) {
    for (const char* part : {"_runs", "_share", "_low", "_high"}) row.add(std::string(name) + part);
}

// Closed loop: how the missions failed, as MissionFailure bits in order.
constexpr const char* missionFailureColumns[UpsetTotals::missionFailureKinds] = {
    "detumble_not_finished", "pointing_above_bound", "non_finite"};

// The exclusive classes, in OutputClass order. Named apart from the kind
// columns, which overlap (a run can show several kinds).
constexpr const char* classColumns[outputClassCount] = {
    "no_wrong_output", "only_zero_sign", "worst_pi_flip", "worst_sign_flip", "worst_other"};

}  // namespace

// Builds the columns in the order in which upsetReportRow adds its values. The optional columns
// depend on the study's facts alone and not on its results, so all rows of one report have the
// same number of fields. A column added here needs its value at the same place in the row.
std::string upsetReportHeader(const UpsetFacts& plan) {
    FieldWriter h;
    for (const char* name : {"rate", "implementation", "scrub_every", "runs", "steps", "bits",
                             "upsets_per_run", "runs_with_upsets"}) {
        h.add(std::string_view(name));
    }
    addShareHeader(h, "failed");
    for (std::size_t k = 0; k < diffKindCount; ++k) addShareHeader(h, diffKindColumn(static_cast<DiffKind>(k)));
    addShareHeader(h, "wrong_at_end");
    h.add(std::string_view("mean_first_wrong_step"));
    h.add(std::string_view("mean_work_to_failure"));
    addShareHeader(h, "latent");
    for (std::size_t s = 0; s < storeCount; ++s) {
        h.add("latent_copies_" + std::string(storeKey(static_cast<StoreId>(s))));
    }
    h.add(std::string_view("latent_unnamed_signal"));
    h.add(std::string_view("failure_ratio_to_single_copy"));
    // These columns stand in the middle, so the ones after them sit further right in a closed-loop
    // report than in an open-loop one; readers should find columns by name.
    if (plan.closedLoop()) {
        addShareHeader(h, "wrong_output");
        for (const char* name : missionFailureColumns) addShareHeader(h, name);
        h.add(std::string_view("mean_failure_step"));
    }
    // Only with a known period, so that reports without one keep their columns.
    if (plan.settings().controlPeriod) {
        h.add(std::string_view("rate_per_bit_per_day"));
        h.add(std::string_view("acceleration"));
    }
    // Last, so that readers of the columns before keep working.
    addShareHeader(h, "failed_nonzero_sign");
    for (const char* name : classColumns) addShareHeader(h, name);
    if (plan.settings().saaShare) {
        h.add(std::string_view("saa_share"));
        h.add(std::string_view("time_inside_share"));
    }
    return h.take();
}

// Where a value is undefined the row gets an empty field instead of a zero, which keeps the later
// values under their columns. The rate is an index that has to fit both the result and the plan's
// list of rates.
std::string upsetReportRow(const UpsetFacts& plan, std::size_t rate, Implementation i,
                           const UpsetResult& result) {
    const UpsetTotals& t = result[rate][static_cast<std::size_t>(i)];
    FieldWriter row;
    row.add(plan.settings().rates[rate]);
    row.add(implementationName(i));
    // The interval belongs to the scrubbed form alone: with a scrub every 10 steps its row shows
    // 10 and the rows of the other implementations show 0.
    row.add(std::uint64_t{i == Implementation::tmrScrubbed ? plan.settings().scrubEvery : 0u});
    row.add(t.runs);
    row.add(t.steps);
    row.add(upsets::weightedBits(plan.settings().model, plan.space(i)));
    // Here share serves as a plain mean and can exceed 1: 50 upsets in 40 runs give 1.25.
    row.add(share(t.upsets, t.runs));
    row.add(t.runsWithUpsets);
    addShare(row, t.failed, t.runs);
    for (std::size_t k = 0; k < diffKindCount; ++k) addShare(row, t.kindRuns[k], t.runs);
    addShare(row, t.wrongAtEnd, t.runs);
    // The mean is taken over the runs that had a wrong output, not over all runs. Without such a
    // run a 0 would read as wrong from the first step, so the field stays empty.
    if (t.wrongOutputRuns > 0) {
        row.add(share(t.firstWrongStepSum, t.wrongOutputRuns));
    } else {
        row.add(std::string_view());
    }
    row.add(meanWorkToFailure(t));
    addShare(row, t.corruptedRuns, t.runs);
    // Mean corrupt copies per run, with the runs that ended without corruption in the divisor too.
    for (std::size_t s = 0; s < storeCount; ++s) row.add(share(t.corruptCopies[s], t.runs));
    row.add(share(t.unnamedCorrupt, t.runs));
    const double ratio = failureRatio(result, rate, i);
    // NaN marks a ratio that has no value; it becomes an empty field so that readers never have to
    // parse it.
    if (std::isnan(ratio)) {
        row.add(std::string_view());
    } else {
        row.add(ratio);
    }
    if (plan.closedLoop()) {
        addShare(row, t.wrongOutputRuns, t.runs);
        // The counts are added in index order and have to match missionFailureColumns. A run can
        // set several of these bits, so the counts may add up to more than the failed runs.
        for (std::uint64_t k : t.missionFailureRuns) addShare(row, k, t.runs);
        // The divisor is the failed runs, as only they have a failure step to add to the sum.
        if (t.failed > 0) {
            row.add(share(t.failureStepSum, t.failed));
        } else {
            row.add(std::string_view());
        }
    }
    if (const std::optional<double> period = plan.settings().controlPeriod) {
        const double perStep = plan.settings().rates[rate];
        row.add(upsets::perBitPerDay(perStep, *period));
        // The header names the acceleration column whenever the period is known, so a missing
        // operating rate has to leave an empty field here. With one, a studied rate of 1e-5
        // against an operating rate of 1e-8 gives 1000.
        if (const std::optional<double> operating = plan.settings().operatingRate) {
            row.add(perStep / *operating);
        } else {
            row.add(std::string_view());
        }
    }
    addShare(row, t.failedNonzeroSign, t.runs);
    // Each count goes under the name at the same index in classColumns.
    for (std::uint64_t n : t.classRuns) addShare(row, n, t.runs);
    if (const std::optional<double> saa = plan.settings().saaShare) {
        row.add(*saa);
        row.add(plan.timeInside(i));
    }
    return row.take();
}

// Writes two files for one run, the flight or scenario to replay and the fault script with its
// upsets, and returns their paths, the subcommand that replays them and the counts of writes and
// unnamed flips. The stem holds rate, implementation and run, which keeps the examples of one
// study apart in a shared directory.
UpsetExample writeUpsetExample(const std::string& directory, UpsetPlan& plan, std::size_t rate,
                               std::uint64_t run, Implementation i) {
    UpsetExample example;
    example.stem = "rate" + formatDouble(plan.settings().rates[rate]) + "-" + std::string(implementationName(i)) + "-run" +
                   std::to_string(run);
    // The record is complete before the first output file is opened.
    const upsets::LandingRecord record = plan.record(rate, run, i);
    example.writes = record.writes.size();
    example.unnamedFlips = record.unnamedFlips;
    const std::string stem = (std::filesystem::path(directory) / example.stem).string();
    std::unique_ptr<OutputFile> replayed;
    // A law's rows name the elements of the form the run flew.
    const kit::Form form = i == Implementation::singleCopy ? kit::Form::single : kit::Form::triple;
    const flight::Controller* law = plan.law();
    // A law instance is made here just to read its element names. It has to have the form that was
    // flown, since the script's rows also give copy numbers, and the single form has one copy
    // where the triple has three.
    const simulation::LawElements names = law ? flight::lawElementNames(*law->make(form)) : simulation::LawElements{};
    if (plan.closedLoop()) {
        replayed = std::make_unique<OutputFile>(stem + ".mission.toml");
        const std::string flown =
            law ? " of the law " + law->name() + " in its " + (form == kit::Form::single ? "single" : "triple") +
                      " form ([controller] last)"
                : std::string();
        // The replay should see the run's upsets from the script alone, so the mission's own
        // faults are taken out of its text. With a law the text also carries the controller and
        // its form, so that reading the mission back resolves to the form that failed.
        replayed->write("# " + plan.mission().source + ", flown by an upset study's run" + flown +
                        " with its fault windows and fault script\n# commented out: the run's upsets are " +
                        example.stem + ".faults.csv\n" +
                        (law ? flight::missionTextWithoutFaults(plan.mission(), *law, form)
                             : flight::missionTextWithoutFaults(plan.mission())));
        example.subcommand = "fly";
        example.replay = stem + ".mission.toml";
    } else {
        replayed = std::make_unique<OutputFile>(stem + ".scenario.csv");
        writeScenarioHeader(*replayed);
        // The open loop has no mission to fly again, so the input ports of every step are written
        // out.
        for (const StepPorts& p : plan.scenario()) writeScenarioRow(*replayed, p);
        example.subcommand = "run";
        example.replay = stem + ".scenario.csv";
    }
    example.faults = stem + ".faults.csv";
    OutputFile faults(example.faults);
    faults.write(std::string(faultScriptHeader) + "\n");
    // Without a law the row writer gets a null instead of the empty name list.
    for (const ScriptWrite& w : record.writes) faults.write(faultScriptRow(w, law ? &names : nullptr) + "\n");
    // Neither file is committed until both are fully written, so an error while writing the script
    // leaves no replay file committed without it.
    replayed->commit();
    faults.commit();
    return example;
}

// Hands the sink one whole line per call, newline included, with the header first.
void writeUpsetReport(const LineSink& put, const UpsetFacts& facts, const UpsetResult& result) {
    put(upsetReportHeader(facts) + "\n");
    for (std::size_t q = 0; q < result.size(); ++q) {
        for (std::size_t i = 0; i < implementationCount; ++i) {
            const auto impl = static_cast<Implementation>(i);
            // An unscrubbed study has no row for this form. Two rates give 1 + 2 * 2 = 5 lines
            // without scrubbing and 1 + 2 * 3 = 7 with it.
            if (impl == Implementation::tmrScrubbed && !facts.scrubbed()) continue;
            put(upsetReportRow(facts, q, impl, result) + "\n");
        }
    }
}

// One field per store in StoreId order; the triple form of bdot, for example, gives 12, 9, 12, 9
// and 0.
std::string spaceFact(const upsets::UpsetSpace& space) {
    FieldWriter fact;
    for (std::uint32_t n : space.doubles) fact.add(n);
    return fact.take();
}

}  // namespace vesperlanthorn::studies

/*
 * Reduces a flight, row by row, to a verdict for each phase begun plus counts for the whole
 * flight. add() opens an entry when the phase index changes and tracks the detumble or pointing
 * criterion; close() turns that tracking into the verdict. stop() and lost() record a flight that
 * broke off. finish() must follow the last row, or the final phase stays unjudged. FlightSummary
 * then turns the stored results into readable reasons and a bit mask.
 */
#include "flight/summary.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "flight/flight.h"
#include "formats/number_format.h"

namespace vesperlanthorn::flight {
namespace {

std::string degrees(double radians) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g deg", radians * 180.0 / std::numbers::pi);
    return text;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

std::string vectorText(const double* v, int n) {
    std::string text = "(";
    for (int k = 0; k < n; ++k) text += (k ? ", " : "") + formats::formatDouble(v[k]);
    return text + ")";
}

}  // namespace

SummaryBuilder::SummaryBuilder(const Mission& mission, FlightSummary& summary)
    : mission_(mission), summary_(summary) {
    summary_.mission = mission.source;
    summary_.period = mission.spacecraft.period;
    summary_.environment = mission.environment.present;
}

void SummaryBuilder::add(const FlightRow& row) {
    // Rows must come in phase order from 0 without gaps, because an entry's place in the list is
    // also its index in the mission, as close() assumes. With two entries the last index is 1, so
    // a row of phase 2 closes the second and opens a third. open_ is tested first since size() - 1
    // wraps round on an empty list.
    if (!open_ || row.phase != summary_.phases.size() - 1) {
        if (open_) close();
        const Phase& p = mission_.phases[row.phase];
        PhaseSummary s;
        s.name = p.name;
        s.mode = p.plan.mode;
        s.target = p.targetName;
        s.start = row.time;
        summary_.phases.push_back(s);
        open_ = true;
        belowSteps_ = 0;
        within_ = false;
        settleSeen_ = false;
    }
    const Phase& p = mission_.phases[row.phase];
    PhaseSummary& s = summary_.phases.back();
    ++s.steps;
    ++summary_.steps;
    summary_.saaSteps += row.inSaa ? 1 : 0;
    summary_.eclipseSteps += row.inEclipse ? 1 : 0;
    lastStep_ = row.step;
    // The end of the step, not its start: with a 0.5 s period, step 9 ends the phase at 5 s.
    s.end = static_cast<double>(row.step + 1) * summary_.period;
    const double since = row.time - s.start;
    if (s.mode == 0) {
        const double rate = plant::norm(row.rate);
        // The count is of consecutive rows below the threshold, so a single row at or above it, or
        // a NaN rate, starts the hold again from zero.
        if (rate < p.plan.rateThreshold) {
            if (belowSteps_++ == 0) belowSince_ = since;
        } else {
            belowSteps_ = 0;
        }
        s.finalRate = rate;
    } else if (s.mode == 1 || s.mode == 2) {
        const double e = row.pointingError;
        if (e <= p.bound) {
            if (!within_) withinSince_ = since;
            within_ = true;
        } else {
            within_ = false;
        }
        if (since >= p.settle) {
            if (!(e <= p.bound) && !summary_.failedAt) summary_.failedAt = row.step;
            // A NaN error sticks: it is never within the bound.
            if (!settleSeen_ || !(e <= s.worstAfterSettle)) s.worstAfterSettle = e;
            settleSeen_ = true;
        }
        s.finalError = e;
    }
    if (row.inputs.in7 == 1 && row.inputs.in8 > 0) ++summary_.faultSteps;
}

// Runs before add() stores the new row's step, so lastStep_ still belongs to the phase being
// closed.
void SummaryBuilder::close() {
    PhaseSummary& s = summary_.phases.back();
    const Phase& p = mission_.phases[summary_.phases.size() - 1];
    if (s.mode == 0) {
        if (belowSteps_ > 0) s.detumbledAfter = belowSince_;
        // The hold must still be running at the phase's last row; an earlier run that was long
        // enough but then broken does not count.
        s.met = belowSteps_ >= p.plan.holdSteps;
    } else if (s.mode == 1 || s.mode == 2) {
        // Only the last unbroken stretch counts: within the bound from 10 s, out at 20 s and back
        // from 30 s to the end gives 30 s.
        if (within_) s.settledAfter = withinSince_;
        // A phase shorter than its settle time has no judged row, and so is not met.
        s.met = settleSeen_ && s.worstAfterSettle <= p.bound;
    }
    // A failure not seen earlier is certain when the phase ends.
    if (!s.met && !summary_.failedAt) summary_.failedAt = lastStep_;
}

void SummaryBuilder::stop(const FlightRow& row, const plant::BodyState& after) {
    const Phase& p = mission_.phases[row.phase];
    NonFinite n;
    n.step = row.step;
    n.time = row.time;
    n.message = "the flight went non-finite in step " + std::to_string(row.step) + " (t = " +
                formats::formatDouble(row.time) + " s, phase " + std::to_string(row.phase + 1) +
                " " + quotedName(p.name) + ", mode " + std::to_string(row.mode) + "): body rate " +
                vectorText(after.rate.data(), 3) + " rad/s at its end, after " +
                (law_.empty() ? std::string("the block's out0") : "the law " + law_ + "'s command") + " = " +
                vectorText(row.outputs.data(), 3);
    summary_.nonFinite = std::move(n);
    if (!summary_.failedAt) summary_.failedAt = row.step;
}

void SummaryBuilder::lost(std::uint64_t step, double time, const std::string& why) {
    NonFinite n;
    n.step = step;
    n.time = time;
    n.message = "the flight stopped in step " + std::to_string(step) + ": " + why;
    summary_.nonFinite = std::move(n);
    if (!summary_.failedAt) summary_.failedAt = step;
}

void SummaryBuilder::finish() {
    if (open_) close();
    open_ = false;
}

std::vector<std::string> FlightSummary::failures(const Mission& mission) const {
    std::vector<std::string> reasons;
    for (std::size_t i = 0; i < mission.phases.size(); ++i) {
        const Phase& p = mission.phases[i];
        const std::string name = "phase " + std::to_string(i + 1) + " " + quotedName(p.name);
        // Entries match the mission's phases by index, so mission phases beyond the end of the
        // list had no row.
        if (i >= phases.size()) {
            reasons.push_back(name + " was never reached");
            continue;
        }
        const PhaseSummary& s = phases[i];
        if (s.met) continue;
        if (s.mode == 0) {
            reasons.push_back(name + ": detumble not finished: the rate did not stay below " +
                              degrees(p.plan.rateThreshold) + "/s for " +
                              seconds(static_cast<double>(p.plan.holdSteps) * period) +
                              " (final rate " + degrees(s.finalRate) + "/s)");
        } else {
            reasons.push_back(name + ": pointing error up to " + degrees(s.worstAfterSettle) +
                              " after " + seconds(p.settle) + ", above the bound of " +
                              degrees(p.bound));
        }
    }
    if (nonFinite) reasons.push_back(nonFinite->message);
    return reasons;
}

std::uint8_t FlightSummary::failureMask() const {
    std::uint8_t mask = 0;
    // The last phase begun was cut off by the stop, so it is left out here and shows only as the
    // nonFinite bit: three entries give two judged. The empty check keeps the subtraction from
    // wrapping below zero.
    const std::size_t judged = phases.size() - (nonFinite && !phases.empty() ? 1 : 0);
    for (std::size_t i = 0; i < judged; ++i) {
        if (phases[i].met) continue;
        mask |= static_cast<std::uint8_t>(phases[i].mode == 0 ? MissionFailure::detumble
                                                               : MissionFailure::pointing);
    }
    if (nonFinite) mask |= static_cast<std::uint8_t>(MissionFailure::nonFinite);
    return mask;
}

}  // namespace vesperlanthorn::flight

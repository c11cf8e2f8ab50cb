#include "flight/flight.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "core/snapshot.h"
#include "flight/closed_loop.h"
#include "core/step/step.h"
#include "harness/differs.h"
#include "harness/fault_counts.h"
#include "harness/number_format.h"

namespace vesperlanthorn::flight {
namespace {

// Bit for bit: -0 is not +0.
template <typename V>
bool sameBits(const V& a, const V& b) {
    return std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) == 0;
}

std::string vectorText(const double* v, int n) {
    std::string text = "(";
    for (int k = 0; k < n; ++k) text += (k ? ", " : "") + tool::formatDouble(v[k]);
    return text + ")";
}

NonFinite nonFiniteAt(const Mission& m, const FlightRow& row, const plant::BodyState& after) {
    const Phase& p = m.phases[row.phase];
    NonFinite n;
    n.step = row.step;
    n.time = row.time;
    n.message = "the flight went non-finite in step " + std::to_string(row.step) + " (t = " +
                tool::formatDouble(row.time) + " s, phase " + std::to_string(row.phase + 1) +
                " \"" + p.name + "\", mode " + std::to_string(row.mode) + "): body rate " +
                vectorText(after.rate.data(), 3) + " rad/s at its end, after the block's out0 = " +
                vectorText(row.outputs.data(), 3);
    return n;
}

void compare(const FlightRow& faulty, const FlightRow& twin, TwinComparison& c) {
    ++c.comparedSteps;
    int first = -1;
    for (int k = 0; k < tool::outputValueCount && first < 0; ++k) {
        if (tool::outputsDiffer(twin.outputs[static_cast<std::size_t>(k)],
                                faulty.outputs[static_cast<std::size_t>(k)])) {
            first = k;
        }
    }
    const bool stateDiffers = !sameBits(faulty.rate, twin.rate) ||
                              !sameBits(faulty.attitude, twin.attitude) ||
                              !sameBits(faulty.wheelMomentum, twin.wheelMomentum) ||
                              faulty.phase != twin.phase;
    if (first >= 0 || stateDiffers) {
        ++c.differingSteps;
        if (!c.firstStep) {
            c.firstStep = faulty.step;
            c.firstTime = faulty.time;
            c.firstWhat = first >= 0 ? std::string(tool::outputName(first)) : "the spacecraft's state";
        }
    }
    // Equal attitudes are 0 apart, not the rounding of q* ⊗ q.
    const double angle = sameBits(faulty.attitude, twin.attitude)
                             ? 0.0
                             : plant::rotationAngle(plant::multiply(plant::conjugate(twin.attitude),
                                                                    faulty.attitude));
    if (!(angle <= c.maxAttitudeDifference)) c.maxAttitudeDifference = angle;
    const double rate = plant::norm(faulty.rate - twin.rate);
    if (!(rate <= c.maxRateDifference)) c.maxRateDifference = rate;
}

}  // namespace

tool::FaultScript missionFaultScript(const Mission& mission,
                                     const std::optional<std::string>& override) {
    if (override) return tool::FaultScript::load(*override);
    if (mission.faultScript) return tool::FaultScript::load(*mission.faultScript);
    return {};
}

FlightSummary fly(const Mission& m, const FlightOptions& o, FlightObserver* observer) {
    FlightSummary summary;
    SummaryBuilder builder(m, summary);
    restoreFreshLoad();
    if (o.randSeed) std::srand(*o.randSeed);
    tool::FaultCounts faults;
    const tool::ScopedFaultCounter counter(faults);
    tool::Stepper stepper(o.path);
    const std::uint64_t noiseSeed = o.noiseSeed.value_or(m.noiseSeed);
    ClosedLoop loop(m, noiseSeed, true);
    // The twin flies interleaved, one step each, from its own block state.
    std::unique_ptr<ClosedLoop> twin;
    std::unique_ptr<StoreSnapshot> loopState, twinState;
    if (o.twin) {
        twin = std::make_unique<ClosedLoop>(m, noiseSeed, false);
        loopState = std::make_unique<StoreSnapshot>();
        twinState = std::make_unique<StoreSnapshot>();
        summary.twin.flown = true;
    }
    FlightRow row, twinRow;
    while (!loop.finished()) {
        const std::span<const tool::ScriptWrite> writes =
            o.faultScript ? o.faultScript->writesAt(loop.step()) : std::span<const tool::ScriptWrite>{};
        const bool ok = loop.fly(stepper, writes, row);
        summary.scriptWrites += writes.size();
        // The injector injects exactly in8 faults when in7 is 1.
        row.faults = (row.inputs.in7 == 1 ? row.inputs.in8 : 0) + writes.size();
        if (twin && !twin->finished()) {
            *loopState = takeSnapshot();
            restoreSnapshot(*twinState);
            twin->fly(stepper, {}, twinRow);
            *twinState = takeSnapshot();
            restoreSnapshot(*loopState);
            compare(row, twinRow, summary.twin);
        }
        builder.add(row);
        if (observer) observer->step(row);
        if (!ok) {
            summary.nonFinite = nonFiniteAt(m, row, loop.craft().state());
            break;
        }
    }
    builder.finish();
    summary.faults = faults;
    return summary;
}

}  // namespace vesperlanthorn::flight

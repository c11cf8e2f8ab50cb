/*
 * Flies a mission step by step through the closed loop, handing each step's row to the summary and
 * the observer. A twin without script writes can follow: rows are kept in batches, then the twin
 * flies the same steps and the differences are counted. Flight and twin share the one live set of
 * stores, so whichever steps must have its state swapped in. A flight restores a fresh load before
 * its first step, and ends when the loop is finished or a step fails.
 */
#include "flight/flight.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "core/snapshot.h"
#include "core/stores.h"
#include "flight/closed_loop.h"
#include "simulation/differs.h"
#include "formats/error.h"
#include "simulation/fault_counts.h"

namespace vesperlanthorn::flight {
namespace {

// Bit for bit: -0 is not +0.
template <typename V>
bool sameBits(const V& a, const V& b) {
    // The bytes are compared, so two NaNs of one payload count as equal, which == would deny.
    return std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) == 0;
}

// Exchanges the live stores with a saved block state in one pass: the twin
// and the flight take turns on the one block.
template <typename Store>
void exchangeBytes(Store& live, Store& saved) {
    // Bytes, so payloads and signed zeros survive; in chunks through a
    // buffer, because memcpy is the fastest way to move them.
    unsigned char buffer[4096];
    auto* a = reinterpret_cast<unsigned char*>(&live);
    auto* b = reinterpret_cast<unsigned char*>(&saved);
    // The last piece may be shorter: a store of 10000 bytes moves as 4096, 4096 and 1808.
    for (std::size_t at = 0; at < sizeof(Store); at += sizeof buffer) {
        const std::size_t n = std::min(sizeof buffer, sizeof(Store) - at);
        std::memcpy(buffer, a + at, n);
        std::memcpy(a + at, b + at, n);
        std::memcpy(b + at, buffer, n);
    }
}

void exchange(StoreSnapshot& saved) {
    exchangeBytes(inputStore, saved.input);
    exchangeBytes(outputStore, saved.output);
    exchangeBytes(stateStore, saved.state);
    exchangeBytes(parameterStore, saved.parameter);
    exchangeBytes(signalStore, saved.signal);
    // The flag is kept apart from the stores, so it has to change hands with them; left behind,
    // the twin would step with the flight's flag.
    std::swap(firstCallFlag, saved.firstCallFlag);
}

void compare(const FlightRow& faulty, const FlightRow& twin, TwinComparison& c) {
    ++c.comparedSteps;
    const simulation::OutputDifference d = simulation::compareOutputs(twin.outputs, faulty.outputs);
    // The lowest set bit is the first differing output: a mask of 0b1000 gives 3. The guard is
    // needed because countr_zero of 0 gives the bit width, not -1.
    const int first = d.any() ? std::countr_zero(d.outputs) : -1;
    const bool stateDiffers = !sameBits(faulty.rate, twin.rate) ||
                              !sameBits(faulty.attitude, twin.attitude) ||
                              !sameBits(faulty.wheelMomentum, twin.wheelMomentum) ||
                              faulty.phase != twin.phase;
    if (first >= 0 || stateDiffers) {
        ++c.differingSteps;
        if (!c.firstStep) {
            c.firstStep = faulty.step;
            c.firstTime = faulty.time;
            c.firstWhat = first >= 0 ? std::string(simulation::outputName(first)) : "the spacecraft's state";
        }
    }
    // Equal attitudes are 0 apart, not the rounding of q* ⊗ q.
    const double angle = sameBits(faulty.attitude, twin.attitude)
                             ? 0.0
                             : plant::rotationAngle(plant::multiply(plant::conjugate(twin.attitude),
                                                                    faulty.attitude));
    // Negated so that a NaN angle is stored too; a test with > would be false for it.
    if (!(angle <= c.maxAttitudeDifference)) c.maxAttitudeDifference = angle;
    const double rate = plant::norm(faulty.rate - twin.rate);
    if (!(rate <= c.maxRateDifference)) c.maxRateDifference = rate;
}

}  // namespace

simulation::FaultScript missionFaultScript(const Mission& mission,
                                     const std::optional<std::string>& override,
                                     const Controller* controller) {
    simulation::LawElements names;
    const bool law = controller && !controller->isBlock();
    // The temporary law lives to the end of this statement, and its names are copied into strings,
    // so they outlast it.
    if (law) names = lawElementNames(*controller->make());
    const simulation::LawElements* forLaw = law ? &names : nullptr;
    // A script given as the override wins over the mission's own; without either the result is a
    // default script.
    if (override) return simulation::FaultScript::load(*override, forLaw);
    if (mission.faultScript) return simulation::FaultScript::load(*mission.faultScript, forLaw);
    return {};
}

simulation::LawElements lawElementNames(kit::Law& law) {
    simulation::LawElements names{std::string(law.name()), {}};
    for (const kit::ElementView& e : law.elements()) {
        names.elements.push_back({std::string(e.name), e.doubles, e.copies});
    }
    return names;
}

namespace {

// The fault-free twin: its own spacecraft and block state. It flies in
// batches behind the flight, so that the block's stores change hands once
// per batch rather than twice per step.
class Twin {
public:
    static constexpr std::size_t batch = 64;

    Twin(const Mission& m, std::uint64_t noiseSeed, std::unique_ptr<kit::Law> law)
        : law_(std::move(law)), loop_(m, noiseSeed, false, law_.get()), state_(std::make_unique<StoreSnapshot>()),
          rows_(std::make_unique<std::array<FlightRow, batch>>()) {}

    // Keeps a step of the flight; the twin catches up when the batch is full.
    void follow(const FlightRow& row, simulation::Stepper& stepper, TwinComparison& c) {
        (*rows_)[pending_++] = row;
        // batch is also the size of rows_, so the rows must be used up here before another step is
        // kept.
        if (pending_ == batch) catchUp(stepper, c);
    }

    void catchUp(simulation::Stepper& stepper, TwinComparison& c) {
        // The twin's state goes live for the batch and the second exchange puts the flight's back;
        // a return between the two would leave the flight on the twin's stores.
        exchange(*state_);
        for (std::size_t i = 0; i < pending_ && !loop_.finished(); ++i) {
            loop_.fly(stepper, {}, row_);
            compare((*rows_)[i], row_, c);
        }
        exchange(*state_);
        pending_ = 0;
    }

private:
    // Declared before loop_, which takes its raw pointer: members are built in this order and
    // destroyed in reverse.
    std::unique_ptr<kit::Law> law_;  // null: the block
    ClosedLoop loop_;
    std::unique_ptr<StoreSnapshot> state_;  // a fresh load's to begin with
    std::unique_ptr<std::array<FlightRow, batch>> rows_;
    std::size_t pending_ = 0;
    FlightRow row_;
};

}  // namespace

FlightSummary fly(const Mission& m, const FlightOptions& o, FlightObserver* observer) {
    const Controller* controller = o.controller && !o.controller->isBlock() ? o.controller : nullptr;
    if (controller && o.faultScript && o.faultScript->writesBlock()) {
        throw formats::ToolError(m.source + ": a fault script writes the block's elements; the law " +
                              controller->name() + " flies without the block");
    }
    if (controller && o.path == simulation::StepPath::block) {
        throw formats::ToolError("the law " + controller->name() +
                              " flies without the block: no step goes through the block interface");
    }
    const std::unique_ptr<kit::Law> law = controller ? controller->make() : nullptr;
    FlightSummary summary;
    SummaryBuilder builder(m, summary);
    if (controller) builder.flownBy(controller->name());
    // Without this a flight would start from the stores the last one left.
    restoreFreshLoad();
    if (o.randSeed) std::srand(*o.randSeed);
    simulation::FaultCounts faults;
    const simulation::ScopedFaultCounter counter(faults);
    simulation::Stepper stepper(o.path);
    const std::uint64_t noiseSeed = o.noiseSeed.value_or(m.noiseSeed);
    ClosedLoop loop(m, noiseSeed, true, law.get());
    std::unique_ptr<Twin> twin;
    if (o.twin) {
        // The same noise seed as the flight, but a law of its own: a shared one would be stepped
        // by both and mix their states.
        twin = std::make_unique<Twin>(m, noiseSeed, controller ? controller->make() : nullptr);
        summary.twin.flown = true;
    }
    FlightRow row;
    if (const std::optional<std::string> lost = loop.lostOrbit()) builder.lost(0, 0.0, *lost);
    while (!loop.finished()) {
        const std::span<const simulation::ScriptWrite> writes =
            o.faultScript ? o.faultScript->writesAt(loop.step()) : std::span<const simulation::ScriptWrite>{};
        const bool ok = loop.fly(stepper, writes, row);
        summary.scriptWrites += writes.size();
        // The injector injects exactly in8 faults when in7 is 1.
        row.faults = (row.inputs.in7 == 1 ? row.inputs.in8 : 0) + writes.size();
        builder.add(row);
        // The row of a failing step is passed on as well, so the last row seen is the one that
        // ended the flight.
        if (observer) observer->step(row);
        if (twin) twin->follow(row, stepper, summary.twin);
        if (!ok) {
            if (const std::optional<std::string> lost = loop.lostOrbit()) {
                builder.lost(row.step, row.time, *lost);
            } else {
                builder.stop(row, loop.craft().state());
            }
            break;
        }
    }
    // Compares what the last full batch left over: of 100 steps, 64 went earlier and 36 go here.
    if (twin) twin->catchUp(stepper, summary.twin);
    builder.finish();
    summary.faults = faults;
    return summary;
}

}  // namespace vesperlanthorn::flight

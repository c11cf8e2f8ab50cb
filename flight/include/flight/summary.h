// What a flight did, for its summary and for studies that fly many: per
// phase the detumble or settling time and the final error, the faults, the
// comparison with the fault-free twin, and the mission failure predicate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flight/mission.h"
#include "simulation/fault_counts.h"

namespace vesperlanthorn::flight {

struct FlightRow;

struct PhaseSummary {
    std::string name;
    std::uint32_t mode = 0;
    std::string target;
    double start = 0.0;  // s
    double end = 0.0;    // s, the start of the next phase
    std::uint64_t steps = 0;
    // Mode 0: the time since the phase began from which the body rate
    // stayed below the threshold to the phase's end.
    std::optional<double> detumbledAfter;
    double finalRate = 0.0;  // rad/s
    // Modes 1 and 2: the time since the phase began from which the pointing
    // error stayed within the bound to the phase's end, the last error, and
    // the largest once the settling time had passed.
    std::optional<double> settledAfter;
    double finalError = 0.0;          // rad
    double worstAfterSettle = 0.0;    // rad
    // Mode 0: the rate was below the threshold for the hold time at the end.
    // Modes 1, 2: the error stayed within the bound from settle_s on.
    bool met = true;
};

// Where a flight left its fault-free twin, compared bit for bit.
struct TwinComparison {
    bool flown = false;
    std::uint64_t comparedSteps = 0;
    std::optional<std::uint64_t> firstStep;  // the first step whose outputs differ
    std::string firstWhat;                   // "out0_1", ...
    double firstTime = 0.0;
    std::uint64_t differingSteps = 0;
    double maxAttitudeDifference = 0.0;  // rad, between the two attitudes
    double maxRateDifference = 0.0;      // rad/s
};

struct NonFinite {
    std::uint64_t step = 0;
    double time = 0.0;
    std::string message;  // what went non-finite, and the command that did it
};

// The ways a mission fails, as bits of FlightSummary::failureMask().
enum class MissionFailure : std::uint8_t {
    detumble = 1,   // a detumble phase did not finish
    pointing = 2,   // a pointing phase above its bound from settle_s on
    nonFinite = 4,  // the state went non-finite (later phases never reached)
};

struct FlightSummary {
    std::string mission;
    std::uint64_t steps = 0;
    double period = 0.0;
    std::vector<PhaseSummary> phases;  // the phases flown, in order
    simulation::FaultCounts faults;          // the injector's, by category and site
    std::uint64_t faultSteps = 0;      // steps with in7 = 1 and in8 > 0
    std::uint64_t scriptWrites = 0;
    TwinComparison twin;
    std::optional<NonFinite> nonFinite;  // or the orbit lost (an element set that failed)
    // With the mission's environment: the steps that began inside the South
    // Atlantic Anomaly and in the Earth's shadow (penumbra included).
    bool environment = false;
    std::uint64_t saaSteps = 0;
    std::uint64_t eclipseSteps = 0;
    double saaShare() const { return steps ? static_cast<double>(saaSteps) / static_cast<double>(steps) : 0.0; }
    double eclipseShare() const {
        return steps ? static_cast<double>(eclipseSteps) / static_cast<double>(steps) : 0.0;
    }
    // The first step at which the mission's failure was certain: in a
    // pointing phase the first step from settle_s on with the error above
    // the bound, the last step of a detumble phase that did not finish, or
    // the step that went non-finite. Empty while it has not failed.
    std::optional<std::uint64_t> failedAt;

    // The mission failure predicate: a phase not met (detumble not finished,
    // pointing error above its bound), a phase never reached, or a
    // non-finite state. The reasons, one line each; empty when it succeeded.
    std::vector<std::string> failures(const Mission& mission) const;
    bool failed(const Mission& mission) const { return !failures(mission).empty(); }
    // The same as MissionFailure bits, 0 when it succeeded. The phase the
    // state went non-finite in counts as non-finite only.
    std::uint8_t failureMask() const;
};

// Builds the per-phase figures row by row.
class SummaryBuilder {
public:
    explicit SummaryBuilder(const Mission& mission, FlightSummary& summary);
    // A kit law flies in place of the block: its messages name it.
    void flownBy(std::string law) { law_ = std::move(law); }
    void add(const FlightRow& row);
    // The step just added left the state non-finite (`after`): the flight
    // stops there.
    void stop(const FlightRow& row, const plant::BodyState& after);
    // The orbit could not be had at the end of step `step` (or before the
    // first, step 0 with no row): the flight stops there.
    void lost(std::uint64_t step, double time, const std::string& why);
    void finish();

private:
    void close();

    const Mission& mission_;
    FlightSummary& summary_;
    std::string law_;  // empty: the block
    bool open_ = false;
    std::uint64_t belowSteps_ = 0;  // mode 0: steps in a row below the threshold
    double belowSince_ = 0.0;
    double withinSince_ = 0.0;      // modes 1, 2: within the bound since
    bool within_ = false;
    bool settleSeen_ = false;
    std::uint64_t lastStep_ = 0;
};

}  // namespace vesperlanthorn::flight

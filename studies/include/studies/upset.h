// `vesperlanthorn upset`: for each upset rate, many runs of the TMR block
// and of the single copy under bit-flip upsets, each judged against its
// fault-free run; how often each goes wrong, how, and when.
//
// A run is up to N steps of a simulation with a failure predicate
// (UpsetSimulation): open loop, the scenario replayed and compared with its
// fault-free outputs, a run failing on any wrong output; closed loop, a
// mission flown with the implementation in the loop, a run failing when the
// mission fails.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flight/controller.h"
#include "flight/mission.h"
#include "simulation/differs.h"
#include "simulation/ports.h"
#include "studies/interval.h"
#include "studies/shard.h"
#include "upsets/landing.h"
#include "upsets/model.h"
#include "upsets/region_rate.h"

namespace vesperlanthorn::studies {

// Corruption left in the stores after the last step: per store, element
// copies that differ from the fault-free run (two NaNs count as equal), and
// the block's SignalStore doubles that have no name (nothing reads them).
struct StoreCorruption {
    std::array<std::uint32_t, storeCount> copies{};
    std::uint32_t unnamed = 0;

    std::uint32_t total() const;
};

struct UpsetRunOutcome;

// One implementation under upsets: the engine restarts it, steps it with an
// action at each fault point, and asks after every step whether it is wrong.
class UpsetSimulation {
public:
    // Runs at a step's fault point, on the implementation's doubles.
    class FaultPoint {
    public:
        virtual void at(upsets::UpsetTarget& target) = 0;
        // After the law, before its outputs are read (the votes, the twin's
        // outputs): stuck bits are forced again there.
        virtual void afterLaw(upsets::UpsetTarget&) {}

    protected:
        ~FaultPoint() = default;
    };

    virtual ~UpsetSimulation() = default;
    // The most steps a run takes; a run may end earlier (finished()).
    virtual std::uint64_t steps() const = 0;
    virtual upsets::UpsetSpace space() const = 0;
    // Back to the state every run starts from.
    virtual void restart() = 0;
    // A closed loop ends when its mission does (a detumble may end early).
    virtual bool finished() const { return false; }
    virtual void step(std::uint64_t i, FaultPoint& faultPoint) = 0;
    // The outputs of the step just run against the fault-free run's.
    virtual simulation::OutputDifference judge(std::uint64_t i) const = 0;
    virtual StoreCorruption corruption() const = 0;
    // Closed loop in a mission's environment: per step of the fault-free
    // flight, 1 where the spacecraft was inside the anomaly's region (its
    // orbit does not depend on the controller, so every run's are the same).
    // Empty without the region.
    virtual std::span<const std::uint8_t> regionSteps() const { return {}; }
    virtual bool hasRegion() const { return false; }
    // Closed loop: per step of the fault-free flight, its mission phase
    // (from 0). Empty open loop.
    virtual std::span<const std::uint32_t> phaseSteps() const { return {}; }
    // After the last step: the run's failure predicate. The engine has set
    // `failed` to "an output was wrong in some step"; a flight replaces it
    // with its mission's verdict.
    virtual void judgeRun(UpsetRunOutcome&) {}
};

// The scenario's steps, with faults of the block's injector off (in7 = 0):
// the upsets are the only faults.
std::vector<simulation::StepPorts> upsetSteps(std::vector<simulation::StepPorts> scenario);

// Open loop: the steps replayed on the TMR block (the live stores, from a
// fresh load) or on a single copy, against their fault-free runs.
std::unique_ptr<UpsetSimulation> blockReplay(std::shared_ptr<const std::vector<simulation::StepPorts>> steps);
std::unique_ptr<UpsetSimulation> singleCopyReplay(
    std::shared_ptr<const std::vector<simulation::StepPorts>> steps);

// Closed loop (upset_flight.cpp): the mission flown with the TMR block or
// the single copy in the loop, the injector off, each against its own
// fault-free flight from the same start with the same noise draws. A ToolError
// when that flight does not meet the mission: no run could be judged by it.
std::unique_ptr<UpsetSimulation> blockFlight(std::shared_ptr<const flight::Mission> mission);
std::unique_ptr<UpsetSimulation> singleCopyFlight(std::shared_ptr<const flight::Mission> mission);
// The same with a kit law in the loop in `form`, its elements as its
// stores (by role: input, output, state, parameter; no SignalStore).
std::unique_ptr<UpsetSimulation> lawFlight(std::shared_ptr<const flight::Mission> mission,
                                           const flight::Controller& law, kit::Form form);

// What one run came to.
struct UpsetRunOutcome {
    std::uint64_t upsets = 0;
    std::uint64_t upsetsInside = 0;  // of them, at steps inside the region
    std::uint64_t steps = 0;  // steps run
    // The outputs: wrong in some step, how, from when, and in the last step.
    simulation::OutputDifference wrong;
    std::int64_t firstWrongStep = -1;
    bool wrongAtEnd = false;
    std::uint64_t wrongValues = 0;
    // The run failed, from this step on: open loop on its first wrong output,
    // closed loop when its mission's failure became certain.
    bool failed = false;
    std::int64_t failureStep = -1;
    std::uint8_t missionFailures = 0;  // closed loop: flight::MissionFailure bits
    StoreCorruption corruption;

    bool wrongOutput() const { return wrong.any(); }
};

// One run: at the fault point of every step s with s mod `scrubEvery` = 0
// (none when 0) the scrub, then the step's upsets. A run without any upset
// is not stepped: it is the fault-free run, whose outcome is `twin`. With a
// record, every write is noted as a fault-script row.
UpsetRunOutcome runUnderUpsets(UpsetSimulation& simulation, const upsets::UpsetSchedule& upsets,
                               std::uint32_t scrubEvery, const UpsetRunOutcome& twin,
                               upsets::UpsetLanding& landing,
                               upsets::LandingRecord* record = nullptr);

// The fault-free run's outcome.
UpsetRunOutcome twinOutcome(UpsetSimulation& simulation);

// The implementations of a study. The scrubbed block runs only with
// --scrub-every, on the same upsets as the plain block.
enum class Implementation : std::uint8_t { tmr, tmrScrubbed, singleCopy };
inline constexpr std::size_t implementationCount = 3;
std::string_view implementationName(Implementation i);  // "tmr", "tmr-scrubbed", "single-copy"

struct UpsetSettings {
    std::vector<double> rates;
    std::uint64_t runs = 0;
    std::uint64_t seed = 1;
    upsets::UpsetModel model;
    std::uint32_t scrubEvery = 0;  // 0: no scrubbed variant
    // Seconds per control step when known (the mission's, or given for a
    // scenario): the report then gives rates per day too.
    std::optional<double> controlPeriod;
    // The rate the hardware sees in operation, per bit per step: the
    // acceleration of each study rate is study rate / operating rate.
    std::optional<double> operatingRate;
    // Closed loop: each rate is an orbit average with this share of the
    // upsets inside the anomaly's region (upsets/region_rate.h).
    std::optional<double> saaShare;
};

// The one class of a run by its wrong outputs, exclusive: none wrong, or the
// worst kind its wrong values showed (zero-sign < pi-flip < sign-flip < other).
enum class OutputClass : std::uint8_t { right, onlyZeroSign, piFlip, signFlip, other };
inline constexpr std::size_t outputClassCount = 5;
OutputClass outputClass(const simulation::OutputDifference& wrong);

// Everything the report says of one rate and implementation.
struct UpsetTotals {
    static constexpr std::size_t exampleCapacity = 3;
    static constexpr std::size_t missionFailureKinds = 3;  // detumble, pointing, non-finite

    std::uint64_t runs = 0;
    std::uint64_t steps = 0;  // per run: the fault-free run's
    std::uint64_t upsets = 0;
    // Landed at steps inside the region. Not in the report, nor in a part.
    std::uint64_t upsetsInside = 0;
    std::uint64_t runsWithUpsets = 0;
    std::uint64_t failed = 0;
    // Failed runs but those whose wrong values were all zero-sign (+0 against -0).
    std::uint64_t failedNonzeroSign = 0;
    std::uint64_t wrongOutputRuns = 0;
    std::array<std::uint64_t, simulation::diffKindCount> kindRuns{};  // over runs with a wrong output
    std::array<std::uint64_t, outputClassCount> classRuns{};  // every run in one class
    std::uint64_t wrongAtEnd = 0;
    std::uint64_t firstWrongStepSum = 0;  // over runs with a wrong output
    std::uint64_t failureStepSum = 0;     // over failing runs
    std::array<std::uint64_t, missionFailureKinds> missionFailureRuns{};
    std::uint64_t workSteps = 0;  // steps before failure, all runs (a run that never fails: all it ran)
    std::uint64_t corruptedRuns = 0;
    std::array<std::uint64_t, storeCount> corruptCopies{};
    std::uint64_t unnamedCorrupt = 0;
    std::array<std::uint64_t, exampleCapacity> examples{};  // the first failing runs
    std::size_t exampleCount = 0;

    void add(std::uint64_t run, const UpsetRunOutcome& o);
    // `later` covers runs after this one's (a later shard's); `steps` stays.
    void merge(const UpsetTotals& later);
};

// What the report and the summary tell of a plan besides its totals: its
// settings and what its fault-free runs came to. A merge of shards has
// these from the parts, without the plan.
class UpsetFacts {
public:
    UpsetFacts(UpsetSettings settings, std::uint64_t steps, bool closedLoop,
               std::uint64_t noiseSeed, upsets::UpsetSpace block, upsets::UpsetSpace single)
        : settings_(std::move(settings)), steps_(steps), closedLoop_(closedLoop),
          noiseSeed_(noiseSeed), spaces_{block, single} {}

    const UpsetSettings& settings() const { return settings_; }
    std::uint64_t steps() const { return steps_; }
    bool scrubbed() const { return settings_.scrubEvery > 0; }
    bool closedLoop() const { return closedLoop_; }
    // Closed loop: the mission's sensor noise seed.
    std::uint64_t noiseSeed() const { return noiseSeed_; }
    upsets::UpsetSpace space(Implementation i) const {
        return spaces_[i == Implementation::singleCopy ? 1 : 0];
    }
    // With --saa-share: the fraction of its fault-free flight's steps each
    // implementation spent inside the region.
    double timeInside(Implementation i) const { return timeInside_[i == Implementation::singleCopy ? 1 : 0]; }
    void setTimeInside(double block, double single) { timeInside_ = {block, single}; }

private:
    UpsetSettings settings_;
    std::uint64_t steps_;
    bool closedLoop_;
    std::uint64_t noiseSeed_;
    std::array<upsets::UpsetSpace, 2> spaces_;
    std::array<double, 2> timeInside_{};
};

// A study's fixed parts, set up once before the workers start: the two
// simulations and their fault-free outcomes.
class UpsetPlan {
public:
    // Open loop: the scenario replayed.
    UpsetPlan(std::vector<simulation::StepPorts> scenario, UpsetSettings settings);
    // Closed loop: the mission flown. With a share in the anomaly, a
    // ToolError (bad input) where the mission has no region, or its
    // fault-free flight never leaves it or never enters it where the share
    // needs that side, or a rate inside would flip more than every bit.
    UpsetPlan(flight::Mission mission, UpsetSettings settings);
    // Closed loop with a kit law: its triple form in place of the block,
    // its single form in place of the twin (a Controller of the block is
    // the plan above).
    UpsetPlan(flight::Mission mission, const flight::Controller& law, UpsetSettings settings);
    ~UpsetPlan();

    const UpsetSettings& settings() const { return settings_; }
    // The fault-free run's steps.
    std::uint64_t steps() const;
    bool scrubbed() const { return settings_.scrubEvery > 0; }
    bool closedLoop() const { return mission_ != nullptr; }
    // A kit law flies instead of the block: the law, or null for the block.
    bool fliesLaw() const { return law_.has_value(); }
    const flight::Controller* law() const { return law_ ? &*law_ : nullptr; }
    upsets::UpsetSpace space(Implementation i) const;
    // See UpsetFacts::timeInside (0 without --saa-share).
    double timeInside(Implementation i) const;

    // The outcomes of run r at rate q for the three implementations (the
    // scrubbed one left empty without --scrub-every).
    std::array<UpsetRunOutcome, implementationCount> run(std::size_t rate, std::uint64_t r);
    // Run r at rate q again, recording every write of its landing.
    upsets::LandingRecord record(std::size_t rate, std::uint64_t r, Implementation i);
    // The scenario (open loop) or the mission (closed loop).
    const std::vector<simulation::StepPorts>& scenario() const { return *steps_; }
    const flight::Mission& mission() const { return *mission_; }
    UpsetFacts facts() const;

private:
    void runTwins();
    void settleRegion();
    upsets::RegionUpsetSource source(std::size_t rate, std::uint64_t r, Implementation i) const;
    UpsetSimulation& simulation(Implementation i);

    UpsetSettings settings_;
    std::shared_ptr<const std::vector<simulation::StepPorts>> steps_;
    std::shared_ptr<const flight::Mission> mission_;
    std::optional<flight::Controller> law_;
    std::unique_ptr<UpsetSimulation> block_;
    std::unique_ptr<UpsetSimulation> single_;
    UpsetRunOutcome blockTwin_;
    UpsetRunOutcome singleTwin_;
    std::array<double, 2> timeInside_{};
    upsets::UpsetLanding landing_;
};

// Indexed [rate][implementation].
using UpsetResult = std::vector<std::array<UpsetTotals, implementationCount>>;

// Every (rate, run) in process (jobs 1) or over forked workers; the result
// does not depend on jobs. Leaves the block's stores as it found them. With
// `only`, just those items (rate x runs + run; a shard's).
UpsetResult runUpsetStudy(UpsetPlan& plan, unsigned jobs,
                          std::optional<ItemRange> only = std::nullopt);

// The report (upset_report.cpp): its header, and one row per rate and
// implementation, without line ends. Closed loop adds columns at the end.
std::string upsetReportHeader(const UpsetFacts& plan);
std::string upsetReportRow(const UpsetFacts& plan, std::size_t rate, Implementation i,
                           const UpsetResult& result);

// The reproducer of failing run r of the block (plain or scrubbed) at rate
// q: DIR/<stem>.faults.csv (the landing's flips and the scrub's rewrites)
// and DIR/<stem>.scenario.csv (the steps, in7 = 0) or, closed loop,
// DIR/<stem>.mission.toml (the mission without its fault windows and fault
// script). With a kit law, of any of the three: the mission's [controller]
// names the law, its form and its parameters, and the script its elements. Returns the stem, the command that replays it, and counts the
// flips of unnamed SignalStore doubles left out.
struct UpsetExample {
    std::string stem;
    // What replays it: `subcommand` ("run" or "fly") on `replay` (the scenario
    // or the mission) with `faults` as its fault script and the twin on.
    std::string subcommand;
    std::string replay;
    std::string faults;
    std::size_t writes = 0;
    std::uint64_t unnamedFlips = 0;
};
UpsetExample writeUpsetExample(const std::string& directory, UpsetPlan& plan, std::size_t rate,
                               std::uint64_t run, Implementation i);

// Shares and means as the report gives them (also for the summary).
double share(std::uint64_t part, std::uint64_t whole);
// The failure share of `i` over the single copy's, at one rate; NaN when the
// single copy never failed.
double failureRatio(const UpsetResult& result, std::size_t rate, Implementation i);
// Right steps per failure over all runs (the censored estimate of the mean
// work to failure); +inf when no run failed.
double meanWorkToFailure(const UpsetTotals& t);

}  // namespace vesperlanthorn::studies

// The closed-loop simulations of the upset study: a mission flown with the
// TMR block or the single copy in the loop (or a kit law in its
// triple or its single form) (the plant takes its
// commands from whichever flies), each against its own fault-free flight
// from the same start with the same noise draws. The injector is off and
// the mission's fault windows and fault script are not used: the upsets are
// the only faults. A run fails when its mission fails.
#include <memory>
#include <optional>
#include <vector>

#include "core/snapshot.h"
#include "flight/closed_loop.h"
#include "formats/error.h"
#include "simulation/stepping.h"
#include "law_target.h"
#include "upset_judging.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using simulation::DiffKind;
using simulation::OutputDifference;
using simulation::StepOutputs;
using simulation::compareOutputs;
using simulation::outputValueCount;
using simulation::stepWithFaultPoints;

namespace {

class NoUpsets final : public UpsetSimulation::FaultPoint {
public:
    void at(upsets::UpsetTarget&) override {}
};

// The block in the loop: the live stores, from a fresh load.
class BlockInLoop {
public:
    upsets::UpsetSpace space() const { return upsets::blockSpace(); }
    void restart() { restoreFreshLoad(); }
    kit::Law* law() { return nullptr; }
    void step(flight::ClosedLoop&, flight::FlightRow& row, UpsetSimulation::FaultPoint& faultPoint) {
        stepWithFaultPoints(row.inputs, [&] { faultPoint.at(target_); }, [&] { faultPoint.afterLaw(target_); },
                            row.outputs);
    }
    void keepFaultFreeEnd() { *twinEnd_ = takeSnapshot(); }
    StoreCorruption corruption() const { return blockCorruption(*twinEnd_, target_); }

private:
    upsets::BlockTarget target_;
    std::unique_ptr<StoreSnapshot> twinEnd_ = std::make_unique<StoreSnapshot>();
};

// The single copy in the loop, from its first-step state.
class TwinInLoop {
public:
    TwinInLoop() : target_(twin_.stores()) {}
    TwinInLoop(const TwinInLoop&) = delete;
    TwinInLoop& operator=(const TwinInLoop&) = delete;

    upsets::UpsetSpace space() const { return upsets::singleCopySpace(); }
    void restart() { twin_ = start_; }
    kit::Law* law() { return nullptr; }
    void step(flight::ClosedLoop&, flight::FlightRow& row, UpsetSimulation::FaultPoint& faultPoint) {
        twin_.begin(row.inputs.value);
        faultPoint.at(target_);
        twin_.runLaw();
        faultPoint.afterLaw(target_);
        twin_.readOutputs();
        row.outputs = outputsOf(twin_);
    }
    void keepFaultFreeEnd() { twinEnd_ = twin_.stores(); }
    StoreCorruption corruption() const { return singleCopyCorruption(twinEnd_, twin_.stores()); }

private:
    const single_copy::SingleCopyController start_;
    single_copy::SingleCopyController twin_;
    upsets::SingleCopyTarget target_;
    single_copy::SingleCopyStores twinEnd_;
};

// A kit law in the loop, in one form: its elements are its stores. The
// upsets land before the law's step, which fills its input elements from
// the sensors first (so an input's flip is overwritten unread, as an
// output's is by the step). Every run starts from the doubles of a fresh
// instance, parameters included.
class LawInLoop {
public:
    LawInLoop(const flight::Controller& controller, kit::Form form)
        : law_(controller.make(form)), target_(*law_) {
        target_.save(start_);
        twinEnd_.reserve(start_.size());
    }
    LawInLoop(const LawInLoop&) = delete;
    LawInLoop& operator=(const LawInLoop&) = delete;

    upsets::UpsetSpace space() const { return target_.space(); }
    kit::Law* law() { return law_.get(); }
    void restart() {
        law_->reset();
        target_.restore(start_);
    }
    void step(flight::ClosedLoop& loop, flight::FlightRow& row, UpsetSimulation::FaultPoint& faultPoint) {
        faultPoint.at(target_);
        loop.stepLaw(row);
    }
    void keepFaultFreeEnd() { target_.save(twinEnd_); }
    StoreCorruption corruption() const { return target_.corruption(twinEnd_); }

private:
    std::unique_ptr<kit::Law> law_;
    LawTarget target_;
    std::vector<double> start_;
    std::vector<double> twinEnd_;
};

template <typename Controller>
class FlightUnderUpsets final : public UpsetSimulation {
public:
    template <typename... ControllerArguments>
    explicit FlightUnderUpsets(std::shared_ptr<const flight::Mission> mission, const ControllerArguments&... a)
        : mission_(std::move(mission)), controller_(a...) {
        // The fault-free flight; the process's stores are put back afterwards.
        const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
        NoUpsets none;
        restart();
        while (!finished()) {
            step(twinOutputs_.size(), none);
            twinOutputs_.push_back(row_.outputs);
            inside_.push_back(row_.inSaa ? 1 : 0);
            phases_.push_back(static_cast<std::uint32_t>(row_.phase));
        }
        controller_.keepFaultFreeEnd();
        builder_->finish();
        restoreSnapshot(*saved);
        const std::vector<std::string> failures = summary_.failures(*mission_);
        if (!failures.empty()) {
            std::string text;
            for (const std::string& f : failures) text += (text.empty() ? "" : "; ") + f;
            throw ToolError(mission_->source + ": the fault-free flight does not meet the mission (" +
                            text + "), so no run could be judged against it");
        }
    }

    std::uint64_t steps() const override { return mission_->maxSteps(); }
    std::span<const std::uint8_t> regionSteps() const override {
        return hasRegion() ? std::span<const std::uint8_t>(inside_) : std::span<const std::uint8_t>();
    }
    bool hasRegion() const override { return mission_->environment.present; }
    std::span<const std::uint32_t> phaseSteps() const override { return phases_; }
    upsets::UpsetSpace space() const override { return controller_.space(); }

    void restart() override {
        controller_.restart();
        loop_.emplace(*mission_, mission_->noiseSeed, false, controller_.law());
        summary_ = flight::FlightSummary{};
        builder_.emplace(*mission_, summary_);
        diverged_ = false;
    }

    bool finished() const override { return loop_->finished(); }

    void step(std::uint64_t i, FaultPoint& faultPoint) override {
        loop_->sense(row_);
        controller_.step(*loop_, row_, faultPoint);
        const bool finite = loop_->act(row_);
        builder_->add(row_);
        if (!finite) builder_->stop(row_, loop_->craft().state());
        if (i < twinOutputs_.size()) {
            judgement_ = compareOutputs(twinOutputs_[i], row_.outputs);
        } else {
            // A step the fault-free flight does not have (its detumble ended
            // earlier): every output counts as wrong.
            judgement_ = OutputDifference{};
            for (int k = 0; k < outputValueCount; ++k) judgement_.add(k, DiffKind::other);
        }
        diverged_ = diverged_ || judgement_.any();
    }

    OutputDifference judge(std::uint64_t) const override { return judgement_; }

    // Once an output was wrong the two flights part and every store differs
    // for that reason; latent corruption is what a flight that never left
    // its fault-free twin still carries.
    StoreCorruption corruption() const override {
        return diverged_ ? StoreCorruption{} : controller_.corruption();
    }

    void judgeRun(UpsetRunOutcome& o) override {
        builder_->finish();
        o.missionFailures = summary_.failureMask();
        o.failed = o.missionFailures != 0;
        o.failureStep = summary_.failedAt ? static_cast<std::int64_t>(*summary_.failedAt) : -1;
    }

private:
    std::shared_ptr<const flight::Mission> mission_;
    Controller controller_;
    std::optional<flight::ClosedLoop> loop_;
    flight::FlightSummary summary_;
    std::optional<flight::SummaryBuilder> builder_;
    flight::FlightRow row_;
    std::vector<StepOutputs> twinOutputs_;  // the fault-free flight's outputs, by step
    std::vector<std::uint8_t> inside_;  // and where it was inside the anomaly's region
    std::vector<std::uint32_t> phases_;  // and its phase
    OutputDifference judgement_;
    bool diverged_ = false;
};

}  // namespace

std::unique_ptr<UpsetSimulation> blockFlight(std::shared_ptr<const flight::Mission> mission) {
    return std::make_unique<FlightUnderUpsets<BlockInLoop>>(std::move(mission));
}

std::unique_ptr<UpsetSimulation> singleCopyFlight(std::shared_ptr<const flight::Mission> mission) {
    return std::make_unique<FlightUnderUpsets<TwinInLoop>>(std::move(mission));
}

std::unique_ptr<UpsetSimulation> lawFlight(std::shared_ptr<const flight::Mission> mission,
                                           const flight::Controller& law, kit::Form form) {
    return std::make_unique<FlightUnderUpsets<LawInLoop>>(std::move(mission), law, form);
}

}  // namespace vesperlanthorn::studies

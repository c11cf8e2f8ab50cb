// The open-loop simulations of the upset study: the scenario replayed on
// the TMR block or on the single copy, each judged step by step
// against its own fault-free run.
#include <memory>

#include "core/snapshot.h"
#include "simulation/stepping.h"
#include "upset_judging.h"

namespace vesperlanthorn::studies {

using simulation::OutputDifference;
using simulation::StepOutputs;
using simulation::StepPorts;
using simulation::compareOutputs;
using simulation::outputsDiffer;
using simulation::stepDirect;
using simulation::stepWithFaultPoints;

namespace {

// Counts copies and not elements: an element with all three copies changed adds 3.
template <typename Store>
std::uint32_t differingCopies(const Store& got, const Store& twin) {
    std::uint32_t n = 0;
    for (std::size_t e = 0; e < Store::elementCount; ++e) {
        for (int c = 0; c < copyCount; ++c) {
            n += outputsDiffer(twin.elem[e].copy[c], got.elem[e].copy[c]) ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

// Reads the process's live block stores, so it has to be called before another run or a restore
// overwrites them. The indices of copies follow StoreId: input, output, state, parameter, signal.
StoreCorruption blockCorruption(const StoreSnapshot& f, const upsets::BlockTarget& target) {
    StoreCorruption c;
    c.copies[0] = differingCopies(inputStore, f.input);
    c.copies[1] = differingCopies(outputStore, f.output);
    c.copies[2] = differingCopies(stateStore, f.state);
    c.copies[3] = differingCopies(parameterStore, f.parameter);
    for (std::size_t d = 0; d < SignalStore::doubleCount; ++d) {
        if (!outputsDiffer(f.signal.value[d], signalStore.value[d])) continue;
        int copy = 0;
        // The signal store is walked double by double, and the target tells whether a double
        // belongs to an element. Those that do not are counted apart in unnamed; the copy number
        // is required by the call but not used.
        if (target.element(StoreId::signal, static_cast<std::uint32_t>(d), copy) != nullptr) {
            ++c.copies[4];
        } else {
            ++c.unnamed;
        }
    }
    return c;
}

// A store here is a flat row of doubles with one copy each, so every differing double counts as
// one copy. Both arguments have the same layout, which lets one index serve both.
StoreCorruption singleCopyCorruption(const single_copy::SingleCopyStores& twinEnd,
                                     const single_copy::SingleCopyStores& got) {
    StoreCorruption c;
    for (std::size_t s = 0; s < storeCount; ++s) {
        const auto store = static_cast<StoreId>(s);
        const std::span<const double> twin = twinEnd.store(store);
        const std::span<const double> now = got.store(store);
        for (std::size_t d = 0; d < twin.size(); ++d) {
            c.copies[s] += outputsDiffer(twin[d], now[d]) ? 1 : 0;
        }
    }
    return c;
}

// The order of command, field and angles has to be that of StepOutputs' members, since the values
// are assigned by position.
StepOutputs outputsOf(const single_copy::SingleCopyController& twin) {
    const single_copy::Outputs& o = twin.outputs();
    return {o.command[0], o.command[1], o.command[2], o.field[0], o.field[1],
            o.field[2],   o.angles[0],  o.angles[1],  o.angles[2]};
}

namespace {

// Replays the scenario on the block's global stores, so two of these objects cannot take turns
// stepping without overwriting each other's state. A run is restart, then the steps in order with
// judge after each, and corruption after the last one, because the stores are compared with the
// fault-free run's final state.
class BlockReplay final : public UpsetSimulation {
public:
    explicit BlockReplay(std::shared_ptr<const std::vector<StepPorts>> steps)
        : steps_(std::move(steps)),
          start_(std::make_unique<StoreSnapshot>()),
          twinEnd_(std::make_unique<StoreSnapshot>()),
          twinOutputs_(steps_->size()) {
        // The fault-free run, from a fresh load; the process's stores are
        // put back afterwards.
        const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
        // The default-built snapshot is the fresh load; both this run and each restart begin from
        // it, so they differ by the upsets alone.
        restoreSnapshot(*start_);
        for (std::size_t i = 0; i < steps_->size(); ++i) stepDirect((*steps_)[i], twinOutputs_[i]);
        *twinEnd_ = takeSnapshot();
        restoreSnapshot(*saved);
    }

    std::uint64_t steps() const override { return steps_->size(); }
    upsets::UpsetSpace space() const override { return upsets::blockSpace(); }
    void restart() override { restoreSnapshot(*start_); }

    void step(std::uint64_t i, FaultPoint& faultPoint) override {
        stepWithFaultPoints((*steps_)[i], [&] { faultPoint.at(target_); }, [&] { faultPoint.afterLaw(target_); },
                            out_);
    }

    // out_ holds the latest step only, so i has to be the step just taken.
    OutputDifference judge(std::uint64_t i) const override { return compareOutputs(twinOutputs_[i], out_); }

    StoreCorruption corruption() const override { return blockCorruption(*twinEnd_, target_); }

private:
    std::shared_ptr<const std::vector<StepPorts>> steps_;
    std::unique_ptr<StoreSnapshot> start_;
    std::unique_ptr<StoreSnapshot> twinEnd_;
    std::vector<StepOutputs> twinOutputs_;
    upsets::BlockTarget target_;
    StepOutputs out_{};
};

// Keeps all its state in the object, unlike the block's replay. twin_ first flies the fault-free
// run in the constructor and afterwards the runs with upsets. target_ is built on twin_'s stores,
// so twin_ has to be declared before it.
class SingleCopyReplay final : public UpsetSimulation {
public:
    explicit SingleCopyReplay(std::shared_ptr<const std::vector<StepPorts>> steps)
        : steps_(std::move(steps)), twinOutputs_(steps_->size()), target_(twin_.stores()) {
        // This leaves twin_ at the end of the scenario, so restart has to come before the first
        // step.
        for (std::size_t i = 0; i < steps_->size(); ++i) {
            twin_.begin((*steps_)[i].value);
            twin_.runLaw();
            twinOutputs_[i] = outputsOf(twin_);
        }
        twinEnd_ = twin_.stores();
    }

    std::uint64_t steps() const override { return steps_->size(); }
    upsets::UpsetSpace space() const override { return upsets::singleCopySpace(); }
    // Assigns into the existing controller instead of making a new one, so target_ still addresses
    // the stores in use.
    void restart() override { twin_ = start_; }

    void step(std::uint64_t i, FaultPoint& faultPoint) override {
        twin_.begin((*steps_)[i].value);
        // The fault point comes after begin, so that a flip in an input hits this step's values,
        // and before the law, which then works on the flipped stores.
        faultPoint.at(target_);
        twin_.runLaw();
        faultPoint.afterLaw(target_);
        // Read after the second fault point, so that a flip made there shows in the outputs judge
        // compares.
        twin_.readOutputs();
    }

    OutputDifference judge(std::uint64_t i) const override {
        return compareOutputs(twinOutputs_[i], outputsOf(twin_));
    }

    StoreCorruption corruption() const override {
        return singleCopyCorruption(twinEnd_, twin_.stores());
    }

private:
    std::shared_ptr<const std::vector<StepPorts>> steps_;
    const single_copy::SingleCopyController start_;
    single_copy::SingleCopyController twin_;
    single_copy::SingleCopyStores twinEnd_;
    std::vector<StepOutputs> twinOutputs_;
    upsets::SingleCopyTarget target_;
};

}  // namespace

// Sums the named copies of the five stores; unnamed is not included, and the report gives it in a
// column of its own.
std::uint32_t StoreCorruption::total() const {
    std::uint32_t n = 0;
    for (std::uint32_t c : copies) n += c;
    return n;
}

// Sets in7 to 0 in every step and leaves the other ports as they are. It works on its own copy
// unless the caller moves the scenario in.
std::vector<StepPorts> upsetSteps(std::vector<StepPorts> scenario) {
    for (StepPorts& p : scenario) p.in7 = 0;
    return scenario;
}

// Making the simulation already flies the whole scenario once without faults, so it pays to keep
// one and restart it for each run. The steps are shared and const, so several simulations can use
// one scenario.
std::unique_ptr<UpsetSimulation> blockReplay(std::shared_ptr<const std::vector<StepPorts>> steps) {
    return std::make_unique<BlockReplay>(std::move(steps));
}

std::unique_ptr<UpsetSimulation> singleCopyReplay(
    std::shared_ptr<const std::vector<StepPorts>> steps) {
    return std::make_unique<SingleCopyReplay>(std::move(steps));
}

}  // namespace vesperlanthorn::studies

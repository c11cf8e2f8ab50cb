// The single copies on the same inputs, and the block against them: the
// twin (every element in memory under the block's names, as the upset study
// needs) and the lean single copy (what a plain implementation would be).
#include "bench_support.h"
#include "single_copy/lean.h"
#include "single_copy/single_copy.h"

namespace vesperlanthorn::benchmarks {
namespace {

using single_copy::Inputs;
using single_copy::LeanSingleCopy;
using single_copy::Quaternion;
using single_copy::SingleCopyController;
using single_copy::Vector3;

// Ports 0 to 5 are regrouped into the controller's own input type, with components in the order
// they lie. Each row gives one entry, so index j means the same step in both rings. The fault
// inputs in7 and in8 are not carried over; the callers here pass rings made with faultCount 0.
std::vector<Inputs> baselineRing(const std::vector<StepPorts>& rows) {
    std::vector<Inputs> ring;
    for (const StepPorts& r : rows) {
        const double* const field = r.port(0);
        const double* const frame = r.port(1);
        const double* const target = r.port(2);
        const double* const attitude = r.port(3);
        const double* const first = r.port(4);
        const double* const second = r.port(5);
        Inputs in;
        in.field = Vector3(field[0], field[1], field[2]);
        in.frame = Quaternion(frame[0], frame[1], frame[2], frame[3]);
        in.target = Vector3(target[0], target[1], target[2]);
        in.attitude = Quaternion(attitude[0], attitude[1], attitude[2], attitude[3]);
        in.first = Vector3(first[0], first[1], first[2]);
        in.second = Vector3(second[0], second[1], second[2]);
        in.mode = r.mode();
        ring.push_back(in);
    }
    return ring;
}

template <typename Controller>
void baselineStep(Controller& controller, const Inputs& in) {
    controller.step(in);
    benchmark::DoNotOptimize(controller.outputs());
    benchmark::ClobberMemory();
}

template <typename Controller>
void BM_Baseline(benchmark::State& state) {
    const auto ring = baselineRing(makeRing(static_cast<double>(state.range(0)), 0));
    Controller controller;
    std::size_t i = 0;
    for (auto _ : state) {
        baselineStep(controller, ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}

// The block and a single copy on the same inputs, timed in alternating
// batches of one run: the ratio is the price of the redundancy.
template <typename Controller>
void BM_BlockOverBaseline(benchmark::State& state) {
    const auto rows = makeRing(static_cast<double>(state.range(0)), 0);
    const auto inputs = baselineRing(rows);
    startFresh();
    DirectStepper stepper;
    Controller controller;
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { stepper.step(rows[j]); },
        [&](std::size_t j) { baselineStep(controller, inputs[j]); });
    state.counters["block_ns"] = t.firstNs;
    state.counters["baseline_ns"] = t.secondNs;
    state.counters["ratio"] = t.firstNs / t.secondNs;
    state.SetLabel(modeName(state.range(0)));
}

}  // namespace

void registerBaselineBenchmarks() {
    benchmark::RegisterBenchmark("BM_Baseline", BM_Baseline<SingleCopyController>)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
    benchmark::RegisterBenchmark("BM_BlockOverBaseline", BM_BlockOverBaseline<SingleCopyController>)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
    benchmark::RegisterBenchmark("BM_LeanSingleCopy", BM_Baseline<LeanSingleCopy>)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
    benchmark::RegisterBenchmark("BM_BlockOverLean", BM_BlockOverBaseline<LeanSingleCopy>)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
}

}  // namespace vesperlanthorn::benchmarks

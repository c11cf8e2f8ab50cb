// The block through stepEntry, per mode, without and with injected faults.
#include "bench_support.h"

namespace vesperlanthorn::benchmarks {
namespace {

void BM_StepEntry(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)), 0);
    startFresh();
    DirectStepper stepper;
    std::size_t i = 0;
    for (auto _ : state) {
        // Masking with ringSize - 1 wraps the index only while ringSize is a power of two: in a
        // ring of 256 rows, step 256 reads row 0 again.
        stepper.step(ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}

void BM_StepEntryWithFaults(benchmark::State& state) {
    // The first argument picks the mode and the second the number of faults put in each row, so
    // the ArgsProduct below gives six runs.
    const auto ring = makeRing(static_cast<double>(state.range(0)),
                               static_cast<std::uint32_t>(state.range(1)));
    startFresh();
    DirectStepper stepper;
    std::size_t i = 0;
    for (auto _ : state) {
        stepper.step(ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}

// Steps without faults and with 16 faults, timed in alternating batches in
// the same run, so that the difference is the faults' own cost.
void BM_FaultCost(benchmark::State& state) {
    const double mode = static_cast<double>(state.range(0));
    const auto twinRing = makeRing(mode, 0);
    const auto faulty = makeRing(mode, 16);
    startFresh();
    DirectStepper stepper;
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { stepper.step(twinRing[j]); },
        [&](std::size_t j) { stepper.step(faulty[j]); });
    state.counters["step_ns_0_faults"] = t.firstNs;
    state.counters["step_ns_16_faults"] = t.secondNs;
    // The divisor must match the fault count given to makeRing for the second ring. For example,
    // 420 ns without faults and 500 ns with 16 give 80 / 16 = 5 ns per fault.
    state.counters["ns_per_fault"] = (t.secondNs - t.firstNs) / 16.0;
    state.SetItemsProcessed(state.iterations() * 2 * batch);
    state.SetLabel(modeName(state.range(0)));
}

}  // namespace

void registerStepBenchmarks() {
    // The summary finds these results by text such as "BM_StepEntry/mode:0", so a renamed
    // benchmark or argument leaves "-" in its table.
    benchmark::RegisterBenchmark("BM_StepEntry", BM_StepEntry)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
    benchmark::RegisterBenchmark("BM_StepEntryWithFaults", BM_StepEntryWithFaults)
        ->ArgNames({"mode", "faults"})
        ->ArgsProduct({{0, 1, 2}, {1, 16}});
    // Mode 7 is not registered here, so its ns/fault cell in the summary is "-".
    benchmark::RegisterBenchmark("BM_FaultCost", BM_FaultCost)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);
}

}  // namespace vesperlanthorn::benchmarks

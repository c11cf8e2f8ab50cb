// The block through its interface: the host's flagged call 104, and what
// that costs over a direct step from the same kind of port buffers.
#include <cstring>

#include "bench_support.h"
#include "core/step/step.h"
#include "host/block_driver.h"

namespace vesperlanthorn::benchmarks {
namespace {

// Bytes of double input port p.
constexpr std::size_t portBytes(int p) {
    return sizeof(double) * static_cast<std::size_t>(StepPorts::width[static_cast<std::size_t>(p)]);
}

// Copies the step's values into the host's signal buffers, as the host does
// before each call. One fixed-size copy per port, so that the copies cost
// what the host's do.
void fillBuffers(host::BlockDriver& driver, const StepPorts& ports) {
    std::memcpy(driver.input(0), ports.port(0), portBytes(0));
    std::memcpy(driver.input(1), ports.port(1), portBytes(1));
    std::memcpy(driver.input(2), ports.port(2), portBytes(2));
    std::memcpy(driver.input(3), ports.port(3), portBytes(3));
    std::memcpy(driver.input(4), ports.port(4), portBytes(4));
    std::memcpy(driver.input(5), ports.port(5), portBytes(5));
    *driver.input(6) = ports.mode();
    *driver.faultInput(7) = ports.in7;
    *driver.faultInput(8) = ports.in8;
}

// The buffers filled, then flagged call 104.
void driverStep(host::BlockDriver& driver, const StepPorts& ports) {
    fillBuffers(driver, ports);
    driver.step();
    benchmark::DoNotOptimize(driver.output(0)[0]);
    benchmark::ClobberMemory();
}

// The same buffers filled, then stepEntry on them: the step the call makes,
// without the interface.
struct DriverBuffers {
    const void* in[9];
    void* out[3];
    explicit DriverBuffers(host::BlockDriver& driver) {
        for (int p = 0; p < 7; ++p) in[p] = driver.input(p);
        in[7] = driver.faultInput(7);
        in[8] = driver.faultInput(8);
        for (int p = 0; p < 3; ++p) out[p] = const_cast<double*>(driver.output(p));
    }
};

void directStepFromBuffers(host::BlockDriver& driver, const DriverBuffers& b,
                           const StepPorts& ports) {
    fillBuffers(driver, ports);
    stepEntry(b.in[0], b.in[1], b.in[2], b.in[3], b.in[4], b.in[5], b.in[6], b.in[7], b.in[8],
              b.out[0], b.out[1], b.out[2]);
    benchmark::DoNotOptimize(driver.output(0)[0]);
    benchmark::ClobberMemory();
}

void BM_FlaggedCall104(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)), 0);
    startFresh();
    host::BlockDriver driver;
    std::size_t i = 0;
    for (auto _ : state) {
        driverStep(driver, ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}

// The interface's own cost: flagged call against stepEntry from the same
// port buffers, alternating batches in one run.
void BM_InterfaceOverhead(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)), 0);
    startFresh();
    host::BlockDriver driver;
    const DriverBuffers buffers(driver);
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { driverStep(driver, ring[j]); },
        [&](std::size_t j) { directStepFromBuffers(driver, buffers, ring[j]); });
    state.counters["call104_ns"] = t.firstNs;
    state.counters["direct_ns"] = t.secondNs;
    state.counters["overhead_ns"] = t.firstNs - t.secondNs;
    state.counters["overhead_pct"] = 100.0 * (t.firstNs - t.secondNs) / t.secondNs;
    state.SetLabel(modeName(state.range(0)));
}

}  // namespace

void registerFlaggedCallBenchmarks() {
    benchmark::RegisterBenchmark("BM_FlaggedCall104", BM_FlaggedCall104)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
    benchmark::RegisterBenchmark("BM_InterfaceOverhead", BM_InterfaceOverhead)
        ->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);
}

}  // namespace vesperlanthorn::benchmarks

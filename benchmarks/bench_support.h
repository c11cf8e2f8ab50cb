// What every benchmark shares: the input ring, a fresh start from the
// stores as loaded, the direct step, and alternating batches for timing two
// kinds of step side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulation/ports.h"
#include "simulation/stepping.h"

namespace vesperlanthorn::benchmarks {

using Clock = std::chrono::steady_clock;
using simulation::StepOutputs;
using simulation::StepPorts;

inline constexpr std::size_t ringSize = 256;  // a power of two
// Steps per timed batch where two things are timed side by side.
inline constexpr int batch = 64;

// ringSize steps of plausible inputs in the given mode, with faultEnable set
// when faultCount is not zero. The same seed gives the same ring.
std::vector<StepPorts> makeRing(double mode, std::uint32_t faultCount, std::uint64_t seed = 42);

// Puts the stores back as a fresh load of the library leaves them and
// reseeds the injector's draws, so every benchmark starts from the same state.
void startFresh();

const char* modeName(std::int64_t mode);

// The block through the step entry. step() reads the ports where they lie,
// as the block reads the host's signals; copiedStep() first copies them into
// fixed port buffers, as the flagged-call path must, so that the two paths
// can be compared on the interface alone.
struct DirectStepper {
    StepPorts in{};
    StepOutputs out{};

    void step(const StepPorts& ports) {
        simulation::stepDirect(ports, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    void copiedStep(const StepPorts& ports) {
        in = ports;
        benchmark::ClobberMemory();
        step(in);
    }
};

// Times two kinds of step in alternating batches within one benchmark run,
// so both see the same machine load; returns ns per step of each.
struct AlternatingTimes {
    double firstNs, secondNs;
};

template <typename First, typename Second>
AlternatingTimes alternatingBatches(benchmark::State& state, First first, Second second) {
    std::size_t i = 0;
    Clock::duration a{}, b{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int k = 0; k < batch; ++k) first((i + k) & (ringSize - 1));
        const auto middle = Clock::now();
        for (int k = 0; k < batch; ++k) second((i + k) & (ringSize - 1));
        const auto end = Clock::now();
        i += batch;
        a += middle - start;
        b += end - middle;
    }
    const double steps = static_cast<double>(state.iterations()) * batch;
    return {std::chrono::duration<double, std::nano>(a).count() / steps,
            std::chrono::duration<double, std::nano>(b).count() / steps};
}

// Each group registers its benchmarks; main calls them in this order, which
// is the order they run and print in.
void registerStepBenchmarks();         // stepEntry, with faults, the fault cost
void registerBaselineBenchmarks();     // the single-copy baseline, block over baseline
void registerFlaggedCallBenchmarks();  // flagged call 104, the interface's overhead
void registerCommandBenchmarks();      // the command line, end to end
void registerFlightBenchmarks();       // a closed-loop flight step against the block's
void registerDisturbanceBenchmarks();  // one evaluation of each environment model
void registerLawPluginBenchmarks();    // a law's step from a plugin against the same built in
void registerKitBenchmarks();          // each kit law's step, single and triple form

}  // namespace vesperlanthorn::benchmarks

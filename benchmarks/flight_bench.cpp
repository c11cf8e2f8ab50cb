// What flying costs: one closed-loop control step (sensors, guidance, the
// block, the actuators and the plant's RK4 substeps) against the very same
// block steps alone. Each batch of closed-loop steps is replayed through
// the step entry from the block state it started from, so the block does
// exactly the work it did in the loop; the difference is the plant's.
#include <memory>
#include <string>

#include "bench_support.h"
#include "core/snapshot.h"
#include "flight/closed_loop.h"

namespace vesperlanthorn::benchmarks {
namespace {

// Every model of the environment on: the orbit with J2, the IGRF (every
// 4 s, interpolated), the anomaly and the shadow, the four disturbance
// torques and the gyro.
constexpr const char* everyModel = R"(
[mission]
epoch = "2026-03-20T12:00:00Z"
[environment]
field = "igrf13"
[disturbances]
gravity_gradient = true
residual_dipole = { dipole_am2 = [0.01, -0.005, 0.008] }
drag = { cd = 2.2, area_m2 = 0.1, cp_offset_m = [0.05, 0.01, -0.02] }
solar_pressure = { area_m2 = 0.2, reflectivity = 0.3, cp_offset_m = [0.03, -0.04, 0.01] }
[sensors]
gyro = { bias_deg_h = [2, -1.5, 1], arw_deg_rt_h = 0.15, rrw_deg_h_rt_h = 0.05 }
[orbit]
kind = "kepler_j2"
sun_synchronous = true
)";

// The built-in spacecraft flying one mode for as long as the benchmark runs,
// in the plant's dipole alone or with every model of the environment.
flight::Mission onePhase(std::int64_t mode, std::int64_t substeps, bool environment) {
    const std::string target = mode == 1 ? "target = \"inertial\"\nvector = [0.3, -0.8, 0.52]\n" : "";
    return flight::parseMission(std::string(environment ? everyModel : "") + "[flight]\nsubsteps = " +
                                    std::to_string(substeps) + "\n[[phase]]\nmode = " +
                                    std::to_string(mode) + "\nduration_s = 1e9\n" + target,
                                "benchmark", ".");
}

void BM_FlightStep(benchmark::State& state) {
    const flight::Mission mission = onePhase(state.range(0), state.range(1), state.range(2) != 0);
    startFresh();
    flight::ClosedLoop loop(mission, 1, false);
    simulation::Stepper stepper(simulation::StepPath::direct);
    DirectStepper block;
    std::vector<flight::FlightRow> rows(batch);
    const auto before = std::make_unique<StoreSnapshot>();
    const auto after = std::make_unique<StoreSnapshot>();
    Clock::duration inLoop{}, alone{};
    for (auto _ : state) {
        *before = takeSnapshot();
        const auto start = Clock::now();
        for (flight::FlightRow& row : rows) loop.fly(stepper, {}, row);
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        *after = takeSnapshot();
        restoreSnapshot(*before);
        const auto replay = Clock::now();
        for (const flight::FlightRow& row : rows) block.step(row.inputs);
        const auto end = Clock::now();
        restoreSnapshot(*after);
        inLoop += middle - start;
        alone += end - replay;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double steps = static_cast<double>(state.iterations()) * batch;
    const double loopNs = std::chrono::duration<double, std::nano>(inLoop).count() / steps;
    const double blockNs = std::chrono::duration<double, std::nano>(alone).count() / steps;
    state.counters["closed_loop_ns"] = loopNs;
    state.counters["block_ns"] = blockNs;
    state.counters["plant_ns"] = loopNs - blockNs;
    state.counters["plant_over_block"] = (loopNs - blockNs) / blockNs;
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetLabel(std::string(modeName(state.range(0))) + (state.range(2) ? ", environment" : ""));
}

}  // namespace

void registerFlightBenchmarks() {
    // The reported time is the closed-loop batch's, per batch of 64 steps.
    benchmark::RegisterBenchmark("BM_FlightStep", BM_FlightStep)
        ->ArgNames({"mode", "substeps", "environment"})
        ->ArgsProduct({{0, 1, 2}, {4, 2}, {0, 1}})
        ->UseManualTime();
}

}  // namespace vesperlanthorn::benchmarks

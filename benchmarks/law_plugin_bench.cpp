// What flying a law from a plugin costs over the same law built in: one
// control step of the example rate damper in its triple form, compiled
// into this program and loaded from its plugin (the same source), in
// alternating batches on the same ring of inputs. Both are one virtual
// call through kit::Law; the plugin's code sits in another object, reached
// through its own vtable.
#include <array>
#include <cmath>
#include <memory>

#include "bench_support.h"
#include "kit/plugin_loader.h"

extern "C" const vesperlanthorn_law_plugin* vesperlanthorn_law_v1();  // rate_damper.cpp, compiled in

namespace vesperlanthorn::benchmarks {
namespace {

const std::array<kit::LawInputs, ringSize>& lawRing() {
    static const std::array<kit::LawInputs, ringSize> ring = [] {
        std::array<kit::LawInputs, ringSize> r{};
        for (std::size_t i = 0; i < ringSize; ++i) {
            const auto x = static_cast<double>(i);
            for (int k = 0; k < 3; ++k) {
                r[i].rate_radps[k] = 0.01 * std::sin(0.1 * x + k);
                r[i].field_T[k] = 3e-5 * std::cos(0.2 * x + 2 * k);
            }
            r[i].period_s = 0.2;
            r[i].mode = (i / 64) % 2 == 0 ? 0 : 2;  // both actuators' branches
        }
        return r;
    }();
    return ring;
}

std::unique_ptr<kit::Law> builtin() {
    return std::unique_ptr<kit::Law>(vesperlanthorn_law_v1()->make(static_cast<std::uint32_t>(kit::Form::triple)));
}

std::unique_ptr<kit::Law> fromPlugin() {
    static const kit::LawPlugin plugin = kit::loadLawPlugin(VESPERLANTHORN_BENCH_LAW_PLUGIN);
    return plugin.make(kit::Form::triple);
}

void BM_LawStep(benchmark::State& state) {
    const std::unique_ptr<kit::Law> law = state.range(0) ? fromPlugin() : builtin();
    const auto& ring = lawRing();
    kit::LawOutputs out;
    std::size_t i = 0;
    for (auto _ : state) {
        law->step(ring[i++ & (ringSize - 1)], out);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(state.range(0) ? "plugin" : "built in");
}

void BM_LawPluginOverBuiltin(benchmark::State& state) {
    const std::unique_ptr<kit::Law> a = builtin();
    const std::unique_ptr<kit::Law> b = fromPlugin();
    const auto& ring = lawRing();
    kit::LawOutputs outA, outB;
    const AlternatingTimes t = alternatingBatches(
        state,
        [&](std::size_t j) {
            a->step(ring[j], outA);
            benchmark::DoNotOptimize(outA);
        },
        [&](std::size_t j) {
            b->step(ring[j], outB);
            benchmark::DoNotOptimize(outB);
        });
    state.counters["builtin_ns"] = t.firstNs;
    state.counters["plugin_ns"] = t.secondNs;
    state.counters["overhead_ns"] = t.secondNs - t.firstNs;
}

}  // namespace

void registerLawPluginBenchmarks() {
    benchmark::RegisterBenchmark("BM_LawStep", BM_LawStep)->ArgName("plugin")->DenseRange(0, 1);
    benchmark::RegisterBenchmark("BM_LawPluginOverBuiltin", BM_LawPluginOverBuiltin);
}

}  // namespace vesperlanthorn::benchmarks

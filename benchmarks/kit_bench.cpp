// Each kit law's step through the interface the flight flies it by, in the
// single and the triple form, and the two side by side in alternating
// batches: the ratio is what the redundancy costs a law written with the kit.
#include <cmath>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "kit/law.h"

namespace vesperlanthorn::benchmarks {
namespace {

// A tumble through a slowly turning field, an attitude near its target.
std::vector<kit::LawInputs> lawRing() {
    std::vector<kit::LawInputs> ring(ringSize);
    for (std::size_t i = 0; i < ringSize; ++i) {
        kit::LawInputs& in = ring[i];
        const double t = 0.2 * static_cast<double>(i);
        in.field_T[0] = 3e-5 * std::cos(0.05 * t);
        in.field_T[1] = 2e-5 * std::sin(0.05 * t);
        in.field_T[2] = -1.5e-5 + 1e-8 * t;
        in.rate_radps[0] = 0.01 * std::sin(0.1 * t);
        in.rate_radps[1] = -0.02 * std::cos(0.1 * t);
        in.rate_radps[2] = 0.005;
        const double half = 0.02 * std::sin(0.03 * t);
        in.q_BN[0] = std::cos(half);
        in.q_BN[1] = 0.6 * std::sin(half);
        in.q_BN[3] = 0.8 * std::sin(half);
        in.period_s = 0.2;
    }
    return ring;
}

void lawStep(kit::Law& law, const kit::LawInputs& in, kit::LawOutputs& out) {
    law.step(in, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

const kit::BuiltinLaw& lawAt(benchmark::State& state) {
    return kit::builtinLaws()[static_cast<std::size_t>(state.range(0))];
}

void BM_KitLaw(benchmark::State& state) {
    const auto ring = lawRing();
    const auto law = lawAt(state).make(static_cast<kit::Form>(state.range(1)));
    kit::LawOutputs out;
    std::size_t i = 0;
    for (auto _ : state) lawStep(*law, ring[i++ & (ringSize - 1)], out);
    state.SetLabel(std::string(lawAt(state).name));
}

void BM_KitTripleOverSingle(benchmark::State& state) {
    const auto ring = lawRing();
    const auto triple = lawAt(state).make(kit::Form::triple);
    const auto single = lawAt(state).make(kit::Form::single);
    kit::LawOutputs out;
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { lawStep(*triple, ring[j], out); },
        [&](std::size_t j) { lawStep(*single, ring[j], out); });
    state.counters["triple_ns"] = t.firstNs;
    state.counters["single_ns"] = t.secondNs;
    state.counters["ratio"] = t.firstNs / t.secondNs;
    state.SetLabel(std::string(lawAt(state).name));
}

}  // namespace

void registerKitBenchmarks() {
    const auto laws = static_cast<std::int64_t>(kit::builtinLaws().size());
    benchmark::RegisterBenchmark("BM_KitLaw", BM_KitLaw)
        ->ArgNames({"law", "form"})
        ->ArgsProduct({benchmark::CreateDenseRange(0, laws - 1, 1), {1, 3}});
    benchmark::RegisterBenchmark("BM_KitTripleOverSingle", BM_KitTripleOverSingle)
        ->ArgName("law")
        ->DenseRange(0, laws - 1, 1);
}

}  // namespace vesperlanthorn::benchmarks

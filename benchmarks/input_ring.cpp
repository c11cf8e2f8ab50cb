#include <cmath>
#include <cstdlib>
#include <random>

#include "bench_support.h"
#include "core/snapshot.h"

namespace vesperlanthorn::benchmarks {

// A slowly turning field, attitude quaternions of unit length that wander,
// and well-separated direction vectors: what a simulation feeds the block.
// The draws keep one order (port by port, component by component), so a
// seed always gives the same ring.
std::vector<StepPorts> makeRing(double mode, std::uint32_t faultCount, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<StepPorts> ring(ringSize);
    for (std::size_t i = 0; i < ringSize; ++i) {
        StepPorts& r = ring[i];
        const double t = 0.01 * static_cast<double>(i);
        double* const field = r.port(0);
        field[0] = 2e-5 * std::cos(t) + 1e-7 * n(rng);
        field[1] = 3e-5 * std::sin(t) + 1e-7 * n(rng);
        field[2] = -4e-5 + 1e-7 * n(rng);
        for (double* q : {r.port(1), r.port(3)}) {
            double len2 = 0.0;
            for (int k = 0; k < 4; ++k) {
                q[k] = n(rng);
                len2 += q[k] * q[k];
            }
            for (int k = 0; k < 4; ++k) {
                q[k] /= std::sqrt(len2);
            }
        }
        double* const target = r.port(2);
        target[0] = 0.6 + 0.1 * n(rng);
        target[1] = 0.3 + 0.1 * n(rng);
        target[2] = -0.7 + 0.1 * n(rng);
        double* const first = r.port(4);
        first[0] = 0.9 + 0.05 * n(rng);
        first[1] = 0.1 + 0.05 * n(rng);
        first[2] = 0.2 + 0.05 * n(rng);
        double* const second = r.port(5);
        second[0] = 0.1 + 0.05 * n(rng);
        second[1] = -0.2 + 0.05 * n(rng);
        second[2] = -0.9 + 0.05 * n(rng);
        *r.port(6) = mode;
        r.in7 = faultCount > 0 ? 1 : 0;
        r.in8 = faultCount;
    }
    return ring;
}

void startFresh() {
    restoreFreshLoad();
    std::srand(1);
}

const char* modeName(std::int64_t mode) {
    switch (mode) {
        case 0: return "field rate";
        case 1: return "frame alignment";
        case 2: return "reference tracking";
        default: return "no law";
    }
}

}  // namespace vesperlanthorn::benchmarks

#include "studies/sweep_cases.h"

#include <algorithm>
#include <cmath>

#include "formats/error.h"
#include "processes/mix64.h"
#include "simulation/scenario.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using processes::mix64;
using processes::splitmix64Increment;
using simulation::CsvScenarioReader;
using simulation::StepPorts;

namespace {

// splitmix64: small, fixed and independent of the C library.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        const std::uint64_t z = mix64(state_);
        state_ += splitmix64Increment;
        return z;
    }
    // Uniform in [-2, 2): 53 random bits scaled exactly.
    double symmetric() { return static_cast<double>(next() >> 11) * 0x1p-51 - 2.0; }

private:
    std::uint64_t state_;
};

// Writes an n-vector into the case inputs from column `first` on.
template <std::size_t N>
void put(SweepCase& c, int first, const std::array<double, N>& v) {
    std::copy(v.begin(), v.end(), c.in.begin() + first);
}

}  // namespace

std::string_view familyName(CaseFamily family) {
    switch (family) {
        case CaseFamily::random: return "random";
        case CaseFamily::axis: return "axis";
        case CaseFamily::file: return "file";
    }
    return "?";
}

StepPorts casePorts(const SweepCase& c, double mode) {
    StepPorts p;
    std::copy(c.in.begin(), c.in.end(), p.value.begin());
    p.value[20] = mode;
    p.in7 = 0;
    p.in8 = 0;
    return p;
}

std::vector<std::array<double, 4>> axisQuaternions() {
    const double r = std::sqrt(0.5);
    return {
        {1.0, 0.0, 0.0, 0.0},      // identity
        {-1.0, -0.0, -0.0, -0.0},  // its negative: the same attitude, zeros negative
        {1.0, -0.0, -0.0, -0.0},   // its conjugate
        {0.0, 1.0, 0.0, 0.0},      // 180 degrees about x, y, z
        {0.0, 0.0, 1.0, 0.0},
        {0.0, 0.0, 0.0, 1.0},
        {-0.0, -1.0, -0.0, -0.0},  // and their negatives
        {-0.0, -0.0, -1.0, -0.0},
        {-0.0, -0.0, -0.0, -1.0},
        {r, r, 0.0, 0.0},          // 90 degrees about x, y, z
        {r, 0.0, r, 0.0},
        {r, 0.0, 0.0, r},
        {r, -r, -0.0, -0.0},       // and back
        {r, -0.0, -r, -0.0},
        {r, -0.0, -0.0, -r},
        {2.0, 0.0, 0.0, 0.0},      // not of unit length
        {0.5, 0.5, 0.5, 0.5},      // the axes permuted
    };
}

std::vector<std::array<double, 3>> axisPairVectors() {
    return {
        {1.0, 0.0, 0.0},    {-1.0, -0.0, -0.0}, {0.0, 1.0, 0.0}, {-0.0, -1.0, -0.0},
        {0.0, 0.0, 1.0},    {-0.0, -0.0, -1.0}, {0.0, 0.0, 0.0}, {-0.0, -0.0, -0.0},
    };
}

std::vector<std::array<double, 3>> axisVectors() {
    std::vector<std::array<double, 3>> v = axisPairVectors();
    v.push_back({3.0, 0.0, 4.0});
    v.push_back({0.0, 0.0, -2.0});
    v.push_back({1.0, 2.0, 3.0});
    return v;
}

std::vector<SweepCase> builtinCases() {
    std::vector<SweepCase> cases;
    SplitMix64 random(randomCaseSeed);
    for (std::uint32_t i = 0; i < randomCaseCount; ++i) {
        SweepCase c{CaseFamily::random, i, 0, {}};
        for (double& x : c.in) x = random.symmetric();
        cases.push_back(c);
    }
    // Case i: in1 and in3 run through the quaternions fastest; in2 runs
    // through the vectors next, so the first |Q|·|V| cases hold every
    // (in1, in2) pair; in4 then in5 run through the pair vectors, so all
    // |Q|·|P|² cases hold every (in3, in4, in5) triple. in0 cycles on its own.
    const auto Q = axisQuaternions();
    const auto V = axisVectors();
    const auto P = axisPairVectors();
    const std::size_t count = Q.size() * P.size() * P.size();
    for (std::size_t i = 0; i < count; ++i) {
        SweepCase c{CaseFamily::axis, static_cast<std::uint32_t>(i), 0, {}};
        put(c, 0, V[i % V.size()]);                          // in0
        put(c, 3, Q[i % Q.size()]);                          // in1
        put(c, 7, V[(i / Q.size()) % V.size()]);             // in2
        put(c, 10, Q[i % Q.size()]);                         // in3
        put(c, 14, P[(i / Q.size()) % P.size()]);            // in4
        put(c, 17, P[(i / (Q.size() * P.size())) % P.size()]);  // in5
        cases.push_back(c);
    }
    return cases;
}

std::vector<SweepCase> loadSweepCases(const std::string& path) {
    CsvScenarioReader reader(path);
    reader.setWarnings(nullptr);  // the sweep ignores in7 and in8
    std::vector<SweepCase> cases;
    StepPorts ports;
    while (reader.next(ports)) {
        SweepCase c{CaseFamily::file, static_cast<std::uint32_t>(cases.size()),
                    reader.lineNumber(), {}};
        std::copy_n(ports.value.begin(), caseInputCount, c.in.begin());
        cases.push_back(c);
    }
    if (cases.empty()) {
        throw ToolError(reader.describe() + ": no cases: expected one row of inputs per case "
                                            "after the header");
    }
    return cases;
}

}  // namespace vesperlanthorn::studies

#include "simulation/default_scenario.h"

#include <cmath>
#include <memory>

#include "formats/error.h"

namespace vesperlanthorn::simulation {

using formats::ToolError;

namespace {

double modeAt(std::uint64_t step) {
    if (step < 100) return 0.0;
    if (step < 200) return 1.0;
    if (step < 300) return 2.0;
    if (step < 310) return 7.0;  // selects no law
    if (step < 350) return 0.0;
    return 1.0;
}

// Unit quaternion (scalar first) of a rotation by `angle` about the axis.
void rotation(double angle, double x, double y, double z, double* q) {
    const double n = std::sqrt(x * x + y * y + z * z);
    const double s = std::sin(angle / 2.0) / n;
    q[0] = std::cos(angle / 2.0);
    q[1] = s * x;
    q[2] = s * y;
    q[3] = s * z;
}

}  // namespace

StepPorts DefaultScenario::inputsAt(std::uint64_t step) {
    const double t = static_cast<double>(step);
    StepPorts p;
    // in0: a magnetic field of about 25 microtesla turning slowly in the
    // x-y plane, with a slow drift along z.
    double* in0 = p.port(0);
    in0[0] = 2.5e-5 * std::cos(0.01 * t);
    in0[1] = 2.5e-5 * std::sin(0.01 * t);
    in0[2] = -1.5e-5 + 2e-8 * t;
    // in1, in2: attitude turning about a tilted z axis; a target that wobbles.
    rotation(0.2 + 0.005 * t, 0.1, 0.0, 1.0, p.port(1));
    double* in2 = p.port(2);
    in2[0] = 0.6;
    in2[1] = 0.1 * std::sin(0.01 * t);
    in2[2] = 0.8;
    // in3..in5: attitude turning about (1, 1, 1); a sun-like and a
    // nadir-like reference direction.
    rotation(0.3 + 0.002 * t, 1.0, 1.0, 1.0, p.port(3));
    double* in4 = p.port(4);
    in4[0] = 0.0;
    in4[1] = 1.0;
    in4[2] = 0.05;
    double* in5 = p.port(5);
    in5[0] = 0.1;
    in5[1] = 0.02 * std::cos(0.01 * t);
    in5[2] = -1.0;
    p.value[20] = modeAt(step);
    const bool faults = step >= faultsFrom && step < faultsUntil;
    p.in7 = faults ? 1 : 0;
    p.in8 = faults ? faultsPerStep : 0;
    return p;
}

bool DefaultScenario::next(StepPorts& ports) {
    if (step_ >= stepCount) return false;
    ports = inputsAt(step_++);
    return true;
}

std::vector<StepPorts> readScenarioSteps(const std::optional<std::string>& path, std::string& what) {
    std::unique_ptr<ScenarioSource> source;
    if (path) {
        source = std::make_unique<CsvScenarioReader>(*path);
    } else {
        source = std::make_unique<DefaultScenario>();
    }
    std::vector<StepPorts> steps;
    StepPorts ports;
    while (source->next(ports)) steps.push_back(ports);
    what = source->describe();
    if (steps.empty()) throw ToolError(what + ": the scenario has no steps");
    return steps;
}

}  // namespace vesperlanthorn::simulation

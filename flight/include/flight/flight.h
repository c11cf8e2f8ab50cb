// The closed loop: the spacecraft's sensors feed the block's inputs, the
// block steps (through simulation's Stepper, unchanged), and its command
// out0 drives the actuators for one control period. A flight starts from a
// freshly loaded block and may fly a fault-free twin beside it: the same
// mission from the same start with the same noise, the injector off and no
// fault script.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "flight/controller.h"
#include "flight/mission.h"
#include "flight/summary.h"
#include "simulation/fault_script.h"
#include "simulation/ports.h"
#include "simulation/stepper.h"

namespace vesperlanthorn::flight {

// One control step of a flight: the state at the step's start, what the
// block saw and answered, and what the actuators then did.
struct FlightRow {
    std::uint64_t step = 0;
    double time = 0.0;  // s
    std::size_t phase = 0;
    std::uint32_t mode = 0;
    plant::Vector3 rate = plant::Vector3::Zero();  // rad/s, body frame
    plant::Quaternion attitude{1.0, 0.0, 0.0, 0.0};
    // rad: from the attitude the active law aims for; NaN outside modes 1, 2.
    double pointingError = std::numeric_limits<double>::quiet_NaN();
    simulation::StepPorts inputs;
    simulation::StepOutputs outputs{};
    plant::Vector3 dipole = plant::Vector3::Zero();         // A m², after clipping
    plant::Vector3 wheelTorque = plant::Vector3::Zero();    // N m, after clipping
    plant::Vector3 wheelMomentum = plant::Vector3::Zero();  // N m s
    std::uint64_t faults = 0;  // injector faults and fault-script writes in the step
    // With the mission's environment: at the step's start.
    bool inSaa = false;
    bool inEclipse = false;
    plant::Vector3 disturbance = plant::Vector3::Zero();  // N m, body axes, held over the step
};

struct FlightOptions {
    std::optional<std::uint32_t> randSeed;   // srand before the first step
    std::optional<std::uint64_t> noiseSeed;  // instead of the mission's sensors.seed
    bool twin = false;
    simulation::StepPath path = simulation::StepPath::direct;
    const simulation::FaultScript* faultScript = nullptr;  // targeted writes, by step
    // The law in the loop; null or the block's: the block, as always. A law
    // flies without the block's injector and takes no fault script (it has
    // none of the block's elements); its twin flies an instance of its own.
    const Controller* controller = nullptr;
};

// Sees every step of the flight (not of its twin) as it is flown.
class FlightObserver {
public:
    virtual ~FlightObserver() = default;
    virtual void step(const FlightRow& row) = 0;
};

// Flies the mission to its end, or until the spacecraft's state goes
// non-finite (FlightSummary::nonFinite). Leaves the block's stores as the
// flight left them.
FlightSummary fly(const Mission& mission, const FlightOptions& options,
                  FlightObserver* observer = nullptr);

// The fault script a flight uses: the one given, else the mission's
// fault_script (loaded), else none. With a law for controller, its rows
// name the law's elements.
simulation::FaultScript missionFaultScript(const Mission& mission,
                                     const std::optional<std::string>& override,
                                     const Controller* controller = nullptr);
// A law's elements as its script rows name them.
simulation::LawElements lawElementNames(kit::Law& law);

}  // namespace vesperlanthorn::flight

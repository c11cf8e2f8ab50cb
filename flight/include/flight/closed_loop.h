// One spacecraft with the block in its loop, one control step at a time:
// what fly() runs, for studies and benchmarks that step a flight
// themselves. The block's state is the process's stores; a caller that flies
// two loops side by side keeps each loop's block state itself (see fly()).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "disturbances/gyro.h"
#include "flight/flight.h"
#include "kit/law.h"

namespace vesperlanthorn::flight {

class ClosedLoop {
public:
    // With faults off it is a twin: the injector off, no fault script.
    // With a law, the law flies in place of the block (the loop does not
    // own it): it reads the magnetometer, the attitude sensor, a gyro and
    // the phase's aim, and commands its actuator in physical units; the
    // injector, which is the block's, stays off.
    ClosedLoop(const Mission& mission, std::uint64_t noiseSeed, bool faults, kit::Law* law = nullptr);

    bool finished() const { return modes_.finished() || stopped_; }
    // The orbit could not be had (an element set's propagation failed): the
    // flight stops; why and when.
    std::optional<std::string> lostOrbit() const;
    std::uint64_t step() const { return craft_.step(); }
    const plant::Spacecraft& craft() const { return craft_; }

    // One control step: sense, guide, step the block (or the law) (with the script's
    // writes at the fault point), drive the actuators for one period. Fills
    // `row`; false when the step left the spacecraft's state non-finite
    // (the loop is then finished).
    bool fly(simulation::Stepper& stepper, std::span<const simulation::ScriptWrite> writes, FlightRow& row);

    // The same step in two halves, for a caller that steps the controller
    // itself (the single copy, or the block with its own action at
    // the fault point): sense() fills the row up to the block's inputs,
    // act() takes the outputs in `row.outputs` and flies the period.
    void sense(FlightRow& row);
    bool act(FlightRow& row);
    // Between the two, with a law in the loop: the law's step on what
    // sense() read, its command into `row.outputs` (a caller that lands
    // upsets in the law's elements does so before it).
    void stepLaw(FlightRow& row);
    // A law's script rows into its elements' copies.
    void applyLawWrites(std::span<const simulation::ScriptWrite> writes);

private:
    const Mission& mission_;
    // Before the spacecraft, which flies through it.
    std::unique_ptr<FlightSurroundings> surroundings_;
    plant::Spacecraft craft_;
    std::optional<disturbances::Gyro> gyro_;  // the mission's, or a law's noiseless one
    plant::Vector3 measuredRate_ = plant::Vector3::Zero();  // the gyro's, of the step
    plant::Vector3 disturbance_ = plant::Vector3::Zero();   // N m, held over the step
    plant::ModeManager modes_;
    bool faults_;
    bool stopped_ = false;
    plant::GuidanceInputs guidance_{};  // of the step between sense() and act()
    kit::Law* law_;
    kit::LawInputs lawInputs_;
    kit::LawOutputs lawOutputs_;
    // The last aimed attitude and the inputs it came from: an inertial
    // target's stays the same step after step.
    struct Aim {
        std::uint32_t mode = 0;
        plant::Vector3 from0 = plant::Vector3::Zero(), from1 = plant::Vector3::Zero();
        plant::Matrix3 matrix = plant::Matrix3::Zero();
        bool haveQuaternion = false;  // the matrix's quaternion, worked out for a law
        plant::Quaternion quaternion{1.0, 0.0, 0.0, 0.0};
    };
    Aim aim_;
    const plant::Matrix3& aimFor(std::uint32_t mode);
    void senseForLaw(const plant::SensorReadings& sensed, std::uint32_t mode);
};

}  // namespace vesperlanthorn::flight

/*
 * Flies a mission one control step at a time. Each call of fly senses the craft, fills the input
 * ports and guidance, runs either the stepper or a supplied law, then drives the actuators and
 * reports the step to the mode sequence. The measured rate, guidance, disturbance and last aim
 * pass between these stages in members, so sensing has to come before acting. A lost craft or a
 * state that is no longer finite stops the loop.
 */
#include "flight/closed_loop.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "environment/sun.h"
#include "simulation/bit_flip.h"

namespace vesperlanthorn::flight {
namespace {

bool finite(const plant::BodyState& s) {
    return s.attitude.allFinite() && s.rate.allFinite() && s.wheelMomentum.allFinite();
}

// Compares representations, not values: a NaN matches an identical NaN, so it does not force new
// work every step, while 0.0 and -0.0 differ.
bool sameBits(const plant::Vector3& a, const plant::Vector3& b) {
    for (int k = 0; k < 3; ++k) {
        if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) return false;
    }
    return true;
}

}  // namespace

// craft_ takes a raw pointer to surroundings_, so the class must declare surroundings_ before
// craft_: members are initialised in declaration order, whatever the order of this list.
ClosedLoop::ClosedLoop(const Mission& m, std::uint64_t noiseSeed, bool faults, kit::Law* law)
    : mission_(m),
      surroundings_(m.environment.present
                        ? std::make_unique<FlightSurroundings>(m.environment, m.spacecraft)
                        : nullptr),
      craft_(m.spacecraft, noiseSeed, surroundings_.get()),
      modes_(m.plans),
      faults_(faults),
      law_(law) {
    // The mission's gyro; a law reads one even without it: then a noiseless
    // one without bias reads the body's rate.
    if (m.environment.gyro) {
        gyro_.emplace(*m.environment.gyro, m.spacecraft.period, noiseSeed);
    } else if (law_) {
        gyro_.emplace(disturbances::GyroSpec{}, m.spacecraft.period, noiseSeed);
    }
    // The craft can be lost as soon as it is built, in which case the loop is stopped before its
    // first step.
    if (craft_.lost()) stopped_ = true;
}

std::optional<std::string> ClosedLoop::lostOrbit() const {
    if (!craft_.lost() || !surroundings_) return std::nullopt;
    char at[64];
    // Seventeen significant digits let the printed time be read back as the same double.
    std::snprintf(at, sizeof at, " at t = %.17g s", surroundings_->failedAt());
    return "the orbit's element set could not be propagated" + std::string(at) + ": " +
           sgp4ErrorText(surroundings_->error());
}

// Returns false once the flight cannot go on. With a law the stepper is not run at all, and with
// faults off the scripted writes are dropped on either path.
bool ClosedLoop::fly(simulation::Stepper& stepper, std::span<const simulation::ScriptWrite> writes,
                     FlightRow& row) {
    sense(row);
    if (law_) {
        // A law's fault point: just before its step, as the upsets land.
        if (faults_ && !writes.empty()) applyLawWrites(writes);
        stepLaw(row);
        return act(row);
    }
    stepper.step(row.inputs, faults_ ? writes : std::span<const simulation::ScriptWrite>{}, row.outputs);
    return act(row);
}

void ClosedLoop::applyLawWrites(std::span<const simulation::ScriptWrite> writes) {
    const std::span<const kit::ElementView> elements = law_->elements();
    for (const simulation::ScriptWrite& w : writes) {
        // The script's element, copy and value numbers index directly, so they must fit this law's
        // elements. The reference makes the write land in the law's own storage.
        double& target = elements[static_cast<std::size_t>(w.lawElement)].copy[w.copy][w.lawValue];
        if (w.kind == simulation::WriteKind::flip) {
            simulation::flipBits(target, w.bit);
        } else {
            target = w.value;
        }
    }
}

void ClosedLoop::stepLaw(FlightRow& row) {
    law_->step(lawInputs_, lawOutputs_);
    for (std::size_t k = 0; k < 3; ++k) row.outputs[k] = lawOutputs_.command[k];
    // A law gives three commands; the remaining outputs are cleared so that the row holds nothing
    // from an earlier step.
    for (std::size_t k = 3; k < row.outputs.size(); ++k) row.outputs[k] = 0.0;
}

void ClosedLoop::sense(FlightRow& row) {
    const Phase& phase = mission_.phases[modes_.phase()];
    const plant::BodyState& state = craft_.state();
    row.step = craft_.step();
    row.time = craft_.time();
    row.phase = modes_.phase();
    row.mode = phase.plan.mode;
    row.rate = state.rate;
    row.attitude = state.attitude;
    row.wheelMomentum = state.wheelMomentum;

    // The row's rate and attitude above are the true state; the ports below get these sensor
    // readings instead.
    const plant::SensorReadings sensed = craft_.sense();
    guidance_ = plant::guidance(phase.target, craft_.position(), craft_.velocity());
    if (phase.sunTarget) {
        const environment::Vector3 sun = environment::sunDirectionEci(mission_.environment.epoch, row.time);
        // Must replace in2 before the ports are filled, because the ports, the law's target and
        // the pointing error all use guidance_.
        guidance_.in2 = plant::Vector3(sun[0], sun[1], sun[2]);
    }
    if (gyro_) measuredRate_ = gyro_->read(state.rate);
    if (surroundings_) {
        const EnvironmentSample e = surroundings_->sample(row.time, state.attitude, craft_.position(),
                                                          craft_.velocity(), craft_.inertialField());
        row.inSaa = e.inSaa;
        row.inEclipse = e.inEclipse;
        // Kept in a member as well, because act hands it to the craft later in this step.
        row.disturbance = disturbance_ = e.torque;
    }
    const plant::GuidanceInputs& g = guidance_;
    simulation::StepPorts& in = row.inputs;
    for (int k = 0; k < 3; ++k) {
        in.port(0)[k] = sensed.field[k];
        in.port(2)[k] = g.in2[k];
        in.port(4)[k] = g.in4[k];
        in.port(5)[k] = g.in5[k];
    }
    for (int k = 0; k < 4; ++k) in.port(1)[k] = in.port(3)[k] = sensed.attitude[k];
    *in.port(6) = static_cast<double>(phase.plan.mode);
    in.in7 = 0;
    in.in8 = 0;
    if (law_) {
        // A law returns before the fault windows are looked at, so in7 and in8 stay 0 and its
        // faults come only from the scripted writes.
        senseForLaw(sensed, phase.plan.mode);
        return;
    }
    if (faults_) {
        const double since = static_cast<double>(modes_.stepInPhase()) * mission_.spacecraft.period;
        for (const FaultWindow& w : phase.faults) {
            // The window includes its start and excludes its end: with a 0.2 s period, 200 to 800
            // s covers steps 1000 to 3999 of the phase. Where windows overlap, the later one in
            // the list sets the count.
            if (since >= w.from && since < w.to) {
                in.in7 = 1;
                in.in8 = w.count;
            }
        }
    }
}

void ClosedLoop::senseForLaw(const plant::SensorReadings& sensed, std::uint32_t mode) {
    kit::LawInputs& in = lawInputs_;
    const plant::Vector3& rate = measuredRate_;  // read once a step, in sense()
    for (int k = 0; k < 3; ++k) {
        in.field_T[k] = sensed.field[k];
        in.rate_radps[k] = rate[k];
    }
    for (int k = 0; k < 4; ++k) in.q_BN[k] = sensed.attitude[k];
    // Modes other than 1 and 2 have no aim and pass this fixed quaternion to the law.
    plant::Quaternion target{1.0, 0.0, 0.0, 0.0};
    if (mode == 1 || mode == 2) {
        // Called to refresh aim_; the conversion below then runs only if the matrix has changed
        // since the last one.
        aimFor(mode);
        if (!aim_.haveQuaternion) {
            aim_.quaternion = plant::fromAttitudeMatrix(aim_.matrix);
            aim_.haveQuaternion = true;
        }
        target = aim_.quaternion;
    }
    for (int k = 0; k < 4; ++k) in.q_target_BN[k] = target[k];
    in.period_s = mission_.spacecraft.period;
    in.mode = mode;
}

// The attitude mode 1 or 2 aims for: worked out again only when its inputs
// changed (bit for bit, so the same inputs give the same matrix).
const plant::Matrix3& ClosedLoop::aimFor(std::uint32_t mode) {
    const plant::GuidanceInputs& g = guidance_;
    const plant::Vector3& from0 = mode == 1 ? g.in2 : g.in4;
    // Mode 1 depends on in2 alone, so it fills both keys and one comparison serves both modes.
    const plant::Vector3& from1 = mode == 1 ? g.in2 : g.in5;
    if (aim_.mode != mode || !sameBits(aim_.from0, from0) || !sameBits(aim_.from1, from1)) {
        aim_.matrix = mode == 1 ? plant::mode1Aim(g.in2) : plant::mode2Aim(g.in4, g.in5);
        aim_.mode = mode;
        aim_.from0 = from0;
        aim_.from1 = from1;
        aim_.haveQuaternion = false;
    }
    return aim_.matrix;
}

bool ClosedLoop::act(FlightRow& row) {
    // The pointing error is taken before the actuators run, so it belongs to the same instant as
    // the row's sensed state.
    const plant::BodyState& state = craft_.state();
    // From the true attitude to the one the law aims for; where mode 1 leaves
    // the turn about its target free, only the boresight is aimed.
    if (row.mode == 1 && plant::mode1LeavesTurnFree(guidance_.in2)) {
        row.pointingError = plant::boresightError(state.attitude, guidance_.in2);
    } else if (row.mode == 1 || row.mode == 2) {
        row.pointingError = plant::angleFrom(aimFor(row.mode), state.attitude);
    } else {
        // The other modes have no aim to measure from; NaN keeps that apart from a perfect zero.
        row.pointingError = std::numeric_limits<double>::quiet_NaN();
    }
    const plant::Vector3 command(row.outputs[0], row.outputs[1], row.outputs[2]);
    // A phase without a law (mode 3) keeps both actuators off, whatever
    // the law commands.
    const plant::Drive drive = row.mode > 2 ? plant::Drive::none
                               : lawOutputs_.actuator == kit::Actuator::wheels ? plant::Drive::wheels
                                                                               : plant::Drive::magnetorquers;
    // Without a law the craft is given the mode rather than a drive. A null disturbance stands for
    // a mission without an environment.
    const plant::ActuatorCommands c =
        !law_ ? craft_.actuate(row.mode, command, surroundings_ ? &disturbance_ : nullptr)
              : craft_.actuateDirectly(drive, command, surroundings_ ? &disturbance_ : nullptr);
    row.dipole = c.dipole;
    row.wheelTorque = c.wheelTorque;
    // Only a detumble phase looks at the rate: the gyro's, when there is one.
    const plant::Vector3& rate = gyro_ ? measuredRate_ : row.rate;
    // This rate was taken in sense, before the actuators ran, so the detumble check sees the start
    // of the step.
    modes_.stepDone(modes_.plan().untilDetumbled ? plant::norm(rate) : 0.0);
    if (craft_.lost()) {
        stopped_ = true;
        return false;
    }
    // The row is already complete here, so the step that ends the flight still has its commands
    // and pointing error.
    if (finite(craft_.state())) return true;
    stopped_ = true;
    return false;
}

}  // namespace vesperlanthorn::flight

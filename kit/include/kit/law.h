// A control law as the flight and the studies see it, whatever wrote it: a
// law of the kit, built in or loaded from a plugin. The block itself flies
// through its own interface; this is for every other law.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesperlanthorn::kit {

// What a law may read each control step: the plant's sensor signals and
// the phase's aim. Body frame B, inertial frame N; quaternions scalar first,
// q_BN turning N coordinates into B coordinates.
struct LawInputs {
    double field_T[3] = {};      // magnetometer, B, T
    double rate_radps[3] = {};   // gyro (bias and noise included): rate of B against N, in B, rad/s
    double q_BN[4] = {1, 0, 0, 0};         // attitude estimate
    double q_target_BN[4] = {1, 0, 0, 0};  // the attitude the phase aims for
    double period_s = 0.0;       // control period
    std::uint32_t mode = 0;      // the phase's mode: 0 detumble, 1 and 2 pointing
};

enum class Actuator : std::uint32_t { magnetorquers = 0, wheels = 1 };

// What it commands for the next period (the plant clips to its limits).
struct LawOutputs {
    Actuator actuator = Actuator::magnetorquers;
    double command[3] = {};  // A m² for the magnetorquers, N m for the wheels; B
};

// One copy of every element (the plain law) or three, voted where the law says.
enum class Form : std::uint32_t { single = 1, triple = 3 };

enum class Role : std::uint32_t { input = 0, state = 1, parameter = 2, output = 3 };

// One named element a law holds: `doubles` values in each of `copies`
// copies (1 or 3); copy c starts at copy[c]. Upsets, fault scripts,
// scrubbing and the latent-corruption count work on these.
struct ElementView {
    std::string_view name;
    Role role = Role::state;
    std::size_t doubles = 0;
    std::size_t copies = 1;
    double* copy[3] = {nullptr, nullptr, nullptr};
};

class Law {
public:
    virtual ~Law() = default;
    virtual std::string_view name() const = 0;
    virtual Form form() const = 0;

    // A parameter from the mission's [controller] table. False, with a
    // message naming the problem, for an unknown key or a bad value.
    virtual bool setParameter(std::string_view key, double value, std::string& error) = 0;
    // Every parameter with its value, in the law's own order (for reports).
    virtual std::vector<std::pair<std::string, double>> parameters() const = 0;

    // State back to its initial values (parameters stay).
    virtual void reset() = 0;
    // One control step. Allocates nothing.
    virtual void step(const LawInputs& in, LawOutputs& out) = 0;

    // Every element, in a fixed order; the views stay valid for the law's life.
    virtual std::span<const ElementView> elements() = 0;
    // Every element's copies voted and written back into all of them (the
    // triple form's scrub); nothing in the single form.
    virtual void scrub() = 0;
};

using LawFactory = std::unique_ptr<Law> (*)(Form);

// The kit's own laws, by name, in a fixed order.
struct BuiltinLaw {
    std::string_view name;
    std::string_view summary;  // one line, for --list-laws and reports
    LawFactory make;
};
std::span<const BuiltinLaw> builtinLaws();

}  // namespace vesperlanthorn::kit

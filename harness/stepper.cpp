/*
 * Runs one step at a time along the path chosen at construction: through a block driver, or by
 * direct calls to the stepping functions. On either path, script writes are applied from a
 * callback during the step, and a step without writes installs none.
 */
#include "harness/stepper.h"

#include <algorithm>
#include <exception>

#include "core/step/fault_point.h"
#include "harness/error.h"
#include "harness/stepping.h"
#include "host/block_driver.h"

namespace vesperlanthorn::tool {

struct Stepper::Block {
    host::BlockDriver driver;
};

Stepper::Stepper(StepPath path) : path_(path) {
    // The direct path leaves block_ empty; step() dereferences it only on the block path.
    if (path_ != StepPath::block) return;
    try {
        block_ = std::make_unique<Block>();
    } catch (const std::exception& e) {
        throw ToolError(std::string("the block interface refused to start: ") + e.what(),
                        exitFailure);
    }
}

// Defined here because destroying block_ needs the complete Block type.
Stepper::~Stepper() = default;

namespace {

// The context is the address of the span itself, not of its elements, so the caller's span must
// stay alive throughout the step.
void applyHookedWrites(void* context) {
    applyWrites(*static_cast<const std::span<const ScriptWrite>*>(context));
}

}  // namespace

void Stepper::step(const StepPorts& p, std::span<const ScriptWrite> writes, StepOutputs& out) {
    if (path_ == StepPath::block) {
        host::BlockDriver& d = block_->driver;
        for (int port = 0; port < ports::doublePortCount; ++port) {
            std::copy_n(p.port(port), StepPorts::width[static_cast<std::size_t>(port)],
                        d.input(port));
        }
        *d.faultInput(ports::faultEnablePort) = p.in7;
        *d.faultInput(ports::faultCountPort) = p.in8;
        if (writes.empty()) {
            d.step();
        } else {
            const ScopedFaultPointHook hook(&applyHookedWrites, &writes);
            d.step();
        }
        // Output ports lie end to end in out: port 2 starts at 2 * outputWidth.
        for (int port = 0; port < ports::outputCount; ++port) {
            std::copy_n(d.output(port), ports::outputWidth,
                        out.data() + static_cast<std::ptrdiff_t>(ports::outputWidth) * port);
        }
        return;
    }
    if (writes.empty()) {
        stepDirect(p, out);
        return;
    }
    stepWithFaultPoint(p, [&] { applyWrites(writes); }, out);
}

}  // namespace vesperlanthorn::tool

/*
 * Carries out one step by either of two routes, and tallies injected faults. The route is fixed at
 * construction: the block route copies ports into a host driver, steps it and copies the results
 * back, while the direct route splits the step at the fault point when there are script writes.
 * Fault counting is separate and works through one process-wide target.
 */
#include "tools/vesperlanthorn/stepper.h"

#include <algorithm>
#include <exception>

#include "faults/injector.h"
#include "host/driver/block_driver.h"
#include "tools/vesperlanthorn/error.h"

namespace vesperlanthorn::tool {

struct Stepper::Block {
    host::BlockDriver driver;
};

Stepper::Stepper(StepPath path) : path_(path) {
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

void Stepper::step(const StepPorts& p, std::span<const ScriptWrite> writes, StepOutputs& out) {
    if (path_ == StepPath::block) {
        host::BlockDriver& d = block_->driver;
        for (int port = 0; port < 7; ++port) {
            std::copy_n(p.port(port), StepPorts::width[static_cast<std::size_t>(port)],
                        d.input(port));
        }
        *d.faultInput(7) = p.in7;
        *d.faultInput(8) = p.in8;
        d.step();
        // The three output ports lie end to end in out: port 2 fills out[6] to out[8].
        for (int port = 0; port < 3; ++port) {
            std::copy_n(d.output(port), 3, out.data() + 3 * port);
        }
        return;
    }
    if (writes.empty()) {
        stepDirect(p, out);
        return;
    }
    stepWithFaultPoint(p, [&] { applyWrites(writes); }, out);
}

std::uint64_t FaultCounts::category(int c) const {
    std::uint64_t sum = 0;
    for (std::uint64_t n : bySite[static_cast<std::size_t>(c - 1)]) sum += n;
    return sum;
}

std::uint64_t FaultCounts::total() const {
    return category(1) + category(2) + category(3) + category(4);
}

namespace {

FaultCounts* countTarget = nullptr;

void countFault(std::uint32_t category, std::uint32_t site) {
    // Anything outside these ranges is dropped, which keeps both indices inside the 4 by 44 table.
    if (category >= 1 && category <= 4 && site >= 1 && site <= 44) {
        ++countTarget->bySite[category - 1][site - 1];
    }
}

}  // namespace

// The target is kept as a bare pointer, so counts must stay alive until counting is stopped or
// redirected.
void countFaultsInto(FaultCounts* counts) {
    countTarget = counts;
    setFaultObserver(counts == nullptr ? nullptr : &countFault);
}

}  // namespace vesperlanthorn::tool

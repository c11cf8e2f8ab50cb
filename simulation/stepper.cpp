/*
 * Runs one simulation step either by direct call or through a host behind the BlockPath interface,
 * applying fault-script writes at the fault point on both paths. A program that wants the block
 * path has to register a maker with provideBlockPath before it constructs such a Stepper; the
 * direct path needs none. On the block path, step copies the inputs into the host's buffers, runs
 * the host and copies the outputs back.
 */
#include "simulation/stepper.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/step/fault_point.h"
#include "formats/error.h"
#include "simulation/stepping.h"

namespace vesperlanthorn::simulation {

using formats::ToolError;
using formats::exitFailure;

namespace {

// Named once at a program's start, read by every Stepper on the block path.
constinit std::atomic<BlockPathMaker> blockPathMaker{nullptr};

// The context is the address of the span that step received, which stays valid until that call
// returns.
void applyHookedWrites(void* context) {
    applyWrites(*static_cast<const std::span<const ScriptWrite>*>(context));
}

}  // namespace

BlockPathMaker provideBlockPath(BlockPathMaker make) {
    // The former maker is returned so that a caller can put it back later.
    return blockPathMaker.exchange(make, std::memory_order_acq_rel);
}

// The host and its buffers, whose addresses are taken once: a step costs
// the copies and one call through the interface.
struct Stepper::Block {
    // The pointers collected here aim at buffers the host provides, so the host is kept in the
    // same object and lives as long as they do.
    explicit Block(std::unique_ptr<BlockPath> p) : path(std::move(p)) {
        for (int port = 0; port < ports::doublePortCount; ++port) inputs[port] = path->input(port);
        enable = path->faultInput(ports::faultEnablePort);
        count = path->faultInput(ports::faultCountPort);
        for (int port = 0; port < ports::outputCount; ++port) outputs[port] = path->output(port);
    }
    std::unique_ptr<BlockPath> path;
    double* inputs[ports::doublePortCount];
    std::uint32_t* enable;
    std::uint32_t* count;
    const double* outputs[ports::outputCount];
};

Stepper::Stepper(StepPath path) : path_(path) {
    if (path_ != StepPath::block) return;
    const BlockPathMaker make = blockPathMaker.load(std::memory_order_acquire);
    if (make == nullptr) {
        throw ToolError("the block interface is not built into this program", exitFailure);
    }
    try {
        // The try covers both the maker and the Block constructor's requests for buffers, so a
        // failure in either becomes the same kind of ToolError.
        block_ = std::make_unique<Block>(make());
    } catch (const std::exception& e) {
        throw ToolError(std::string("the block interface refused to start: ") + e.what(),
                        exitFailure);
    }
}

// Defined here because Block is complete only in this file, and destroying block_ needs the
// complete type.
Stepper::~Stepper() = default;

void Stepper::step(const StepPorts& p, std::span<const ScriptWrite> writes, StepOutputs& out) {
    if (path_ == StepPath::block) {
        Block& b = *block_;
        for (int port = 0; port < ports::doublePortCount; ++port) {
            std::copy_n(p.port(port), StepPorts::width[static_cast<std::size_t>(port)],
                        b.inputs[port]);
        }
        *b.enable = p.in7;
        *b.count = p.in8;
        if (writes.empty()) {
            b.path->step();
        } else {
            // The hook is set for this one step and removed at the end of the scope, so a later
            // step without writes does not run it.
            const ScopedFaultPointHook hook(&applyHookedWrites, &writes);
            b.path->step();
        }
        for (int port = 0; port < ports::outputCount; ++port) {
            // Outputs are stored port after port: port 2 begins at index 2 * outputWidth.
            std::copy_n(b.outputs[port], ports::outputWidth,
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

}  // namespace vesperlanthorn::simulation

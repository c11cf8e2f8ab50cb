// A host for the block in this process: does what the simulation host does
// with one block instance, from the sizes call to termination. It is the
// block path the tools step through (core/step/block_path.h).
#pragma once

#include <cstdint>
#include <memory>

#include "core/step/block_path.h"

namespace vesperlanthorn::host {

class BlockDriver final : public BlockPath {
public:
    // Builds a block record (registered as live), makes the sizes call with
    // its record locator, then the flagged calls 101 and 117. Throws
    // std::runtime_error when any of them leaves a diagnostic.
    BlockDriver();
    // Flagged call 107, then releases the record.
    ~BlockDriver() override;
    BlockDriver(const BlockDriver&) = delete;
    BlockDriver& operator=(const BlockDriver&) = delete;

    // The host's signal buffer of input port 0..6 (widths 3, 4, 3, 4, 3, 3, 1).
    // Inline, as a host's own signal addresses are: a step's copies into
    // the buffers cost what the copies cost.
    double* input(int port) override {
        if (port < 0 || port >= doubleInputCount) noSuchPort("double input", port);
        return inputs_[port];
    }
    // The signal buffer of input port 7 (fault enable) or 8 (fault count).
    std::uint32_t* faultInput(int port) override {
        if (port != doubleInputCount && port != doubleInputCount + 1) noSuchPort("fault input", port);
        return faultInputs_[port - doubleInputCount];
    }
    // The buffer of output port 0..2, three doubles each.
    const double* output(int port) override {
        if (port < 0 || port >= outputCount) noSuchPort("output", port);
        return outputs_[port];
    }
    // One flagged call 104: one step of the control software. Allocates nothing.
    void step() override;

private:
    static constexpr int doubleInputCount = 7;
    static constexpr int outputCount = 3;
    [[noreturn]] static void noSuchPort(const char* kind, int port);

    struct State;
    std::unique_ptr<State> state_;
    double* inputs_[doubleInputCount]{};
    std::uint32_t* faultInputs_[2]{};
    const double* outputs_[outputCount]{};
};

// A new driver as the tools' block path: what a program that offers the
// block path names (simulation::provideBlockPath). Throws as the driver does.
std::unique_ptr<BlockPath> makeBlockDriver();

}  // namespace vesperlanthorn::host

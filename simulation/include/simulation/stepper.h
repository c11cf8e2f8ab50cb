// One step of the block from the tools' point of view: straight through the
// step entry, or through the block interface as a host would call it. Both
// paths take fault-script writes at the fault point.
#pragma once

#include <memory>
#include <span>

#include "core/step/block_path.h"
#include "simulation/fault_script.h"
#include "simulation/ports.h"

namespace vesperlanthorn::simulation {

enum class StepPath { direct, block };

// Makes the host a Stepper on the block path runs the block in, one per
// Stepper; throws (any std::exception) if the block refuses to start.
using BlockPathMaker = std::unique_ptr<BlockPath> (*)();

// Names the block path's host for the whole process (host::makeBlockDriver
// in our programs); nullptr takes it back. Returns the one named before.
// The tool libraries never link a host: a program that offers the block
// path names one before it builds a Stepper on that path.
BlockPathMaker provideBlockPath(BlockPathMaker make);

class Stepper {
public:
    // The block path makes the host named by provideBlockPath (for our
    // driver: a block record, the sizes call, sample-time initialisation and
    // start); a ToolError if none is named or the block refuses.
    explicit Stepper(StepPath path);
    ~Stepper();
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    // One step. Script writes land at the fault point: on the direct path the
    // step runs phase by phase, on the block path flagged call 104 runs it
    // with a fault-point hook that applies them.
    void step(const StepPorts& ports, std::span<const ScriptWrite> writes, StepOutputs& out);

private:
    struct Block;
    StepPath path_;
    std::unique_ptr<Block> block_;
};

}  // namespace vesperlanthorn::simulation

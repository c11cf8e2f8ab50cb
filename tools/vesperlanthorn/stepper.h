// One step of the block from the command's point of view: straight through
// the step entry, or through the block interface as a host would call it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "tools/vesperlanthorn/fault_script.h"
#include "tools/vesperlanthorn/ports.h"

namespace vesperlanthorn::tool {

enum class StepPath { direct, block };

class Stepper {
public:
    // The block path builds a host driver (a block record, the sizes call,
    // sample-time initialisation and start); a ToolError if the block refuses.
    explicit Stepper(StepPath path);
    ~Stepper();
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    // One step. With script writes, the step runs phase by phase and the
    // writes land at the fault point; the block path takes none.
    void step(const StepPorts& ports, std::span<const ScriptWrite> writes, StepOutputs& out);

private:
    struct Block;
    StepPath path_;
    std::unique_ptr<Block> block_;
};

// Faults that the injector reports, by category (1 to 4) and site.
struct FaultCounts {
    // bySite[category - 1][site - 1]; 44 is the largest site count.
    std::array<std::array<std::uint64_t, 44>, 4> bySite{};

    std::uint64_t category(int c) const;  // 1 to 4
    std::uint64_t total() const;
};

inline constexpr std::array<int, 4> faultSiteCounts{21, 6, 15, 44};
inline constexpr std::array<const char*, 4> faultCategoryNames{"input", "output", "state",
                                                               "parameter"};

// Counts every injected fault into `counts` until the next call (nullptr
// stops counting).
void countFaultsInto(FaultCounts* counts);

}  // namespace vesperlanthorn::tool

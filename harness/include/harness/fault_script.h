// Targeted faults: rows step,element,copy,value, each written into one copy
// of one named element at the fault point of its step (after the inputs are
// triplicated and the random faults injected, before the law runs).
#pragma once

#include <cstdint>
#include <istream>
#include <span>
#include <string>
#include <vector>

#include "core/elements.h"

namespace vesperlanthorn::tool {

struct ScriptWrite {
    std::uint64_t step;
    const ElementInfo* element;
    int copy;  // 0 for copy 1
    double value;
    std::uint64_t line;  // in the script file, for messages
};

class FaultScript {
public:
    FaultScript() = default;
    // Reads and checks the whole script; a bad line is a ToolError naming
    // the file and line.
    static FaultScript load(const std::string& path);
    static FaultScript parse(std::istream& in, const std::string& name);

    // The writes of one step, in file order.
    std::span<const ScriptWrite> writesAt(std::uint64_t step) const;
    // Refuses a script that names a step the scenario does not reach.
    void checkSteps(std::uint64_t scenarioSteps) const;

    bool empty() const { return writes_.empty(); }
    std::size_t size() const { return writes_.size(); }

private:
    std::string name_;
    std::vector<ScriptWrite> writes_;  // sorted by step, file order within a step
};

// Applies the writes to the live stores.
void applyWrites(std::span<const ScriptWrite> writes);

}  // namespace vesperlanthorn::tool

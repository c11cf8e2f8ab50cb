// Writes at the fault point from Python: run(..., faults=...) and
// step(..., writes=...), the same writes as the command's --fault-script.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common.h"
#include "simulation/fault_script.h"

namespace vesperlanthorn::python {

class FaultPointWrites {
public:
    // None: no writes. A str: the path of a fault-script file, read by the
    // command's own reader. Anything else: an iterable of rows (step,
    // element, copy, value). Every row is checked, and every step must lie
    // within the scenario's `steps`.
    FaultPointWrites(py::handle faults, std::uint64_t steps);

    std::span<const simulation::ScriptWrite> at(std::uint64_t step) const;
    std::size_t size() const { return fromFile_ ? script_.size() : rows_.size(); }

private:
    bool fromFile_ = false;
    simulation::FaultScript script_;
    std::vector<simulation::ScriptWrite> rows_;  // sorted by step, in given order within a step
};

// fly(..., fault_script=rows): rows (step, element, copy, value), each
// checked, as a fault script named `label`; the flight checks the steps.
// With `law`, a row names the law's element (`name`, `name[k]`) unless it
// names the block's.
simulation::FaultScript faultRowsScript(py::handle rows, const std::string& label,
                                  const simulation::LawElements* law = nullptr);

// step(..., writes=...): None, or an iterable of rows (element, copy, value).
std::vector<simulation::ScriptWrite> stepWritesArgument(py::handle writes);

}  // namespace vesperlanthorn::python

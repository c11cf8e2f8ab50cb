// The output CSV: the header, then one row per step with the nine voted
// output values in their shortest exact form.
#pragma once

#include <cstdint>

#include "harness/output_file.h"
#include "harness/ports.h"

namespace vesperlanthorn::tool {

void writeOutputHeader(OutputFile& file);
void writeOutputRow(OutputFile& file, std::uint64_t step, const StepOutputs& outputs);

// A scenario file: its header and one row of step inputs.
void writeScenarioHeader(OutputFile& file);
void writeScenarioRow(OutputFile& file, const StepPorts& ports);

}  // namespace vesperlanthorn::tool

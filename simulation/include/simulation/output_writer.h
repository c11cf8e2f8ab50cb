// The output CSV: the header, then one row per step with the nine voted
// output values in their shortest exact form.
#pragma once

#include <cstdint>

#include "formats/number_format.h"
#include "formats/output_file.h"
#include "simulation/ports.h"

namespace vesperlanthorn::simulation {

void writeOutputHeader(formats::OutputFile& file);
// The longest output row, line end included.
inline constexpr std::size_t maxOutputRowChars = 24 + outputValueCount * (formats::maxDoubleChars + 1) + 1;
// One output row with its line end into `row`; returns its length.
std::size_t formatOutputRow(char* row, std::uint64_t step, const StepOutputs& outputs);
void writeOutputRow(formats::OutputFile& file, std::uint64_t step, const StepOutputs& outputs);

// Where a run's output rows go, one per step in order; finish() once after
// the last. The CSV forms need the header written first.
class OutputRows {
public:
    virtual ~OutputRows() = default;
    virtual void add(std::uint64_t step, const StepOutputs& outputs) = 0;
    virtual void finish() {}
};

// CSV rows, each written as it comes.
class CsvOutputRows final : public OutputRows {
public:
    explicit CsvOutputRows(formats::OutputFile& file) : file_(&file) {}
    void add(std::uint64_t step, const StepOutputs& outputs) override {
        writeOutputRow(*file_, step, outputs);
    }

private:
    formats::OutputFile* file_;
};

// A scenario file: its header and one row of step inputs.
void writeScenarioHeader(formats::OutputFile& file);
void writeScenarioRow(formats::OutputFile& file, const StepPorts& ports);

}  // namespace vesperlanthorn::simulation

// The command's tables as .npy files: scenarios read as a step source,
// outputs and stores dumps written, and each kind's records turned to and
// from the values the CSV files hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/npy.h"
#include "simulation/output_writer.h"
#include "simulation/ports.h"
#include "simulation/scenario.h"
#include "simulation/stores_dump.h"

namespace vesperlanthorn::simulation {

// The tables' fields; the generic reader and writer take them.
extern const formats::NpyTable scenarioNpy;  // in0_0 ... in6 (float64), in7, in8 (uint32)
extern const formats::NpyTable outputNpy;    // step (uint64), out0_0 ... out2_2 (float64)
extern const formats::NpyTable storesNpy;    // store, element (text), copy (uint32, 0: none), value

// A scenario .npy file, record by record; a row with in7 = 1 and in8 above
// largeFaultCount gets the CSV reader's warning, naming the row.
class NpyScenarioReader : public ScenarioSource {
public:
    explicit NpyScenarioReader(const std::string& path);
    bool next(StepPorts& ports) override;
    std::string describe() const override { return reader_.name(); }
    void setWarnings(std::FILE* to) { warnings_ = to; }

private:
    formats::NpyReader reader_;
    std::FILE* warnings_ = stderr;
};

void outputToNpy(formats::NpyWriter& writer, std::uint64_t step, const StepOutputs& outputs);

// Outputs as .npy: one record per step.
class NpyOutputWriter final : public OutputRows {
public:
    explicit NpyOutputWriter(formats::OutputFile& file, formats::NpyBlockSink* sink = nullptr)
        : writer_(file, outputNpy, sink) {}
    void add(std::uint64_t step, const StepOutputs& outputs) override {
        outputToNpy(writer_, step, outputs);
    }
    void finish() override { writer_.finish(); }

private:
    formats::NpyWriter writer_;
};

// The stores dump as .npy, the rows of visitStoresDump.
void writeStoresNpy(formats::OutputFile& file);

// One record of each kind, as the CSV row holds it.
void scenarioFromNpy(const unsigned char* record, StepPorts& ports);
void outputFromNpy(const unsigned char* record, std::uint64_t& step, StepOutputs& outputs);
// The row's texts live in `store` and `element`.
StoresRow storesRowFromNpy(const formats::NpyReader& reader, const unsigned char* record, std::string& store,
                           std::string& element);
void scenarioToNpy(formats::NpyWriter& writer, const StepPorts& ports);
void storesRowToNpy(formats::NpyWriter& writer, const StoresRow& row);

}  // namespace vesperlanthorn::simulation

/*
 * Lays out the scenario, output and stores tables as .npy records and moves rows between those
 * records and plain step values. Scenario and output records hold numbers alone, so they are
 * copied at fixed offsets; a stores file may set its own text widths, so those rows ask the reader
 * or writer for each offset. The ToNpy functions take a new record from the writer and fill it,
 * and the writer is finished once after the last row.
 */
#include "simulation/npy_tables.h"

#include <array>
#include <cstring>

namespace vesperlanthorn::simulation {

using formats::NpyField;
using formats::NpyReader;
using formats::NpyTable;
using formats::NpyType;
using formats::NpyWriter;
using formats::OutputFile;
using formats::readNpyText;
using formats::writeNpyText;

namespace {

// Indices 0 to 20 are the doubles in0_0 to in6; 21 and 22 are the counters in7 and in8. The order
// has to match the offsets that scenarioFromNpy and scenarioToNpy use.
constexpr std::array<NpyField, scenarioColumnCount> makeScenarioFields() {
    std::array<NpyField, scenarioColumnCount> f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i] = {scenarioColumns[i],
                i < static_cast<std::size_t>(StepPorts::doubleCount) ? NpyType::float64
                                                                     : NpyType::uint32};
    }
    return f;
}

// The step takes field 0, so output column i lands in field i + 1.
constexpr std::array<NpyField, outputValueCount + 1> makeOutputFields() {
    std::array<NpyField, outputValueCount + 1> f{};
    f[0] = {"step", NpyType::uint64};
    for (std::size_t i = 0; i < outputColumns.size(); ++i) f[i + 1] = {outputColumns[i], NpyType::float64};
    return f;
}

constexpr auto scenarioFields = makeScenarioFields();
constexpr auto outputFields = makeOutputFields();
// The text widths count characters of four bytes each, so a store name fills 64 bytes.
constexpr std::array<NpyField, 4> storesFields{{{"store", NpyType::text, 16},
                                                {"element", NpyType::text, 32},
                                                {"copy", NpyType::uint32},
                                                {"value", NpyType::float64}}};

// Field offsets of the fixed layouts: the doubles, then the counters.
constexpr std::size_t in7Offset = sizeof(double) * StepPorts::doubleCount;
// The 21 doubles end at byte 168, so in7 starts at 168 and in8 at 172, which makes a record of 176
// bytes without padding.
constexpr std::size_t in8Offset = in7Offset + sizeof(std::uint32_t);

const NpyTable* const scenarioKind[] = {&scenarioNpy};

}  // namespace

// The header's extern declarations give these const tables external linkage; without them each
// would be local to this source file.
const NpyTable scenarioNpy{"a scenario", scenarioFields};
const NpyTable outputNpy{"an output", outputFields};
const NpyTable storesNpy{"a stores dump", storesFields};

void storesRowToNpy(NpyWriter& writer, const StoresRow& row) {
    unsigned char* r = writer.add();
    writeNpyText(r + writer.offset(0), storesNpy.fields[0].width, row.store);
    writeNpyText(r + writer.offset(1), storesNpy.fields[1].width, row.element);
    const auto copy = static_cast<std::uint32_t>(row.copy);
    std::memcpy(r + writer.offset(2), &copy, sizeof copy);
    std::memcpy(r + writer.offset(3), &row.value, sizeof row.value);
}

NpyScenarioReader::NpyScenarioReader(const std::string& path) : reader_(path, scenarioKind) {}

bool NpyScenarioReader::next(StepPorts& ports) {
    const unsigned char* r = reader_.next();
    if (r == nullptr) return false;
    scenarioFromNpy(r, ports);
    // The limit itself passes quietly: 1000000 faults give no warning, 1000001 do. With in7 other
    // than 1 the count is not looked at.
    if (warnings_ != nullptr && ports.in7 == 1 && ports.in8 > largeFaultCount) {
        std::fprintf(warnings_,
                     "vesperlanthorn: warning: %s: row %llu (in8): %lu faults in one step; the "
                     "block injects every one, which takes %s\n",
                     reader_.name().c_str(), static_cast<unsigned long long>(reader_.rowNumber()),
                     static_cast<unsigned long>(ports.in8), expectedFaultTime(ports.in8).c_str());
        // Flushed at once so that the warning is visible before the caller starts the long step.
        std::fflush(warnings_);
    }
    return true;
}

// Plain byte copies keep NaN payloads and signed zeros, and put no alignment demand on the record.
void scenarioFromNpy(const unsigned char* record, StepPorts& ports) {
    std::memcpy(ports.value.data(), record, in7Offset);
    std::memcpy(&ports.in7, record + in7Offset, sizeof ports.in7);
    std::memcpy(&ports.in8, record + in8Offset, sizeof ports.in8);
}

void scenarioToNpy(NpyWriter& writer, const StepPorts& ports) {
    unsigned char* r = writer.add();
    std::memcpy(r, ports.value.data(), in7Offset);
    std::memcpy(r + in7Offset, &ports.in7, sizeof ports.in7);
    std::memcpy(r + in8Offset, &ports.in8, sizeof ports.in8);
}

void outputToNpy(NpyWriter& writer, std::uint64_t step, const StepOutputs& outputs) {
    unsigned char* r = writer.add();
    std::memcpy(r, &step, sizeof step);
    std::memcpy(r + sizeof step, outputs.data(), sizeof(double) * outputs.size());
}

void outputFromNpy(const unsigned char* record, std::uint64_t& step, StepOutputs& outputs) {
    std::memcpy(&step, record, sizeof step);
    std::memcpy(outputs.data(), record + sizeof step, sizeof(double) * outputs.size());
}

// The returned row views the caller's two strings. The next call with the same strings overwrites
// them, so a row has to be used before that.
StoresRow storesRowFromNpy(const NpyReader& reader, const unsigned char* record, std::string& store,
                           std::string& element) {
    store = readNpyText(reader, record + reader.offset(0), reader.textWidth(0));
    element = readNpyText(reader, record + reader.offset(1), reader.textWidth(1));
    std::uint32_t copy = 0;
    std::memcpy(&copy, record + reader.offset(2), sizeof copy);
    // Tested while still unsigned: 4294967295 would turn into -1 in the int and slip past a later
    // check against 3.
    if (copy > 3) {
        reader.fail("row " + std::to_string(reader.rowNumber()) + ": copy " +
                    std::to_string(copy) + "; expected 1, 2, 3 or 0 for none");
    }
    StoresRow row{store, element, static_cast<int>(copy), 0.0};
    std::memcpy(&row.value, record + reader.offset(3), sizeof row.value);
    return row;
}

void writeStoresNpy(OutputFile& file) {
    NpyWriter writer(file, storesNpy);
    visitStoresDump([&](const StoresRow& row) { storesRowToNpy(writer, row); });
    writer.finish();
}

}  // namespace vesperlanthorn::simulation

/*
 * Turns step outputs and scenario inputs into CSV text, building each row in a stack buffer sized
 * for the longest case and passing it to the OutputFile in one write.
 */
#include "simulation/output_writer.h"

#include <charconv>

#include "formats/number_format.h"

namespace vesperlanthorn::simulation {

using formats::OutputFile;
using formats::formatDouble;
using formats::maxDoubleChars;

void writeOutputHeader(OutputFile& file) {
    file.write(outputHeader);
    file.write("\n");
}

std::size_t formatOutputRow(char* row, std::uint64_t step, const StepOutputs& outputs) {
    // A 64-bit step number has at most 20 digits, so 24 characters suffice and the error code of
    // to_chars can go unread.
    char* p = std::to_chars(row, row + 24, step).ptr;
    for (double v : outputs) {
        *p++ = ',';
        p += formatDouble(v, p);
    }
    *p++ = '\n';
    return static_cast<std::size_t>(p - row);
}

void writeOutputRow(OutputFile& file, std::uint64_t step, const StepOutputs& outputs) {
    char row[maxOutputRowChars];
    file.write(row, formatOutputRow(row, step, outputs));
}

void writeScenarioHeader(OutputFile& file) {
    for (std::size_t i = 0; i < scenarioColumns.size(); ++i) {
        if (i > 0) file.write(",");
        file.write(scenarioColumns[i]);
    }
    file.write("\n");
}

void writeScenarioRow(OutputFile& file, const StepPorts& ports) {
    constexpr std::size_t uint32Chars = 10;  // 4294967295
    // Room for each double with its separator, two integers of up to 10 digits with theirs, and
    // one spare character.
    char row[StepPorts::doubleCount * (maxDoubleChars + 1) + 2 * (uint32Chars + 1) + 1];
    char* p = row;
    for (double v : ports.value) {
        p += formatDouble(v, p);
        *p++ = ',';
    }
    p = std::to_chars(p, p + 11, ports.in7).ptr;
    *p++ = ',';
    p = std::to_chars(p, p + 11, ports.in8).ptr;
    *p++ = '\n';
    file.write(row, static_cast<std::size_t>(p - row));
}

}  // namespace vesperlanthorn::simulation

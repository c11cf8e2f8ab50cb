// The scenario reader on any bytes: every input is read to its end or
// refused with a message that names the input and a line; every row it
// accepts, written back in the command's own format, reads back to the same
// bits (signs of zeros and NaN payloads included).
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "formats/error.h"
#include "formats/number_format.h"
#include "simulation/scenario.h"

namespace {

using vesperlanthorn::formats::ToolError;
using vesperlanthorn::formats::exitBadInput;
using vesperlanthorn::formats::formatDouble;
using vesperlanthorn::simulation::CsvScenarioReader;
using vesperlanthorn::simulation::StepPorts;
using vesperlanthorn::simulation::parseScenarioRow;

std::string rowText(const StepPorts& ports) {
    std::string row;
    for (double v : ports.value) row += formatDouble(v) + ",";
    return row + std::to_string(ports.in7) + "," + std::to_string(ports.in8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        CsvScenarioReader reader(in, "f.csv");
        reader.setWarnings(nullptr);
        StepPorts ports;
        while (reader.next(ports)) {
            StepPorts again;
            parseScenarioRow(rowText(ports), again, "again");
            for (std::size_t i = 0; i < ports.value.size(); ++i) {
                if (std::bit_cast<std::uint64_t>(ports.value[i]) !=
                    std::bit_cast<std::uint64_t>(again.value[i])) {
                    std::abort();
                }
            }
            if (again.in7 != ports.in7 || again.in8 != ports.in8) std::abort();
        }
    } catch (const ToolError& e) {
        if (e.exitStatus() != exitBadInput || std::string(e.what()).rfind("f.csv", 0) != 0) std::abort();
    }
    return 0;
}

// The .npy reader on any bytes: every input is read to its end or refused
// with a message that names the file; it never reads more rows than the
// bytes hold, and never allocates by the header's word.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/error.h"
#include "simulation/npy_tables.h"

namespace {

using vesperlanthorn::formats::NpyReader;
using vesperlanthorn::formats::NpyTable;
using vesperlanthorn::formats::ToolError;
using vesperlanthorn::formats::exitBadInput;
using vesperlanthorn::simulation::StepPorts;
using vesperlanthorn::simulation::outputNpy;
using vesperlanthorn::simulation::scenarioNpy;
using vesperlanthorn::simulation::scenarioFromNpy;
using vesperlanthorn::simulation::storesNpy;
using vesperlanthorn::simulation::storesRowFromNpy;

const NpyTable* const kinds[] = {&scenarioNpy, &outputNpy, &storesNpy};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("npy", 0);
    if (fd < 0) std::abort();
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    try {
        NpyReader reader(name, kinds);
        std::uint64_t rows = 0;
        std::string store, element;
        StepPorts ports;
        while (const unsigned char* r = reader.next()) {
            if (&reader.table() == &storesNpy) storesRowFromNpy(reader, r, store, element);
            if (&reader.table() == &scenarioNpy) scenarioFromNpy(r, ports);
            ++rows;
        }
        if (rows != reader.rows() || rows > size) std::abort();
    } catch (const ToolError& e) {
        if (e.exitStatus() != exitBadInput || std::string(e.what()).rfind(name + ": ", 0) != 0) {
            std::abort();
        }
    }
    ::close(fd);
    return 0;
}

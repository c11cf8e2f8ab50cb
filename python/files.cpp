// The command's files read exactly: a scenario and an output file, with the
// command's own number format (negative zeros, NaN payloads, hex floats),
// so that no float parser in between can change a bit.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "common.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/number_format.h"
#include "simulation/scenario.h"
#include "flight/trajectory.h"

namespace vesperlanthorn::python {
namespace {

// Builds a Python OSError from an errno value and throws it as a C++ exception, so the caller must
// hold the GIL. Python picks the subclass from the number: ENOENT gives FileNotFoundError, EISDIR
// gives IsADirectoryError.
[[noreturn]] void raiseOSError(int error, const std::string& path) {
    // PyErr_SetFromErrnoWithFilename reads the global errno, which may have changed since the
    // caller took its value.
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

}  // namespace

// Hands back the stream and, through name, the path as text for the readers' messages. It calls
// into Python, so the readers run it before they release the GIL.
std::unique_ptr<std::istream> openInput(py::handle path, std::string& name) {
    name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    struct stat s {};
    if (::stat(name.c_str(), &s) != 0) raiseOSError(errno, name);
    // Opening a directory as a stream can succeed and fail only at the first read, so it is
    // refused here with its own error.
    if (S_ISDIR(s.st_mode)) raiseOSError(EISDIR, name);
    auto in = std::make_unique<std::ifstream>(name, std::ios::binary);
    // A failed stream need not set errno; EIO stands in when it is zero, as an OSError for errno 0
    // would tell nothing.
    if (!*in) raiseOSError(errno != 0 ? errno : EIO, name);
    return in;
}

py::array_t<double> readScenario(py::handle path) {
    std::string name;
    const std::unique_ptr<std::istream> in = openInput(path, name);
    std::vector<simulation::StepPorts> steps;
    {
        // Parsing touches no Python object. If the reader throws, unwinding takes the GIL back
        // before the exception reaches Python.
        py::gil_scoped_release release;
        simulation::CsvScenarioReader reader(*in, name);
        simulation::StepPorts p;
        while (reader.next(p)) steps.push_back(p);
    }
    constexpr int columns = simulation::scenarioColumnCount;
    // The row count is known only after the last row, and creating the array needs the GIL, hence
    // the detour through the vector. No steps give a (0, columns) array.
    py::array_t<double> a({static_cast<py::ssize_t>(steps.size()), py::ssize_t{columns}});
    double* row = a.mutable_data();
    for (const simulation::StepPorts& p : steps) {
        // Copies the bits, so negative zeros and NaN payloads arrive unchanged.
        std::memcpy(row, p.value.data(), sizeof p.value);
        // The last two ports follow the block of doubles. A row must have room for doubleCount + 2
        // values, or these writes would reach into the next one.
        row[simulation::StepPorts::doubleCount] = p.in7;
        row[simulation::StepPorts::doubleCount + 1] = p.in8;
        row += columns;
    }
    return a;
}

py::array_t<double> readOutputs(py::handle path) {
    std::string name;
    const std::unique_ptr<std::istream> in = openInput(path, name);
    // The values alone; the file has one column more, the step, which is checked and then dropped.
    constexpr int width = simulation::outputValueCount;
    std::vector<double> values;
    {
        py::gil_scoped_release release;
        formats::CsvLineReader lines(*in, name);
        std::string_view line;
        // Only a file without a first line ends here. One with just the header is valid and gives
        // a (0, width) array.
        if (!lines.next(line)) {
            throw formats::ToolError(name + ": the file is empty; expected the header line " +
                                  std::string(simulation::outputHeader));
        }
        if (line != simulation::outputHeader) {
            throw formats::ToolError(lines.where() + ": wrong header " + formats::quoted(line) +
                                  ", expected " + std::string(simulation::outputHeader));
        }
        // Counts data rows, not lines: blank lines are skipped before it advances. Rows numbered
        // 0, 1, 3 fail at the third with "expected step 2".
        std::uint64_t step = 0;
        std::string_view fields[width + 1];
        while (lines.next(line)) {
            if (line.empty()) continue;
            const std::size_t count = formats::splitFields(line, fields, width + 1);
            if (count != width + 1) {
                throw formats::ToolError(lines.where() + ": expected " + std::to_string(width + 1) +
                                      " columns, found " + std::to_string(count));
            }
            const std::optional<std::uint64_t> s = formats::parseUint64(fields[0]);
            if (!s || *s != step) {
                throw formats::ToolError(lines.where() + ": column 1 (step): expected step " +
                                      std::to_string(step) + ", found " + formats::quoted(fields[0]));
            }
            // Value k is in field k + 1, after the step, and messages count columns from 1: k = 0
            // reads fields[1] and is reported as column 2.
            for (int k = 0; k < width; ++k) {
                const std::optional<double> v = formats::parseDouble(fields[k + 1]);
                if (!v) {
                    throw formats::ToolError(lines.where() + ": column " + std::to_string(k + 2) + " (" +
                                          std::string(simulation::outputColumns[static_cast<std::size_t>(k)]) +
                                          "): expected a double, found " + formats::quoted(fields[k + 1]));
                }
                values.push_back(*v);
            }
            ++step;
        }
    }
    // The division is exact, since a row either adds width values or throws.
    const auto rows = static_cast<py::ssize_t>(values.size() / width);
    py::array_t<double> a({rows, py::ssize_t{width}});
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(double));
    return a;
}

namespace {

// The header as a line, from the names in file order.
template <std::size_t N>
std::string headerLine(const std::array<std::string_view, N>& names) {
    std::string line;
    for (std::string_view n : names) {
        // The comma goes before each name once the line has text: "a" and "b" give "a,b". This
        // relies on the first name not being empty.
        if (!line.empty()) line += ',';
        line += n;
    }
    return line;
}

}  // namespace

// A trajectory of `fly -o`, with today's column names or those written
// before the units were in them, and with the environment's five columns
// after the others when the mission had it; the columns come back under
// today's names.
py::tuple readTrajectory(py::handle path) {
    std::string name;
    const std::unique_ptr<std::istream> in = openInput(path, name);
    constexpr std::size_t plain = flight::trajectoryColumnCount;
    constexpr std::size_t widest = plain + flight::environmentColumnCount;
    std::size_t width = plain;
    // Holds the widest set of names, of which the first width are used, in error messages and in
    // the result. A file with the older header is therefore also reported under today's names.
    std::vector<std::string_view> columns(flight::trajectoryColumns().begin(), flight::trajectoryColumns().end());
    columns.insert(columns.end(), flight::environmentColumns().begin(), flight::environmentColumns().end());
    std::vector<double> values;
    {
        py::gil_scoped_release release;
        const std::string header = headerLine(flight::trajectoryColumns());
        const std::string legacy = headerLine(flight::legacyTrajectoryColumns());
        const std::string environment = header + "," + headerLine(flight::environmentColumns());
        formats::CsvLineReader lines(*in, name);
        std::string_view line;
        if (!lines.next(line)) {
            throw formats::ToolError(name + ": the file is empty; expected the header line " + header);
        }
        // The header alone decides the width for the whole file. The older names are accepted only
        // without the environment columns.
        if (line == environment) {
            width = widest;
        } else if (line != header && line != legacy) {
            throw formats::ToolError(lines.where() + ": wrong header " + formats::quoted(line) +
                                  ", expected " + header + " (and with the environment ," +
                                  headerLine(flight::environmentColumns()) + ")");
        }
        std::uint64_t step = 0;
        // One slot more than the widest row, because the split below is given width + 1 slots.
        std::string_view fields[widest + 1];
        while (lines.next(line)) {
            if (line.empty()) continue;
            const std::size_t count = formats::splitFields(line, fields, width + 1);
            if (count != width) {
                throw formats::ToolError(lines.where() + ": expected " + std::to_string(width) +
                                      " columns, found " + std::to_string(count));
            }
            for (std::size_t k = 0; k < width; ++k) {
                // Returns the error instead of throwing it, so each check shows its own throw.
                const auto bad = [&](const char* expected) {
                    return formats::ToolError(lines.where() + ": column " + std::to_string(k + 1) + " (" +
                                           std::string(columns[k]) + "): expected " + expected +
                                           ", found " + formats::quoted(fields[k]));
                };
                // Never true for a file without the environment, as k stops at plain - 1. The text
                // itself is compared, so "1.0" is refused.
                if (k == plain || k == plain + 1) {
                    // in_saa, in_eclipse: the command writes 0 or 1.
                    if (fields[k] != "0" && fields[k] != "1") throw bad("0 or 1");
                    values.push_back(fields[k] == "1" ? 1.0 : 0.0);
                } else if (k < plain && flight::isTrajectoryIntegerColumn(k)) {
                    // Whole numbers as the command writes them; all below 2^53.
                    const std::optional<std::uint64_t> n = formats::parseUint64(fields[k]);
                    // Below 2^53 each whole number has an exact double; 2^53 + 1 would already be
                    // rounded by the cast.
                    if (!n || *n >= (std::uint64_t{1} << 53)) throw bad("a whole number");
                    // Column 0 is the step and must count up from 0 without gaps. The temporary
                    // string lives until the throw expression ends, so its pointer stays valid
                    // while the message is built.
                    if (k == 0 && *n != step) throw bad(("step " + std::to_string(step)).c_str());
                    values.push_back(static_cast<double>(*n));
                } else {
                    const std::optional<double> v = formats::parseDouble(fields[k]);
                    if (!v) throw bad("a double");
                    values.push_back(*v);
                }
            }
            ++step;
        }
    }
    const auto rows = static_cast<py::ssize_t>(values.size() / width);
    py::array_t<double> a({rows, static_cast<py::ssize_t>(width)});
    if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(double));
    // As many names as the array has columns, in the same order.
    py::tuple names(width);
    for (std::size_t i = 0; i < width; ++i) names[i] = py::str(std::string(columns[i]));
    return py::make_tuple(names, a);
}

}  // namespace vesperlanthorn::python

// The command's files read exactly: a scenario and an output file, with the
// command's own number format (negative zeros, NaN payloads, hex floats),
// so that no float parser in between can change a bit.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bindings.h"
#include "common.h"
#include "harness/csv.h"
#include "harness/error.h"
#include "harness/number_format.h"
#include "harness/scenario.h"

namespace vesperlanthorn::python {
namespace {

// The error code arrives by value and is put back into errno, because Python builds the exception
// from errno. It also picks the subclass from it, so ENOENT becomes FileNotFoundError.
[[noreturn]] void raiseOSError(int error, const std::string& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

}  // namespace

// Accepts a str or an os.PathLike, and fills `name` for the caller's later messages. Failures to
// open surface as OSError, unlike format errors in the content, which are ToolErrors.
std::unique_ptr<std::istream> openInput(py::handle path, std::string& name) {
    name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
    struct stat s {};
    if (::stat(name.c_str(), &s) != 0) raiseOSError(errno, name);
    // Opening a directory as a stream can succeed on some platforms and fail only on reading, so
    // it is refused up front.
    if (S_ISDIR(s.st_mode)) raiseOSError(EISDIR, name);
    auto in = std::make_unique<std::ifstream>(name, std::ios::binary);
    // A stream need not set errno when it fails to open; EIO stands in when it is zero.
    if (!*in) raiseOSError(errno != 0 ? errno : EIO, name);
    return in;
}

py::array_t<double> readScenario(py::handle path) {
    std::string name;
    const std::unique_ptr<std::istream> in = openInput(path, name);
    std::vector<tool::StepPorts> steps;
    {
        // Parsing touches no Python object, so other threads may run. If the reader throws,
        // unwinding this scope takes the GIL back before the exception is translated.
        py::gil_scoped_release release;
        tool::CsvScenarioReader reader(*in, name);
        tool::StepPorts p;
        while (reader.next(p)) steps.push_back(p);
    }
    constexpr int columns = tool::scenarioColumnCount;
    py::array_t<double> a({static_cast<py::ssize_t>(steps.size()), py::ssize_t{columns}});
    double* row = a.mutable_data();
    for (const tool::StepPorts& p : steps) {
        // A row is the block of doubles copied bit for bit, followed by in7 and in8 converted to
        // double in the last two columns.
        std::memcpy(row, p.value.data(), sizeof p.value);
        row[tool::StepPorts::doubleCount] = p.in7;
        row[tool::StepPorts::doubleCount + 1] = p.in8;
        row += columns;
    }
    return a;
}

// Values gather in one flat vector, row after row, and become an array only once the GIL is held
// again. A file with just the header gives an array of zero rows.
py::array_t<double> readOutputs(py::handle path) {
    std::string name;
    const std::unique_ptr<std::istream> in = openInput(path, name);
    constexpr int width = tool::outputValueCount;
    std::vector<double> values;
    {
        py::gil_scoped_release release;
        tool::CsvLineReader lines(*in, name);
        std::string_view line;
        if (!lines.next(line)) {
            throw tool::ToolError(name + ": the file is empty; expected the header line " +
                                  std::string(tool::outputHeader));
        }
        if (line != tool::outputHeader) {
            throw tool::ToolError(lines.where() + ": wrong header " + tool::quoted(line) +
                                  ", expected " + std::string(tool::outputHeader));
        }
        std::uint64_t step = 0;
        std::string_view fields[width + 1];
        while (lines.next(line)) {
            // Blank lines are skipped without advancing the expected step.
            if (line.empty()) continue;
            const std::size_t count = tool::splitFields(line, fields, width + 1);
            if (count != width + 1) {
                throw tool::ToolError(lines.where() + ": expected " + std::to_string(width + 1) +
                                      " columns, found " + std::to_string(count));
            }
            const std::optional<std::uint64_t> s = tool::parseUint64(fields[0]);
            // Steps must run 0, 1, 2 and so on without gaps or repeats, so the row index alone
            // identifies the step and the column can be dropped from the result.
            if (!s || *s != step) {
                throw tool::ToolError(lines.where() + ": column 1 (step): expected step " +
                                      std::to_string(step) + ", found " + tool::quoted(fields[0]));
            }
            for (int k = 0; k < width; ++k) {
                const std::optional<double> v = tool::parseDouble(fields[k + 1]);
                if (!v) {
                    // Columns are counted from 1 in messages and the step is column 1, so value k
                    // = 0 is reported as column 2.
                    throw tool::ToolError(lines.where() + ": column " + std::to_string(k + 2) + " (" +
                                          std::string(tool::outputColumns[static_cast<std::size_t>(k)]) +
                                          "): expected a double, found " + tool::quoted(fields[k + 1]));
                }
                values.push_back(*v);
            }
            ++step;
        }
    }
    const auto rows = static_cast<py::ssize_t>(values.size() / width);
    py::array_t<double> a({rows, py::ssize_t{width}});
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(double));
    return a;
}

}  // namespace vesperlanthorn::python

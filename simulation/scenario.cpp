/*
 * Reads scenario CSV text into StepPorts, one row per call, and turns malformed input into a
 * ToolError that names the place. Both constructors set up the line reader and check the header at
 * once, so a reader that exists has a matching header and stands at the first data row. Each later
 * call to next skips empty lines, splits and converts one row, and may print a warning about a
 * long fault injection. The standalone parseScenarioRow overloads share the same row parser.
 */
#include "simulation/scenario.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "formats/error.h"
#include "formats/number_format.h"

namespace vesperlanthorn::simulation {

using formats::CsvLineReader;
using formats::ToolError;
using formats::UintParse;
using formats::UintProblem;
using formats::describeBadDouble;
using formats::describeProblem;
using formats::inputName;
using formats::openInput;
using formats::parseDouble;
using formats::parseUint32;
using formats::quoted;
using formats::splitFields;

namespace {

std::string columnLabel(std::size_t i) {
    return "column " + std::to_string(i + 1) + " (" + std::string(scenarioColumns[i]) + ")";
}

// Which column is missing or one too many, when a line has `count` fields.
std::string countProblem(std::size_t count, const std::string_view* fields) {
    // Callers come here only when count differs from scenarioColumnCount. With 2 fields the first
    // missing one has index 2, which reads "column 3 (in0_2) and after it are missing"; with 22,
    // only column 23 is missing.
    if (count < scenarioColumnCount) {
        return columnLabel(count) + (count + 1 < scenarioColumnCount ? " and after it are missing"
                                                                     : " is missing");
    }
    return "column " + std::to_string(scenarioColumnCount + 1) + " (" +
           quoted(fields[scenarioColumnCount]) + ")" +
           (count > scenarioColumnCount + 1 ? " and after it are too many" : " is one too many");
}

// `where()` gives "<name>:<line>", built only for a message.
template <typename Where>
void parseRow(std::string_view row, StepPorts& ports, const Where& where) {
    // The extra slot keeps the first surplus field, which countProblem quotes when the row is too
    // long.
    std::string_view fields[scenarioColumnCount + 1];
    const std::size_t count = splitFields(row, fields, scenarioColumnCount + 1);
    if (count != scenarioColumnCount) {
        throw ToolError(where() + ": expected " + std::to_string(scenarioColumnCount) +
                        " columns, found " + std::to_string(count) + ": " +
                        countProblem(count, fields));
    }
    // Values are stored as they are parsed, so a bad later field leaves the earlier ports already
    // overwritten when the error is thrown.
    for (std::size_t i = 0; i < StepPorts::doubleCount; ++i) {
        const std::optional<double> v = parseDouble(fields[i]);
        if (!v) throw ToolError(where() + ": " + columnLabel(i) + ": " + describeBadDouble(fields[i]));
        ports.value[i] = *v;
    }
    // Just two columns remain after the doubles: the first goes to in7, the other to in8.
    for (std::size_t i = StepPorts::doubleCount; i < scenarioColumnCount; ++i) {
        const UintParse u = parseUint32(fields[i]);
        if (u.problem != UintProblem::none) {
            throw ToolError(where() + ": " + columnLabel(i) +
                            ": expected an unsigned 32-bit integer (0 to 4294967295); " +
                            quoted(fields[i]) + " " + std::string(describeProblem(u.problem)));
        }
        (i == StepPorts::doubleCount ? ports.in7 : ports.in8) = u.value;
    }
}

}  // namespace

void parseScenarioRow(std::string_view row, StepPorts& ports, const std::string& where) {
    parseRow(row, ports, [&] { return where; });
}

void parseScenarioRow(std::string_view row, StepPorts& ports, std::string_view name,
                      std::uint64_t line) {
    // The lambda postpones joining name and line until an error needs them, so good rows build no
    // location string.
    parseRow(row, ports, [&] { return std::string(name) + ":" + std::to_string(line); });
}

CsvScenarioReader::CsvScenarioReader(const std::string& path) {
    std::istream& in = openInput(path, "scenario file", file_);
    lines_ = std::make_unique<CsvLineReader>(in, inputName(path));
    readHeader();
}

CsvScenarioReader::CsvScenarioReader(std::istream& in, std::string name)
    : lines_(std::make_unique<CsvLineReader>(in, std::move(name))) {
    readHeader();
}

void CsvScenarioReader::fail(const std::string& what) const {
    throw ToolError(lines_->where() + ": " + what);
}

void CsvScenarioReader::readHeader() {
    std::string_view header;
    // No line has been read here, so the message takes the bare name instead of going through
    // fail, which would add a line position.
    if (!lines_->next(header)) {
        throw ToolError(lines_->name() + ": the file is empty (line 1: expected the header line " +
                        "in0_0,...,in6,in7,in8)");
    }
    std::string_view fields[scenarioColumnCount + 1];
    const std::size_t count = splitFields(header, fields, scenarioColumnCount + 1);
    // Names are compared before the count, so "in0_0,in0_2" is reported as a wrong column 2, while
    // "in0_0,in0_1" passes this loop and fails on its count.
    for (std::size_t i = 0; i < scenarioColumnCount && i < count; ++i) {
        if (fields[i] != scenarioColumns[i]) {
            fail("wrong header: column " + std::to_string(i + 1) + " is " + quoted(fields[i]) +
                 ", expected \"" + std::string(scenarioColumns[i]) + "\"");
        }
    }
    if (count != scenarioColumnCount) {
        fail("wrong header: expected the " + std::to_string(scenarioColumnCount) +
             " columns in0_0,...,in6,in7,in8, found " + std::to_string(count) + ": " +
             countProblem(count, fields));
    }
}

std::string expectedFaultTime(std::uint64_t faults) {
    // The cut-offs at 90 mean that minutes and hours start at 1.5, which llround takes to 2; only
    // seconds can come out as a singular 1.
    const double seconds = static_cast<double>(faults) * secondsPerInjectedFault;
    const auto about = [](double v, const char* unit) {
        const long long n = std::llround(v);
        return "about " + std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (seconds < 1.0) return "under a second";
    if (seconds < 90.0) return about(seconds, "second");
    if (seconds < 90.0 * 60.0) return about(seconds / 60.0, "minute");
    return about(seconds / 3600.0, "hour");
}

bool CsvScenarioReader::next(StepPorts& ports) {
    std::string_view row;
    do {
        // At the end of the input the ports keep their former values.
        if (!lines_->next(row)) return false;
    } while (row.empty());
    parseScenarioRow(row, ports, lines_->name(), lines_->lineNumber());
    // Only an in7 of exactly 1 triggers the warning; a huge in8 beside in7 = 0 passes silently.
    if (warnings_ != nullptr && ports.in7 == 1 && ports.in8 > largeFaultCount) {
        std::fprintf(warnings_,
                     "vesperlanthorn: warning: %s: column 23 (in8): %lu faults in one step; the "
                     "block injects every one, which takes %s\n",
                     lines_->where().c_str(), static_cast<unsigned long>(ports.in8),
                     expectedFaultTime(ports.in8).c_str());
        // Flushed before returning, so the warning is out before the caller starts the long step.
        std::fflush(warnings_);
    }
    return true;
}

}  // namespace vesperlanthorn::simulation

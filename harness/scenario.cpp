/*
 * Reads a scenario from a CSV file, standard input or a given stream, and turns each row into one
 * StepPorts. Both constructors check the header at once, so a reader that exists has a valid
 * header behind it and next() meets only data rows. Faults end in a ToolError that begins with the
 * place where they were found.
 */
#include "harness/scenario.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "harness/error.h"
#include "harness/number_format.h"

namespace vesperlanthorn::tool {
namespace {

// Takes an index from 0 but counts columns from 1 in the message: index 2 gives "column 3
// (in0_2)".
std::string columnLabel(std::size_t i) {
    return "column " + std::to_string(i + 1) + " (" + std::string(scenarioColumns[i]) + ")";
}

}  // namespace

// Fills ports field by field, so after a throw it may hold a mix of new and old values. The column
// count is checked first, because the loops below read all the fields.
void parseScenarioRow(std::string_view row, StepPorts& ports, const std::string& where) {
    std::string_view fields[scenarioColumnCount];
    const std::size_t count = splitFields(row, fields, scenarioColumnCount);
    if (count != scenarioColumnCount) {
        throw ToolError(where + ": expected " + std::to_string(scenarioColumnCount) +
                        " columns, found " + std::to_string(count));
    }
    for (std::size_t i = 0; i < StepPorts::doubleCount; ++i) {
        const std::optional<double> v = parseDouble(fields[i]);
        if (!v) {
            throw ToolError(where + ": " + columnLabel(i) +
                            ": expected a double (decimal, hex float such as 0x1.8p+1, nan, "
                            "inf or -inf), found " +
                            quoted(fields[i]));
        }
        ports.value[i] = *v;
    }
    // The integer columns follow the doubles: the first goes to in7, the next to in8.
    for (std::size_t i = StepPorts::doubleCount; i < scenarioColumnCount; ++i) {
        const UintParse u = parseUint32(fields[i]);
        if (u.problem != UintProblem::none) {
            throw ToolError(where + ": " + columnLabel(i) +
                            ": expected an unsigned 32-bit integer (0 to 4294967295); " +
                            quoted(fields[i]) + " " + std::string(describeProblem(u.problem)));
        }
        (i == StepPorts::doubleCount ? ports.in7 : ports.in8) = u.value;
    }
}

CsvScenarioReader::CsvScenarioReader(const std::string& path) {
    std::istream* in = &std::cin;
    std::string name = "<stdin>";
    if (path != "-") {
        file_ = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*file_) {
            throw ToolError(path + ": cannot open the scenario file: " + std::strerror(errno));
        }
        in = file_.get();
        // Used in messages only; standard input keeps the name "<stdin>".
        name = path;
    }
    lines_ = std::make_unique<CsvLineReader>(*in, name);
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
    if (!lines_->next(header)) {
        throw ToolError(lines_->name() + ": the file is empty; expected the header line " +
                        "in0_0,...,in6,in7,in8");
    }
    std::string_view fields[scenarioColumnCount];
    const std::size_t count = splitFields(header, fields, scenarioColumnCount);
    // Names are compared before the count, so a misspelt column is reported by name even in a
    // short header: "in0_0,in0_2" fails at column 2, while "in0_0,in0_1" passes this loop and
    // fails on its count of 2. Both bounds are needed, as count may be below or above the size of
    // fields.
    for (std::size_t i = 0; i < scenarioColumnCount && i < count; ++i) {
        if (fields[i] != scenarioColumns[i]) {
            fail("wrong header: column " + std::to_string(i + 1) + " is " + quoted(fields[i]) +
                 ", expected \"" + std::string(scenarioColumns[i]) + "\"");
        }
    }
    if (count != scenarioColumnCount) {
        fail("wrong header: expected the " + std::to_string(scenarioColumnCount) +
             " columns in0_0,...,in6,in7,in8, found " + std::to_string(count));
    }
}

// Returns false at the end of the input and then leaves ports untouched. Empty lines are skipped
// here, not treated as rows with missing columns.
bool CsvScenarioReader::next(StepPorts& ports) {
    std::string_view row;
    do {
        if (!lines_->next(row)) return false;
    } while (row.empty());
    parseScenarioRow(row, ports, lines_->where());
    return true;
}

}  // namespace vesperlanthorn::tool

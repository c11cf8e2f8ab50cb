/*
 * Turns comma-separated text into step inputs, one row per step. Both reader constructors choose a
 * stream and check the header at once, so a constructed reader stands at the first data row. After
 * that, next() fetches a line, passes over blank ones and gives the text to parseScenarioRow,
 * which fills a StepPorts. The line buffer and line counter are shared by these steps, and the
 * counter supplies the position in error messages. Bad input ends in a ToolError, while a plain
 * end of stream is reported as false.
 */
#include "tools/vesperlanthorn/scenario.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "tools/vesperlanthorn/error.h"
#include "tools/vesperlanthorn/number_format.h"

namespace vesperlanthorn::tool {
namespace {

// Splits at commas into at most `capacity` fields; returns the number of
// fields found (which may exceed capacity, then the rest is not stored).
std::size_t splitFields(std::string_view row, std::string_view* fields, std::size_t capacity) {
    // Counting goes on past capacity so that the caller can report the true number of columns.
    // Empty fields count too: "a,,b" gives three, "a," gives two and an empty row gives one. The
    // stored fields are views into row and live no longer than its text.
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = row.find(',', start);
        const std::string_view field =
            row.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                              : comma - start);
        if (count < capacity) fields[count] = field;
        ++count;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return count;
}

std::string columnLabel(std::size_t i) {
    return "column " + std::to_string(i + 1) + " (" + std::string(scenarioColumns[i]) + ")";
}

}  // namespace

void parseScenarioRow(std::string_view row, StepPorts& ports, const std::string& where) {
    std::string_view fields[scenarioColumnCount];
    const std::size_t count = splitFields(row, fields, scenarioColumnCount);
    if (count != scenarioColumnCount) {
        throw ToolError(where + ": expected " + std::to_string(scenarioColumnCount) +
                        " columns, found " + std::to_string(count));
    }
    // The values go into ports as they are parsed, so a throw at a later column leaves ports
    // partly overwritten.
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

CsvScenarioReader::CsvScenarioReader(const std::string& path) : in_(&std::cin), name_(path) {
    // file_ owns the stream that in_ points to; for "-" it stays empty and in_ keeps pointing at
    // std::cin.
    if (path != "-") {
        file_ = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*file_) {
            throw ToolError(path + ": cannot open the scenario file: " + std::strerror(errno));
        }
        in_ = file_.get();
    } else {
        name_ = "<stdin>";
    }
    readHeader();
}

// The stream is borrowed, so it must outlive the reader.
CsvScenarioReader::CsvScenarioReader(std::istream& in, std::string name)
    : in_(&in), name_(std::move(name)) {
    readHeader();
}

bool CsvScenarioReader::readLine() {
    if (!std::getline(*in_, text_)) {
        // getline fails both at the end of the data and on a read error, and bad() tells them
        // apart. line_ has not advanced yet, so the message names the last line that was read.
        if (in_->bad()) fail("read error");
        return false;
    }
    ++line_;
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    return true;
}

void CsvScenarioReader::fail(const std::string& what) const {
    throw ToolError(name_ + ":" + std::to_string(line_) + ": " + what);
}

void CsvScenarioReader::readHeader() {
    if (!readLine()) {
        throw ToolError(name_ + ": the file is empty; expected the header line " +
                        "in0_0,...,in6,in7,in8");
    }
    std::string_view header = text_;
    // Left in place, the mark would become part of the first column name and fail the comparison
    // below.
    if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);  // UTF-8 byte order mark
    std::string_view fields[scenarioColumnCount];
    const std::size_t count = splitFields(header, fields, scenarioColumnCount);
    // Names are compared before the count, so a misnamed column is reported by its position. A
    // header of just "in0_0" passes this loop and is then rejected for having 1 column.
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

bool CsvScenarioReader::next(StepPorts& ports) {
    // Skipped blank lines still advance line_, so messages give the real line in the file. A line
    // holding a lone carriage return is blank too, since readLine strips it.
    do {
        if (!readLine()) return false;
    } while (text_.empty());
    parseScenarioRow(text_, ports, name_ + ":" + std::to_string(line_));
    return true;
}

}  // namespace vesperlanthorn::tool

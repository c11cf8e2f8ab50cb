// Scenarios: a stream of step inputs, read one row at a time so that memory
// does not grow with the number of steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <string>

#include "formats/csv.h"
#include "simulation/ports.h"

namespace vesperlanthorn::simulation {

class ScenarioSource {
public:
    virtual ~ScenarioSource() = default;
    // The next step's inputs; false after the last step.
    virtual bool next(StepPorts& ports) = 0;
    // For messages: the file name, or "the built-in scenario".
    virtual std::string describe() const = 0;
};

// A row asking for more faults than this gets a warning with the time they
// take: the block injects every one (one row of 4294967295 runs for
// minutes). The time is what one fault costs the command on the reference
// machine (release build, faults counted as the command counts them).
inline constexpr std::uint32_t largeFaultCount = 1000000;
inline constexpr double secondsPerInjectedFault = 60e-9;

// "about 4 minutes": the expected time of `faults` injected faults.
std::string expectedFaultTime(std::uint64_t faults);

// A scenario CSV file (see docs/formats.md): the header line of the
// 23 input columns, then one row per step. CRLF line ends and a missing
// final newline are accepted; empty lines are skipped (they still count for
// line numbers in messages). Every fault is a ToolError naming the file,
// the line and the column.
class CsvScenarioReader : public ScenarioSource {
public:
    // "-" reads standard input. Reads and checks the header at once.
    explicit CsvScenarioReader(const std::string& path);
    // For tests: reads from a stream, naming it `name` in messages.
    CsvScenarioReader(std::istream& in, std::string name);

    bool next(StepPorts& ports) override;
    std::string describe() const override { return lines_->name(); }
    std::uint64_t lineNumber() const { return lines_->lineNumber(); }

    // Where the warning about a row with more than largeFaultCount faults
    // goes as the row is read, before it is stepped (standard error; null
    // for none, where in7 and in8 are not used).
    void setWarnings(std::FILE* to) { warnings_ = to; }

private:
    void readHeader();
    [[noreturn]] void fail(const std::string& what) const;

    std::unique_ptr<std::ifstream> file_;
    std::unique_ptr<formats::CsvLineReader> lines_;
    std::FILE* warnings_ = stderr;
};

// Parses one data row (without its line end) into ports; on a bad field
// throws a ToolError "<where>: column N (name): ...".
void parseScenarioRow(std::string_view row, StepPorts& ports, const std::string& where);
// The same, with the message's "<name>:<line>" made only when a field is bad.
void parseScenarioRow(std::string_view row, StepPorts& ports, std::string_view name,
                      std::uint64_t line);

}  // namespace vesperlanthorn::simulation

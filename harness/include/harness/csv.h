// The CSV of the command's files: lines read one at a time (LF or CRLF,
// a UTF-8 byte order mark before the header taken away) and fields split at
// commas. Nothing is quoted in these files, so a comma always ends a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace vesperlanthorn::tool {

// Splits at commas into at most `capacity` fields; returns the number of
// fields found (which may exceed capacity; the rest is not stored).
std::size_t splitFields(std::string_view row, std::string_view* fields, std::size_t capacity);

class CsvLineReader {
public:
    // `name` names the input in messages ("file.csv", "<stdin>").
    CsvLineReader(std::istream& in, std::string name);

    // The next line without its line end; the first line also without a
    // byte order mark. False at the end of the input; a read error is a
    // ToolError "<name>:<line>: read error".
    bool next(std::string_view& line);

    // The number of the line last returned (1 for the first).
    std::uint64_t lineNumber() const { return line_; }
    const std::string& name() const { return name_; }
    // "<name>:<line>", the start of a message about the current line.
    std::string where() const { return name_ + ":" + std::to_string(line_); }

private:
    std::istream* in_;
    std::string name_;
    std::string text_;
    std::uint64_t line_ = 0;
};

}  // namespace vesperlanthorn::tool

// The CSV of the command's files: lines read one at a time (LF or CRLF,
// a UTF-8 byte order mark before the header taken away) and fields split at
// commas. Nothing is quoted in these files, so a comma always ends a field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesperlanthorn::tool {

// The longest line the readers take, without its line end: far above any
// real row (a scenario row of 23 longest-form numbers is under 800 bytes).
inline constexpr std::size_t maxLineLength = 65536;

// Splits at commas into at most `capacity` fields; returns the number of
// fields found (which may exceed capacity; the rest is not stored).
std::size_t splitFields(std::string_view row, std::string_view* fields, std::size_t capacity);

// Opens a file to read; `what` names it in messages ("scenario file").
// Refuses a directory and names the reason a file cannot be opened.
std::unique_ptr<std::ifstream> openInputFile(const std::string& path, std::string_view what);

// The input a command names: standard input for "-", otherwise the file,
// opened into `file`, which keeps it open.
std::istream& openInput(const std::string& path, std::string_view what,
                        std::unique_ptr<std::ifstream>& file);
// The input's name in messages: "<stdin>" for "-".
inline std::string inputName(const std::string& path) {
    return path == "-" ? std::string("<stdin>") : path;
}

class CsvLineReader {
public:
    // `name` names the input in messages ("file.csv", "<stdin>").
    CsvLineReader(std::istream& in, std::string name);

    // The next line without its line end; the first line also without a
    // byte order mark. False at the end of the input. A read error, and a
    // line longer than maxLineLength (read no further than the limit), are
    // a ToolError naming the input and the line.
    bool next(std::string_view& line);

    // The number of the line last returned (1 for the first).
    std::uint64_t lineNumber() const { return line_; }
    const std::string& name() const { return name_; }
    // "<name>:<line>", the start of a message about the current line.
    std::string where() const { return name_ + ":" + std::to_string(line_); }

private:
    std::istream* in_;
    std::string name_;
    std::vector<char> text_;  // maxLineLength, a '\r' and the terminator
    std::uint64_t line_ = 0;
};

}  // namespace vesperlanthorn::tool

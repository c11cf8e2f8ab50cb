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

namespace vesperlanthorn::formats {

// The longest line the readers take, without its line end: far above any
// real row (a scenario row of 23 longest-form numbers is under 800 bytes).
inline constexpr std::size_t maxLineLength = 65536;

// The fields of a row one at a time, split at any of `separators` (a comma
// in every CSV file; a part's header lines take spaces too): the one field
// splitter of the project. A row of no text is one empty field.
class FieldCursor {
public:
    explicit FieldCursor(std::string_view row, std::string_view separators = ",")
        : rest_(row), separators_(separators) {}
    // The next field; false when the row has none left.
    bool next(std::string_view& field) {
        if (done_) return false;
        const std::size_t at =
            separators_.size() == 1 ? rest_.find(separators_[0]) : rest_.find_first_of(separators_);
        field = rest_.substr(0, at);
        if (at == std::string_view::npos) {
            done_ = true;
            rest_ = {};
        } else {
            rest_.remove_prefix(at + 1);
        }
        return true;
    }
    bool done() const { return done_; }

private:
    std::string_view rest_;
    std::string_view separators_;
    bool done_ = false;
};

// Splits into at most `capacity` fields; returns the number of fields found
// (which may exceed capacity; the rest is not stored).
std::size_t splitFields(std::string_view row, std::string_view* fields, std::size_t capacity,
                        std::string_view separators = ",");

// Each field of a comma-separated list handed to `each`, in order.
template <typename Each>
void forEachField(std::string_view row, Each&& each) {
    FieldCursor cursor(row);
    std::string_view field;
    while (cursor.next(field)) each(field);
}

// Fields of one row, read one at a time; any field that is not what the
// row must hold is a ToolError naming `where` and the column.
class FieldReader {
public:
    FieldReader(std::string_view row, std::string where);
    std::string_view text();
    std::uint64_t u64();
    std::uint32_t u32();
    std::int64_t i64();  // -1 or more; empty reads as -1
    double f64();
    // No field may be left over.
    void end() const;
    [[noreturn]] void fail(const std::string& problem) const;

private:
    FieldCursor cursor_;
    std::string where_;
    std::size_t column_ = 0;
};

// Fields of one row, written one at a time with a comma between them
// (integers in decimal, doubles in the shortest form that reads back to the
// same bits): the one row writer of the project's CSV.
class FieldWriter {
public:
    void add(std::string_view text);
    void add(std::uint32_t n) { add(std::uint64_t{n}); }
    void add(std::uint64_t n);
    void add(std::int64_t n);
    void add(double v);
    std::string take() { return std::move(row_); }

private:
    std::string row_;
    bool first_ = true;
};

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

}  // namespace vesperlanthorn::formats

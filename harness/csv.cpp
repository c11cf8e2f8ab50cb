/*
 * Turns a named input into lines, and a line into fields, as views rather than copies. The stream
 * from openInput goes to a CsvLineReader, which holds a bare pointer to it, so the opened file
 * must outlive the reader. Each line lies in the reader's one buffer, and fields split from it
 * point there too, so the next read overwrites them all.
 */
#include "harness/csv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "harness/error.h"

namespace vesperlanthorn::tool {

// An empty row counts as one empty field, and "a,,b" gives three, the middle one empty.
std::size_t splitFields(std::string_view row, std::string_view* fields, std::size_t capacity) {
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

std::unique_ptr<std::ifstream> openInputFile(const std::string& path, std::string_view what) {
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        throw ToolError(path + ": cannot open the " + std::string(what) + ": " +
                        systemErrorText(errno));
    }
    // Opening a directory for reading can succeed on POSIX systems and fail only at the first
    // read, so the type is checked here.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw ToolError(path + ": is a directory, not a " + std::string(what));
    }
    return file;
}

std::istream& openInput(const std::string& path, std::string_view what,
                        std::unique_ptr<std::ifstream>& file) {
    if (path == "-") return std::cin;
    file = openInputFile(path, what);
    return *file;
}

CsvLineReader::CsvLineReader(std::istream& in, std::string name)
    : in_(&in), name_(std::move(name)), text_(maxLineLength + 2) {}

bool CsvLineReader::next(std::string_view& line) {
    // "<name>:<line>" of the line being read, made only for a message.
    const auto next = [this] { return name_ + ":" + std::to_string(line_ + 1); };
    // Cleared so that a read error doesn't report a stale code.
    errno = 0;
    // Room for the longest line and its '\r'; getline stores a terminator.
    in_->getline(text_.data(), static_cast<std::streamsize>(text_.size()));
    const auto length = static_cast<std::size_t>(in_->gcount());
    if (in_->bad()) {
        const int error = errno;
        throw ToolError(next() + ": read error" +
                        (error != 0 ? std::string(": ") + systemErrorText(error) : std::string()));
    }
    // A blank line doesn't come here: its '\n' counts as extracted, so getline succeeds.
    if (in_->fail()) {
        if (length == 0 && in_->eof()) return false;  // nothing more to read
        if (!in_->eof()) {
            throw ToolError(next() + ": the line is longer than " + std::to_string(maxLineLength) +
                            " bytes, the most a line of these files may hold");
        }
    }
    ++line_;
    // gcount counts the '\n' that getline took away, unless the input ended.
    std::string_view view(text_.data(), in_->eof() ? length : length - 1);
    if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
    // Without a '\r', a line of 65537 bytes still fits the buffer, so getline accepts it and this
    // check refuses it.
    if (view.size() > maxLineLength) {
        throw ToolError(where() + ": the line is longer than " + std::to_string(maxLineLength) +
                        " bytes, the most a line of these files may hold");
    }
    if (line_ == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);  // UTF-8 BOM
    line = view;
    return true;
}

}  // namespace vesperlanthorn::tool

#include "formats/csv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "formats/error.h"
#include "formats/number_format.h"

namespace vesperlanthorn::formats {

std::size_t splitFields(std::string_view row, std::string_view* fields, std::size_t capacity,
                        std::string_view separators) {
    FieldCursor cursor(row, separators);
    std::size_t count = 0;
    std::string_view field;
    while (cursor.next(field)) {
        if (count < capacity) fields[count] = field;
        ++count;
    }
    return count;
}

std::unique_ptr<std::ifstream> openInputFile(const std::string& path, std::string_view what) {
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        throw ToolError(path + ": cannot open the " + std::string(what) + ": " +
                        systemErrorText(errno));
    }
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
    errno = 0;
    // Room for the longest line and its '\r'; getline stores a terminator.
    in_->getline(text_.data(), static_cast<std::streamsize>(text_.size()));
    const auto length = static_cast<std::size_t>(in_->gcount());
    if (in_->bad()) {
        const int error = errno;
        throw ToolError(next() + ": read error" +
                        (error != 0 ? std::string(": ") + systemErrorText(error) : std::string()));
    }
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
    if (view.size() > maxLineLength) {
        throw ToolError(where() + ": the line is longer than " + std::to_string(maxLineLength) +
                        " bytes, the most a line of these files may hold");
    }
    if (line_ == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);  // UTF-8 BOM
    line = view;
    return true;
}

void FieldWriter::add(std::string_view text) {
    if (!first_) row_.push_back(',');
    first_ = false;
    row_.append(text);
}
void FieldWriter::add(std::uint64_t n) { add(std::string_view(std::to_string(n))); }
void FieldWriter::add(std::int64_t n) { add(std::string_view(std::to_string(n))); }
void FieldWriter::add(double v) { add(std::string_view(formatDouble(v))); }

FieldReader::FieldReader(std::string_view row, std::string where)
    : cursor_(row), where_(std::move(where)) {}

void FieldReader::fail(const std::string& problem) const {
    throw ToolError(where_ + ": column " + std::to_string(column_) + ": " + problem);
}

std::string_view FieldReader::text() {
    ++column_;
    std::string_view field;
    if (!cursor_.next(field)) fail("the row ends too early");
    return field;
}

std::uint64_t FieldReader::u64() {
    const std::string_view field = text();
    const std::optional<std::uint64_t> v = parseUint64(field);
    if (!v) fail("expected a whole number, found " + quoted(field));
    return *v;
}

std::uint32_t FieldReader::u32() {
    const std::uint64_t v = u64();
    if (v > UINT32_MAX) fail("expected a number below 2^32, found " + std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

std::int64_t FieldReader::i64() {
    const std::string_view field = text();
    if (field.empty() || field == "-1") return -1;
    const std::optional<std::uint64_t> v = parseUint64(field);
    if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) {
        fail("expected a whole number or nothing, found " + quoted(field));
    }
    return static_cast<std::int64_t>(*v);
}

double FieldReader::f64() {
    const std::string_view field = text();
    const std::optional<double> v = parseDouble(field);
    if (!v) fail(describeBadDouble(field));
    return *v;
}

void FieldReader::end() const {
    if (!cursor_.done()) throw ToolError(where_ + ": the row has more than " + std::to_string(column_) + " columns");
}

}  // namespace vesperlanthorn::formats

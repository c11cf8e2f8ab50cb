#include "harness/csv.h"

#include "harness/error.h"

namespace vesperlanthorn::tool {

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

CsvLineReader::CsvLineReader(std::istream& in, std::string name) : in_(&in), name_(std::move(name)) {}

bool CsvLineReader::next(std::string_view& line) {
    if (!std::getline(*in_, text_)) {
        if (in_->bad()) throw ToolError(where() + ": read error");
        return false;
    }
    ++line_;
    std::string_view view = text_;
    if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
    if (line_ == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);  // UTF-8 BOM
    line = view;
    return true;
}

}  // namespace vesperlanthorn::tool

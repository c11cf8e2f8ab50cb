// numpy's .npy files for the command's tables: a one-dimensional structured
// array whose field names are the CSV file's column names (little-endian
// float64 for doubles, uint32 for in7 and in8, uint64 for steps, UCS-4 text
// for the stores' names). Written and read in blocks of records, so memory
// does not grow with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/output_file.h"

namespace vesperlanthorn::formats {

enum class NpyType { float64, uint32, uint64, text };

struct NpyField {
    std::string_view name;
    NpyType type;
    std::size_t width = 0;  // text: characters written (any width is read)
};

// One kind of table: its fields in order, and what messages call it.
struct NpyTable {
    std::string_view what;  // "a scenario"
    std::span<const NpyField> fields;
};

// True for a name ending in ".npy" (any case): such files are .npy, others CSV.
bool isNpyPath(std::string_view path);

// The largest header the reader takes: far above any table's.
inline constexpr std::size_t maxNpyHeaderLength = 65536;

// Reads a .npy file of one of the given kinds, record by record. Every fault
// (magic, version, header, fields, order, shape, size, short data, bytes
// after the data) is a ToolError naming the file and what is wrong; the
// header's size is checked against the file's before any data is read.
class NpyReader {
public:
    NpyReader(const std::string& path, std::span<const NpyTable* const> kinds);
    ~NpyReader();
    NpyReader(const NpyReader&) = delete;
    NpyReader& operator=(const NpyReader&) = delete;

    const NpyTable& table() const { return *table_; }
    std::uint64_t rows() const { return rows_; }
    // The next record, or nullptr after the last (then the file is checked
    // to end there). Valid until the next call.
    const unsigned char* next();
    // The row last returned, from 1.
    std::uint64_t rowNumber() const { return done_; }
    const std::string& name() const { return name_; }
    // Where field i lies in a record, and its width in characters for text.
    std::size_t offset(std::size_t i) const { return offset_[i]; }
    std::size_t textWidth(std::size_t i) const { return width_[i]; }
    [[noreturn]] void fail(const std::string& what) const;

private:
    void readHeader(std::span<const NpyTable* const> kinds);
    bool readBytes(unsigned char* to, std::size_t size);

    std::string name_;
    std::FILE* file_ = nullptr;
    const NpyTable* table_ = nullptr;
    std::vector<std::size_t> offset_;
    std::vector<std::size_t> width_;
    std::size_t recordSize_ = 0;
    std::uint64_t rows_ = 0;
    std::uint64_t done_ = 0;
    std::vector<unsigned char> block_;
    std::size_t blockRecords_ = 0;
    std::size_t blockAt_ = 0;
};

// Where full blocks of records go instead of straight into the file (a
// thread of the command's that writes them beside the step).
class NpyBlockSink {
public:
    virtual ~NpyBlockSink() = default;
    // Takes the first `used` bytes of `block` to write; may swap `block` for
    // another free buffer of the same size.
    virtual void writeBlock(std::vector<unsigned char>& block, std::size_t used) = 0;
    // Returns once every block handed over is in the file.
    virtual void drain() = 0;
};

// Refuses (status 2) an output file that cannot take .npy: one that cannot
// seek, since the header's row count is written after the last row. Checked
// when the file is opened, so that nothing is stepped for an output that
// would fail at its end.
void checkNpyTarget(const OutputFile& file);

// Writes a table as .npy into an output file: the header with room for any
// row count, the records in blocks, then the header again with the count.
class NpyWriter {
public:
    NpyWriter(OutputFile& file, const NpyTable& table, NpyBlockSink* sink = nullptr);
    // The size of the blocks handed to a sink.
    std::size_t blockSize() const { return block_.size(); }
    // Space for the next record (zeroed), offsets as `offset(i)`.
    unsigned char* add();
    std::size_t offset(std::size_t i) const { return offset_[i]; }
    // Writes what is left and the final header; the file is then committed
    // by its owner.
    void finish();

private:
    void flush();
    std::string headerText(std::uint64_t rows) const;

    OutputFile* file_;
    const NpyTable* table_;
    NpyBlockSink* sink_;
    std::vector<std::size_t> offset_;
    std::size_t recordSize_ = 0;
    std::size_t headerLength_ = 0;
    std::uint64_t rows_ = 0;
    std::vector<unsigned char> block_;
    std::size_t used_ = 0;
};

// Text fields hold what a CSV field can hold and numpy gives back the same:
// Unicode characters but NUL, commas and line ends (CR, LF).
//
// Text of a text field: `width` UCS-4 characters, the trailing zeros
// dropped, as UTF-8. A character that is no Unicode character or that CSV
// cannot hold, and a NUL with more text after it (numpy keeps it), are a
// ToolError of `reader` naming the row and the character.
std::string readNpyText(const NpyReader& reader, const unsigned char* at, std::size_t width);
// Why the UTF-8 `text` cannot be written to a field of `width` characters
// ("is not UTF-8 (byte 3)"), or nullopt when it can.
std::optional<std::string> npyTextProblem(std::string_view text, std::size_t width);
// Writes `text` (UTF-8, without a problem) as `width` UCS-4 characters (the
// rest zero).
void writeNpyText(unsigned char* at, std::size_t width, std::string_view text);

// The parsed header dictionary (for the reader and its tests).
struct NpyHeader {
    bool structured = false;
    std::string plainDescr;  // when not structured
    std::vector<std::pair<std::string, std::string>> fields;
    bool fortranOrder = false;
    std::vector<std::uint64_t> shape;
};
// Parses numpy's header dict; a fault throws a ToolError "<name>: ...".
NpyHeader parseNpyHeader(std::string_view text, const std::string& name);

}  // namespace vesperlanthorn::formats

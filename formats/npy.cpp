/*
 * Moves tables of fixed-size records between memory and .npy files, a block at a time. The
 * reader's constructor checks the header against the expected tables and works out where each
 * field lies; next() then hands out pointers into a block it refills from the file. The writer
 * goes the other way: its constructor writes a header for zero rows, add() gives out space in a
 * block that flush() passes on when full, and finish() must come after the last record to put the
 * real row count in the header. Text fields are converted between UTF-8 and 4-byte characters, and
 * npyTextProblem is meant to accept a text before writeNpyText stores it.
 */
#include "formats/npy.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "formats/error.h"

namespace vesperlanthorn::formats {

// Records are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the .npy path assumes little-endian");

namespace {

constexpr std::uint8_t magic[] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
constexpr std::size_t preambleLength = 10;  // magic, version, 2-byte length (version 1.0)
// Upper size of a block, cut down to whole records: with records of 100 bytes a block holds 262144
// / 100 = 2621 of them, 262100 bytes. A record larger than this still gets a block of its own.
constexpr std::size_t blockBytes = 1 << 18;
// The widest text field the reader accepts, 4096 bytes in a record. The refusal message in
// readHeader spells the number out, so the two must change together.
constexpr std::size_t maxTextWidth = 1024;

// The width is passed apart from the field because a file may use another width than the table
// declares.
std::string typeName(const NpyField& f, std::size_t width) {
    switch (f.type) {
        case NpyType::float64: return "<f8";
        case NpyType::uint32: return "<u4";
        case NpyType::uint64: return "<u8";
        case NpyType::text: {
            std::string name = "<U";
            name += std::to_string(width);
            return name;
        }
    }
    return {};
}

std::size_t fieldSize(const NpyField& f, std::size_t width) {
    switch (f.type) {
        case NpyType::float64:
        case NpyType::uint64: return 8;
        case NpyType::uint32: return 4;
        case NpyType::text: return 4 * width;
    }
    return 0;
}

std::string describeFields(const NpyTable& t) {
    std::string s;
    for (const NpyField& f : t.fields) s += (s.empty() ? "" : ", ") + std::string(f.name);
    return s;
}

// The dict numpy writes, with `rows` in its shape.
std::string headerDict(const NpyTable& t, std::uint64_t rows) {
    // For two fields this gives {'descr': [('a', '<f8'), ('b', '<U16')], 'fortran_order': False,
    // 'shape': (12,), }. Names go in unescaped, so a field name must hold no quote or backslash.
    std::string d = "{'descr': [";
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
        d += (i > 0 ? ", ('" : "('") + std::string(t.fields[i].name) + "', '" +
             typeName(t.fields[i], t.fields[i].width) + "')";
    }
    return d + "], 'fortran_order': False, 'shape': (" + std::to_string(rows) + ",), }";
}

}  // namespace

bool isNpyPath(std::string_view path) {
    if (path.size() < 4) return false;
    const std::string_view end = path.substr(path.size() - 4);
    return std::equal(end.begin(), end.end(), ".npy", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// ---- reading ----

NpyReader::NpyReader(const std::string& path, std::span<const NpyTable* const> kinds)
    : name_(path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) fail(std::string("cannot open the file: ") + systemErrorText(errno));
    // Zeroed, so that if fstat fails the file counts as neither a directory nor a regular file,
    // and the size check below is skipped.
    struct stat info {};
    // On Linux fopen opens a directory for reading without complaint, so it has to be recognised
    // here.
    if (::fstat(::fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file_);
        file_ = nullptr;
        fail("is a directory, not a .npy file");
    }
    // The destructor does not run when a constructor throws, so the file is closed here before the
    // error goes on.
    try {
        readHeader(kinds);
        const auto dataStart = static_cast<std::uint64_t>(std::ftell(file_));
        // Dividing first keeps rows_ * recordSize_ below from wrapping round to a small number
        // that could match the file's size. The divisor is not zero as long as the table has a
        // field, since each takes at least 4 bytes.
        if (rows_ > (UINT64_MAX - dataStart) / recordSize_) {
            fail("the shape (" + std::to_string(rows_) + ",) is too large for any file");
        }
        if (S_ISREG(info.st_mode)) {
            const std::uint64_t data = static_cast<std::uint64_t>(info.st_size) - dataStart;
            const std::uint64_t expected = rows_ * recordSize_;
            if (data < expected) {
                fail("the data is cut short: the header says " + std::to_string(rows_) +
                     " rows of " + std::to_string(recordSize_) + " bytes (" +
                     std::to_string(expected) + " bytes), the file holds " + std::to_string(data));
            }
            if (data > expected) {
                fail(std::to_string(data - expected) + " bytes after the last of the " +
                     std::to_string(rows_) + " rows the header gives");
            }
        }
    } catch (...) {
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
    blockRecords_ = std::max<std::size_t>(1, blockBytes / recordSize_);
    block_.resize(blockRecords_ * recordSize_);
    // Marks the block as used up, so that the first next() fills it.
    blockAt_ = blockRecords_;
}

NpyReader::~NpyReader() {
    if (file_ != nullptr) std::fclose(file_);
}

void NpyReader::fail(const std::string& what) const { throw ToolError(name_ + ": " + what); }

// False means the input ended before `size` bytes; a read error throws instead. What a short read
// means is left to the caller: a fault inside the header, the expected outcome after the last row.
bool NpyReader::readBytes(unsigned char* to, std::size_t size) {
    const std::size_t got = std::fread(to, 1, size, file_);
    if (got == size) return true;
    if (std::ferror(file_) != 0) fail(std::string("read error: ") + systemErrorText(errno));
    return false;
}

// Sets table_, the field offsets and widths, recordSize_ and rows_, and leaves the file at the
// first record, where the constructor takes its position.
void NpyReader::readHeader(std::span<const NpyTable* const> kinds) {
    unsigned char start[12];  // magic, version, a length of 2 (1.0) or 4 bytes (2.0, 3.0)
    if (!readBytes(start, 8) || std::memcmp(start, magic, sizeof magic) != 0) {
        fail("not a .npy file (it does not start with \\x93NUMPY)");
    }
    const int major = start[6];
    if (major < 1 || major > 3 || start[7] != 0) {
        fail(".npy version " + std::to_string(major) + "." + std::to_string(start[7]) +
             " is not read (1.0, 2.0 and 3.0 are)");
    }
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    if (!readBytes(start + 8, lengthBytes)) fail("the header is cut short");
    std::uint64_t length = 0;
    // The length is stored low byte first, so the loop runs from the last byte back: 0x76 0x00
    // gives 0, then 0 * 256 + 0x76 = 118.
    for (std::size_t i = lengthBytes; i-- > 0;) length = length * 256 + start[8 + i];
    // Checked before the text is allocated: a 4-byte length could ask for almost 4 GiB.
    if (length > maxNpyHeaderLength) {
        fail("the header is " + std::to_string(length) + " bytes long, above the " +
             std::to_string(maxNpyHeaderLength) + " bytes read");
    }
    std::string text(length, '\0');
    if (!readBytes(reinterpret_cast<unsigned char*>(text.data()), text.size())) {
        fail("the header is cut short");
    }
    const NpyHeader h = parseNpyHeader(text, name_);
    std::string expected;
    for (const NpyTable* k : kinds) {
        expected += (expected.empty() ? "" : " or ") + std::string(k->what) + " (" +
                    describeFields(*k) + ")";
    }
    if (!h.structured) {
        fail("a plain array of '" + h.plainDescr + "'; expected a structured array with the fields of " +
             expected);
    }
    for (const NpyTable* k : kinds) {
        // Only the number, names and order of the fields choose the table; types are checked
        // afterwards, so that a wrong one gets a message naming its field. If two kinds have the
        // same names, the later one is taken.
        bool same = k->fields.size() == h.fields.size();
        for (std::size_t i = 0; same && i < h.fields.size(); ++i) same = h.fields[i].first == k->fields[i].name;
        if (same) table_ = k;
    }
    // With one possible table the first difference can be named. For a file with a, b and a table
    // with a, b, c, the loop reaches i = 2 and reports field 3 'c' as missing. Some field must
    // differ here, so the general message below is for several kinds.
    if (table_ == nullptr && kinds.size() == 1) {
        const NpyTable& k = *kinds[0];
        for (std::size_t i = 0; i < std::max(h.fields.size(), k.fields.size()); ++i) {
            if (i >= h.fields.size()) fail("field " + std::to_string(i + 1) + " '" + std::string(k.fields[i].name) + "' is missing; expected " + expected);
            if (i >= k.fields.size() || h.fields[i].first != k.fields[i].name) {
                fail("field " + std::to_string(i + 1) + " is '" + h.fields[i].first + "'" +
                     (i < k.fields.size() ? ", expected '" + std::string(k.fields[i].name) + "'" : std::string(", one too many")) +
                     "; expected " + expected);
            }
        }
    }
    if (table_ == nullptr) fail("the fields are not those of " + expected);
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        const NpyField& f = table_->fields[i];
        const std::string& type = h.fields[i].second;
        std::size_t width = 0;
        // Settles the number types. For a text field this compares with "<U0", and the branch
        // below then decides by the width, which refuses 0.
        bool ok = type == typeName(f, 0);
        // A size below 7 leaves at most four digits after "<U", so stoul cannot overflow.
        if (f.type == NpyType::text && type.size() > 2 && type.compare(0, 2, "<U") == 0 &&
            type.find_first_not_of("0123456789", 2) == std::string::npos && type.size() < 7) {
            width = std::stoul(type.substr(2));
            ok = width >= 1 && width <= maxTextWidth;
        }
        if (!ok) {
            const char* want = f.type == NpyType::float64 ? "'<f8' (little-endian float64)"
                               : f.type == NpyType::uint32 ? "'<u4' (little-endian uint32)"
                               : f.type == NpyType::uint64 ? "'<u8' (little-endian uint64)"
                                                           : "'<U1' to '<U1024' (text)";
            fail("field '" + std::string(f.name) + "' has the type '" + type + "', expected " + want);
        }
        // Fields are packed without padding: float64, uint32, float64 lie at 0, 8 and 12. A value
        // may therefore be unaligned and has to be copied out, not read through a cast pointer.
        offset_.push_back(recordSize_);
        width_.push_back(width);
        recordSize_ += fieldSize(f, width);
    }
    if (h.fortranOrder) fail("fortran_order is True; a table is read in C order only");
    // Also refuses the empty shape (), a single record without a dimension.
    if (h.shape.size() != 1) {
        std::string shape;
        for (std::uint64_t d : h.shape) shape += std::to_string(d) + ", ";
        fail("the shape (" + shape + ") is not one-dimensional; expected (rows,)");
    }
    rows_ = h.shape[0];
}

// The pointer leads into block_, which a later call overwrites when it refills the block.
const unsigned char* NpyReader::next() {
    if (done_ == rows_) {
        // The constructor compares sizes for regular files only, so the end is also tested by
        // trying to read one more byte.
        unsigned char extra = 0;
        if (file_ != nullptr && readBytes(&extra, 1)) fail("bytes after the last of the " + std::to_string(rows_) + " rows the header gives");
        return nullptr;
    }
    if (blockAt_ == blockRecords_) {
        const std::uint64_t left = rows_ - done_;
        // The last block may be partly filled: 5000 rows at 2621 a block leave 2379 for the
        // second. The test of done_ above stops before the stale records behind them.
        const std::size_t n = left < blockRecords_ ? static_cast<std::size_t>(left) : blockRecords_;
        if (!readBytes(block_.data(), n * recordSize_)) {
            fail("the data is cut short: the header says " + std::to_string(rows_) + " rows");
        }
        blockAt_ = 0;
    }
    ++done_;
    return block_.data() + recordSize_ * blockAt_++;
}

namespace {

// Text fields hold Unicode characters (numpy's '<U' is UTF-32); the CSV
// holds them as UTF-8. A NUL (numpy drops trailing ones), a comma or a line
// end (CSV quotes nothing) could not come back the same.
const char* csvCannotHold(char32_t c) {
    switch (c) {
        case 0: return "a NUL";
        case ',': return "a comma";
        case '\n':
        case '\r': return "a line end";
        default: return nullptr;
    }
}

// The range left out is the surrogates, which are halves of UTF-16 pairs and not characters.
bool isUnicodeScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

std::string codePoint(char32_t c) {
    // Values from a file can be any 32 bits; the longest text, "U+FFFFFFFF", still fits.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Expects a value that passed isUnicodeScalar. U+20AC takes the three-byte branch and becomes E2
// 82 AC.
void appendUtf8(std::string& to, char32_t c) {
    if (c < 0x80) {
        to += static_cast<char>(c);
    } else if (c < 0x800) {
        to += static_cast<char>(0xC0 | (c >> 6));
        to += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        to += static_cast<char>(0xE0 | (c >> 12));
        to += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        to += static_cast<char>(0xF0 | (c >> 18));
        to += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        to += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        to += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character that starts at text[at], moving `at` past it; nullopt for
// bytes that are no UTF-8 (stray, cut short, overlong, a surrogate, above
// U+10FFFF).
std::optional<char32_t> nextUtf8(std::string_view text, std::size_t& at) {
    // `at` must lie inside the text. It moves only on success, so after a failure it still points
    // to the first byte of the bad sequence.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    // The smallest character that needs each length, indexed by the length. C0 AF decodes to 0x2F,
    // below the 0x80 of two bytes, and is refused as overlong.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || !isUnicodeScalar(c)) return std::nullopt;
    at += length;
    return c;
}

}  // namespace

std::string readNpyText(const NpyReader& reader, const unsigned char* at, std::size_t width) {
    const auto character = [&](std::size_t i) {
        std::uint32_t c = 0;
        // Copied because the field may lie at an address that is not a multiple of 4.
        std::memcpy(&c, at + 4 * i, 4);
        return static_cast<char32_t>(c);
    };
    // Does not return, since fail() throws; `i` counts from 0, the message from 1.
    const auto refuse = [&](std::size_t i, const std::string& what) {
        reader.fail("row " + std::to_string(reader.rowNumber()) + ": character " + std::to_string(i + 1) +
                    " of a text is " + what);
    };
    std::size_t length = 0;
    while (length < width && character(length) != 0) ++length;
    // With a width of 5 and the characters a, b, NUL, c, NUL, length is 2 and the c at index 3 is
    // found; the message names character 3, the NUL.
    for (std::size_t i = length; i < width; ++i) {
        if (character(i) != 0) refuse(length, "a NUL with more text after it, which CSV cannot hold");
    }
    std::string s;
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = character(i);
        if (!isUnicodeScalar(c)) refuse(i, codePoint(c) + ", no Unicode character");
        if (const char* what = csvCannotHold(c)) refuse(i, std::string(what) + ", which CSV cannot hold");
        appendUtf8(s, c);
    }
    return s;
}

std::optional<std::string> npyTextProblem(std::string_view text, std::size_t width) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> c = nextUtf8(text, at);
        if (!c) return "is not UTF-8 (byte " + std::to_string(at + 1) + ")";
        ++characters;
        if (const char* what = csvCannotHold(*c)) {
            return "holds " + std::string(what) + " (character " + std::to_string(characters) +
                   "), which a .npy text cannot hold";
        }
    }
    // Counts characters, not bytes, and comes after the loop, so a fault in the encoding is
    // reported before the length.
    if (characters > width) {
        return "is longer than " + std::to_string(width) + " characters";
    }
    return std::nullopt;
}

// Writes nothing past the end of the text: the rest of the field is zero because NpyWriter::add()
// cleared the record, so other memory must be zeroed by the caller.
void writeNpyText(unsigned char* at, std::size_t width, std::string_view text) {
    std::size_t i = 0;
    for (std::size_t from = 0; i < width && from < text.size(); ++i) {
        // Checked by npyTextProblem; a stray byte would be U+FFFD.
        const std::optional<char32_t> decoded = nextUtf8(text, from);
        // A failed decode does not move `from`; without this step the same byte would fill the
        // rest of the field.
        if (!decoded) ++from;
        const auto c = static_cast<std::uint32_t>(decoded.value_or(0xFFFD));
        std::memcpy(at + 4 * i, &c, 4);
    }
}

// ---- writing ----

void checkNpyTarget(const OutputFile& file) {
    if (file.canGoBack()) return;
    if (file.descriptor() >= 0) {
        throw ToolError(file.path() + ": a .npy file cannot be written to " +
                        OutputFile::describeDescriptor(file.descriptor()) +
                        " (its header gives the row count, completed after the last row from "
                        "the file's start); name a regular file");
    }
    throw ToolError(file.path() +
                    ": a .npy file cannot be written to a pipe or a terminal (its header gives "
                    "the row count, known only after the last row); name a regular file");
}

NpyWriter::NpyWriter(OutputFile& file, const NpyTable& table, NpyBlockSink* sink)
    : file_(&file), table_(&table), sink_(sink) {
    // Comes before the first write, so a refused target receives no bytes.
    checkNpyTarget(file);
    for (const NpyField& f : table.fields) {
        offset_.push_back(recordSize_);
        recordSize_ += fieldSize(f, f.width);
    }
    // Room for the longest row count; the data starts at a multiple of 64.
    const std::size_t longest = headerDict(table, UINT64_MAX).size() + 1;
    // Rounds up to a multiple of 64: a dict and line end of 130 bytes give (10 + 130 + 63) / 64 =
    // 3, so 192 bytes.
    headerLength_ = (preambleLength + longest + 63) / 64 * 64;
    // A whole number of records, so that used_ meets the block's size exactly in add().
    block_.resize(std::max<std::size_t>(1, blockBytes / recordSize_) * recordSize_);
    std::string h(headerLength_, ' ');
    std::memcpy(h.data(), magic, sizeof magic);
    h[6] = 1;
    h[7] = 0;
    // Has to fit the two length bytes of version 1.0, low byte first: a 192-byte header stores 182
    // as B6 00.
    const std::size_t length = headerLength_ - preambleLength;
    h[8] = static_cast<char>(length & 0xff);
    h[9] = static_cast<char>(length >> 8);
    h.replace(preambleLength, headerLength_ - preambleLength, headerText(0));
    file_->write(h);
}

// The dict padded with blanks and a line end to the header's length.
std::string NpyWriter::headerText(std::uint64_t rows) const {
    std::string h(headerLength_ - preambleLength, ' ');
    const std::string dict = headerDict(*table_, rows);
    // Fits for every row count, because the header's length was worked out with the 20 digits of
    // UINT64_MAX.
    std::memcpy(h.data(), dict.data(), dict.size());
    h.back() = '\n';
    return h;
}

unsigned char* NpyWriter::add() {
    // A full block is flushed only when the next record is asked for, because the caller fills a
    // record after add() returns. The pointer from the previous call must not be used after this
    // one.
    if (used_ == block_.size()) flush();
    unsigned char* at = block_.data() + used_;
    // The block is reused and may hold old records; writeNpyText also relies on these zeros.
    std::memset(at, 0, recordSize_);
    used_ += recordSize_;
    ++rows_;
    return at;
}

void NpyWriter::flush() {
    if (sink_ != nullptr) {
        // The sink may swap block_ for another buffer, so pointers into the old one end here. The
        // replacement must have the same size, as add() compares used_ with it.
        if (used_ > 0) sink_->writeBlock(block_, used_);
    } else {
        file_->write(reinterpret_cast<const char*>(block_.data()), used_);
    }
    used_ = 0;
}

void NpyWriter::finish() {
    flush();
    // The sink may still be writing blocks; waiting puts all rows in the file before the header is
    // changed.
    if (sink_ != nullptr) sink_->drain();
    // Starts after the magic, version and length, which stay as the constructor wrote them.
    file_->overwrite(preambleLength, headerText(rows_));
}

}  // namespace vesperlanthorn::formats

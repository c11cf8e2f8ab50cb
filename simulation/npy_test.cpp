// .npy files: what the writer writes reads back bit for bit, numpy's other
// header forms are read, and every kind of bad file is refused with a
// message naming the file and the fault, before any data is read.
#include "formats/npy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "formats/error.h"
#include "simulation/npy_tables.h"
#include "test_support/bits.h"

namespace vesperlanthorn::simulation {

using formats::NpyReader;
using formats::NpyTable;
using formats::NpyType;
using formats::NpyWriter;
using formats::OutputFile;
using formats::ToolError;
using formats::exitBadInput;
using formats::npyTextProblem;
using formats::writeNpyText;

namespace {

using vesperlanthorn::testing::fromBits;

class Npy : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files. create_directories also accepts a directory that is already there.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vesperlanthorn-npy-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Binary mode, since the tests compare exact bytes and sizes.
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

// A .npy file of version `major` with this header dict and data.
std::string npyBytes(const std::string& dict, const std::string& data, int major = 1) {
    // The closing newline belongs to the header, so the stated length counts it. No padding is
    // added, so these files also show that data at an unaligned offset is read.
    std::string header = dict + "\n";
    // The length 6 is given for the magic; the version's minor byte is 0 whatever the major one
    // is.
    std::string out = std::string("\x93NUMPY", 6) + static_cast<char>(major) + '\0';
    const std::size_t length = header.size();
    // The length is little-endian, in two bytes for version 1 and four for the others. A header of
    // 300 bytes gives 0x2c 0x01 in version 1.
    for (int i = 0; i < (major == 1 ? 2 : 4); ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
    return out + header + data;
}

// Builds the field list from scenarioNpy itself, so that it follows the table. Only the first
// field's name and type can be replaced, which lets a case spoil one thing and keep the other 22
// fields right.
std::string scenarioDescr(const std::string& firstName = "in0_0", const std::string& firstType = "<f8") {
    std::string d = "[";
    for (std::size_t i = 0; i < scenarioNpy.fields.size(); ++i) {
        const bool counter = scenarioNpy.fields[i].type == NpyType::uint32;
        d += std::string(i > 0 ? ", " : "") + "('" + (i == 0 ? firstName : std::string(scenarioNpy.fields[i].name)) +
             "', '" + (i == 0 ? firstType : counter ? "<u4" : "<f8") + "')";
    }
    return d + "]";
}

// The shape is passed as raw text, so a case can state a dimension that no integer type holds.
std::string scenarioDict(const std::string& shape, const std::string& descr = scenarioDescr(),
                         const std::string& order = "False") {
    return "{'descr': " + descr + ", 'fortran_order': " + order + ", 'shape': " + shape + ", }";
}

// One scenario row: 21 doubles and two uint32 make 176 bytes. With in7 at 0 the row prints no
// warning.
const std::string record(176, '\0');

TEST_F(Npy, WhatIsWrittenReadsBackBitForBit) {
    // Values that a conversion through text or arithmetic could change: a quiet NaN with a
    // payload, a negative signalling NaN, negative zero, both infinities, the smallest subnormal,
    // the negative subnormal of largest magnitude, and 0.1, which has no exact binary form.
    const double specials[] = {fromBits(0x7ff8000000000001), fromBits(0xfff0000000000abc), -0.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), fromBits(1), fromBits(0x800fffffffffffff), 0.1};
    {
        // The inner block destroys the writer and the file before the reading starts. finish()
        // comes before commit(), so that the records are complete when the file is committed.
        OutputFile file(path("s.npy"));
        NpyWriter writer(file, scenarioNpy);
        for (int r = 0; r < 40000; ++r) {  // more than one block of records
            StepPorts p;
            // The shift by r puts each special value into each column within eight rows, so a
            // swapped or misplaced column shows up.
            for (std::size_t i = 0; i < p.value.size(); ++i) p.value[i] = specials[(r + i) % 8];
            p.in7 = static_cast<std::uint32_t>(r);
            // Counts down from the largest uint32, so a detour through a signed or narrower type
            // would show.
            p.in8 = 4294967295u - static_cast<std::uint32_t>(r);
            scenarioToNpy(writer, p);
        }
        writer.finish();
        file.commit();
    }
    // A find result of 0 means that the file starts with the magic and version 1.0.
    EXPECT_EQ(0u, read("s.npy").find(std::string("\x93NUMPY\x01\x00", 8)));
    // What remains after taking off 40000 rows of 176 bytes is the preamble and header, whose
    // length has to be a multiple of 64.
    EXPECT_EQ(0u, (read("s.npy").size() - std::size_t{40000} * 176) % 64);  // data aligned as numpy aligns it
    NpyScenarioReader reader(path("s.npy"));
    // Row r = 1 has in7 = 1 and in8 = 4294967294, above largeFaultCount, and would print a
    // warning.
    reader.setWarnings(nullptr);
    StepPorts p;
    int r = 0;
    for (; reader.next(p); ++r) {
        // Compares bits, because == would fail on the NaNs and take 0.0 for -0.0.
        for (std::size_t i = 0; i < p.value.size(); ++i) EXPECT_IDENTICAL_BITS(specials[(r + i) % 8], p.value[i]);
        EXPECT_EQ(static_cast<std::uint32_t>(r), p.in7);
        EXPECT_EQ(4294967295u - static_cast<std::uint32_t>(r), p.in8);
    }
    // Catches a reader that stops early, which the checks inside the loop would miss.
    EXPECT_EQ(40000, r);
}

// numpy writes version 2.0 for long headers, other writers quote with '"'
// and leave out the last comma; text fields come in any width.
TEST_F(Npy, ReadsTheHeaderFormsNumpyAndOthersWrite) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // reader opens it.
    std::ofstream(path("v2.npy"), std::ios::binary) << npyBytes(scenarioDict("(1,)"), record, 2);
    std::ofstream(path("v3.npy"), std::ios::binary)
        << npyBytes("{\"shape\": (1,), \"fortran_order\": False, \"descr\": " + scenarioDescr() + "}",
                    record, 3);
    // One 28-byte row: three characters of four bytes, one more for the element, the uint32 copy 2
    // and the double 1.0. The texts are narrower than the 16 and 32 characters the writer uses,
    // and "abc" fills its field with no NUL after it.
    std::ofstream(path("stores.npy"), std::ios::binary)
        << npyBytes("{'descr': [('store', '<U3'), ('element', '<U1'), ('copy', '<u4'), ('value', '<f8')], "
                    "'fortran_order': False, 'shape': (1,)}",
                    std::string("a\0\0\0b\0\0\0c\0\0\0d\0\0\0\x02\0\0\0\0\0\0\0\0\0\xf0\x3f", 28));
    for (const char* name : {"v2.npy", "v3.npy"}) {
        NpyScenarioReader reader(path(name));
        StepPorts p;
        EXPECT_TRUE(reader.next(p)) << name;
        EXPECT_FALSE(reader.next(p)) << name;
    }
    // With all three kinds on offer the reader has to pick by the fields. The check compares
    // addresses, so table() must refer to storesNpy itself and not to a copy.
    const NpyTable* const kinds[] = {&scenarioNpy, &outputNpy, &storesNpy};
    NpyReader stores(path("stores.npy"), kinds);
    EXPECT_EQ(&storesNpy, &stores.table());
    std::string store, element;
    const StoresRow row = storesRowFromNpy(stores, stores.next(), store, element);
    EXPECT_EQ("abc", row.store);
    EXPECT_EQ("d", row.element);
    EXPECT_EQ(2, row.copy);
    EXPECT_IDENTICAL_BITS(1.0, row.value);
}

// `fault` labels the case in failure output, `bytes` is the whole file, and `message` is a part of
// the error text that must appear.
struct BadCase {
    const char* fault;
    std::string bytes;
    const char* message;
};

TEST_F(Npy, RefusesEveryKindOfBadFileNamingTheFileAndTheFault) {
    // A sound header for one row. Cases built on it go wrong elsewhere, in the version, the length
    // or the data.
    const std::string one = scenarioDict("(1,)");
    std::string longHeader = npyBytes(one, record, 2);
    // Only the four-byte length of version 2 can pass the limit: version 1's two bytes reach 65535
    // at most. Bytes 8 to 11 hold the length, lowest first, so byte 10 counts units of 65536.
    longHeader[8] = '\x80';  // a length of 65536 + 128 + ...
    longHeader[10] = '\x01';
    // The numbers in the messages follow from the bytes. In "bad syntax" the '<' is the 11th byte,
    // counted from 1; "truncated data" holds 176 + 3 = 179 bytes where two rows need 352. The
    // three large shapes differ: 10^15 rows give a byte count that fits 64 bits, 2^64 - 1 fits but
    // overflows when multiplied by 176, and the last does not fit at all.
    const BadCase cases[] = {
        {"not .npy", "in0_0,in0_1\n", "not a .npy file"},
        {"empty", "", "not a .npy file"},
        {"version", npyBytes(one, record, 4), ".npy version 4.0 is not read"},
        {"header too long", longHeader, "above the 65536 bytes read"},
        {"header cut short", npyBytes(one, record).substr(0, 40), "the header is cut short"},
        {"not a dict", npyBytes("[('descr', '<f8')]", ""), "the header is not a dict"},
        {"bad syntax", npyBytes("{'descr': <f8}", ""), "at byte 11: unexpected '<'"},
        {"nested too deep", npyBytes("{'descr': [[[[[[[[1]]]]]]]]}", ""), "nested too deep"},
        {"unknown key", npyBytes("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), 'x': 1}", ""),
         "has the key 'x'"},
        {"missing key", npyBytes("{'descr': '<f8', 'shape': (1,)}", ""), "lacks the key 'fortran_order'"},
        {"plain float array", npyBytes("{'descr': '<f8', 'fortran_order': False, 'shape': (23,)}", ""),
         "a plain array of '<f8'; expected a structured array"},
        {"object array", npyBytes("{'descr': '|O', 'fortran_order': False, 'shape': (1,)}", ""),
         "a plain array of '|O'"},
        {"object field", npyBytes(scenarioDict("(1,)", scenarioDescr("in0_0", "|O")), record),
         "field 'in0_0' has the type '|O', expected '<f8'"},
        {"wrong field name", npyBytes(scenarioDict("(1,)", scenarioDescr("in0_9")), record),
         "field 1 is 'in0_9', expected 'in0_0'"},
        {"fields out of order", npyBytes(scenarioDict("(1,)", scenarioDescr("in0_1")), record),
         "field 1 is 'in0_1', expected 'in0_0'"},
        {"wrong type", npyBytes(scenarioDict("(1,)", scenarioDescr("in0_0", "<f4")), record),
         "field 'in0_0' has the type '<f4', expected '<f8' (little-endian float64)"},
        {"big-endian", npyBytes(scenarioDict("(1,)", scenarioDescr("in0_0", ">f8")), record),
         "has the type '>f8'"},
        {"sub-array field", npyBytes("{'descr': [('in0_0', '<f8', (3,))], 'fortran_order': False, 'shape': (1,)}", ""),
         "with a nested type or a sub-array"},
        {"fortran order", npyBytes(scenarioDict("(1,)", scenarioDescr(), "True"), record),
         "fortran_order is True"},
        {"two dimensions", npyBytes(scenarioDict("(1, 1)"), record), "the shape (1, 1, ) is not one-dimensional"},
        {"no dimension", npyBytes(scenarioDict("()"), record), "is not one-dimensional"},
        {"truncated data", npyBytes(scenarioDict("(2,)"), record + "abc"),
         "the data is cut short: the header says 2 rows of 176 bytes (352 bytes), the file holds 179"},
        {"trailing bytes", npyBytes(one, record + "abc"), "3 bytes after the last of the 1 rows"},
        {"shape above the file", npyBytes(scenarioDict("(1000000000000000,)"), record),
         "the header says 1000000000000000 rows"},
        {"shape overflowing", npyBytes(scenarioDict("(18446744073709551615,)"), record),
         "is too large for any file"},
        {"shape above 64 bits", npyBytes(scenarioDict("(99999999999999999999999,)"), record),
         "a dimension above 2^64 - 1"},
    };
    for (const BadCase& c : cases) {
        // Each case replaces the file of the one before, since opening an ofstream this way
        // truncates it.
        std::ofstream(path("bad.npy"), std::ios::binary) << c.bytes;
        try {
            // The constructor and the reading both sit in the try block, so a refusal counts
            // whichever of them throws. An exception other than ToolError is not caught here and
            // fails the test.
            NpyScenarioReader reader(path("bad.npy"));
            StepPorts p;
            while (reader.next(p)) {
            }
            ADD_FAILURE() << c.fault << ": read without an error";
        } catch (const ToolError& e) {
            const std::string what = e.what();
            // Position 0 requires the message to begin with the path, while the fault text may
            // stand anywhere in it.
            EXPECT_EQ(0u, what.find(path("bad.npy") + ": ")) << c.fault << ": " << what;
            EXPECT_NE(std::string::npos, what.find(c.message)) << c.fault << ": " << what;
            EXPECT_EQ(exitBadInput, e.exitStatus()) << c.fault;
        }
    }
}

// The edges of UTF-8: each length's first and last character is taken and
// written as its code point; what is not UTF-8 is refused at its byte.
TEST(NpyText, TakesEveryUtf8CharacterAndRefusesWhatIsNone) {
    // Refused texts leave `first` at 0, as it is not looked at for them. The text with a NUL needs
    // its length given, since construction from a plain literal would end at the NUL.
    const struct {
        std::string text;
        char32_t first;  // the code point written, for a text taken
        const char* problem;
    } cases[] = {
        {"\x7f", 0x7F, nullptr},
        {"\xc2\x80", 0x80, nullptr},
        {"\xdf\xbf", 0x7FF, nullptr},
        {"\xe0\xa0\x80", 0x800, nullptr},
        {"\xed\x9f\xbf", 0xD7FF, nullptr},
        {"\xee\x80\x80", 0xE000, nullptr},
        {"\xef\xbf\xbf", 0xFFFF, nullptr},
        {"\xf0\x90\x80\x80", 0x10000, nullptr},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF, nullptr},
        {"\t", 0x09, nullptr},
        {"\xf4\x90\x80\x80", 0, "is not UTF-8 (byte 1)"},  // above U+10FFFF
        {"\xe0\x9f\xbf", 0, "is not UTF-8 (byte 1)"},      // overlong
        {"\xed\xbf\xbf", 0, "is not UTF-8 (byte 1)"},      // a surrogate
        {"a\xe2\x82", 0, "is not UTF-8 (byte 2)"},         // cut short
        {"ab\x80", 0, "is not UTF-8 (byte 3)"},            // a stray continuation
        {"\xf8\x88\x80\x80\x80", 0, "is not UTF-8 (byte 1)"},
        {std::string("a\0", 2), 0, "holds a NUL (character 2), which a .npy text cannot hold"},
        {"x,", 0, "holds a comma (character 2), which a .npy text cannot hold"},
        {"\xc3\xa9\r", 0, "holds a line end (character 2), which a .npy text cannot hold"},
    };
    for (const auto& c : cases) {
        // The width is 2 characters. Encoding faults are placed by byte, at the start of the bad
        // sequence, and forbidden characters by character: the line end after the two-byte
        // \xc3\xa9 is byte 3 but character 2.
        const std::optional<std::string> problem = npyTextProblem(c.text, 2);
        if (c.problem != nullptr) {
            EXPECT_EQ(std::optional<std::string>(c.problem), problem) << c.text;
            continue;
        }
        EXPECT_EQ(std::nullopt, problem) << c.text;
        // Two characters of four bytes each. The second word has to be zero, as a one-character
        // text leaves the rest of its field empty.
        unsigned char field[8] = {};
        writeNpyText(field, 2, c.text);
        std::uint32_t written[2] = {};
        std::memcpy(written, field, sizeof written);
        EXPECT_EQ(static_cast<std::uint32_t>(c.first), written[0]) << c.text;
        EXPECT_EQ(0u, written[1]) << c.text;
    }
    // Four bytes but two characters, so this just fits: the limit counts characters. One more
    // character goes over it.
    EXPECT_EQ(std::nullopt, npyTextProblem("\xc3\xa9\xc3\xa9", 2));
    EXPECT_EQ(std::optional<std::string>("is longer than 2 characters"), npyTextProblem("\xc3\xa9\xc3\xa9x", 2));
}

}  // namespace
}  // namespace vesperlanthorn::simulation

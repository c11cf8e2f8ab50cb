// The one field splitter, reader and row writer of the CSV files.
#include "formats/csv.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "formats/error.h"
#include "test_support/bits.h"

namespace vesperlanthorn::formats {
namespace {

std::vector<std::string> fieldsOf(std::string_view row, std::string_view separators = ",") {
    std::vector<std::string> out;
    FieldCursor cursor(row, separators);
    std::string_view f;
    while (cursor.next(f)) out.emplace_back(f);
    EXPECT_TRUE(cursor.done());
    EXPECT_FALSE(cursor.next(f));
    return out;
}

TEST(FieldCursor, SplitsAtEachSeparatorKeepingEmptyFields) {
    struct Case {
        const char* row;
        const char* separators;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"a", ",", {"a"}},
        {"a,b,,c,", ",", {"a", "b", "", "c", ""}},
        {"1 2,3", ",", {"1 2", "3"}},           // a space is text in CSV
        {"1 2 3", ", ", {"1", "2", "3"}},       // a part's header lines
        {"1,2 3", ", ", {"1", "2", "3"}},       // either separator counts
        {"rows 4 seconds 0.5", ", ", {"rows", "4", "seconds", "0.5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fields, fieldsOf(c.row, c.separators)) << c.row;
}

TEST(SplitFields, CountsEveryFieldAndStoresOnlyUpToCapacity) {
    std::string_view f[2];
    EXPECT_EQ(4u, splitFields("a,b,c,d", f, 2));
    EXPECT_EQ("a", f[0]);
    EXPECT_EQ("b", f[1]);
    EXPECT_EQ(3u, splitFields("0 10 20", f, 2, ", "));
    EXPECT_EQ("10", f[1]);
}

TEST(ForEachField, HandsEveryItemInOrder) {
    std::vector<std::string> seen;
    forEachField("1e-6,,x", [&](std::string_view item) { seen.emplace_back(item); });
    EXPECT_EQ((std::vector<std::string>{"1e-6", "", "x"}), seen);
}

TEST(FieldReaderAndWriter, ARowWrittenReadsBackBitForBit) {
    const double values[] = {-0.0, 0.1, 5e-324, std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::infinity()};
    FieldWriter w;
    w.add(std::string_view("name"));
    w.add(std::uint64_t{18446744073709551615u});
    w.add(std::uint32_t{7});
    w.add(std::int64_t{-1});
    w.add(std::string_view());
    for (double v : values) w.add(v);
    const std::string row = w.take();
    EXPECT_EQ("name,18446744073709551615,7,-1,,-0,0.1,5e-324,1.7976931348623157e+308,-inf", row);
    FieldReader r(row, "f.csv:3");
    EXPECT_EQ("name", r.text());
    EXPECT_EQ(18446744073709551615u, r.u64());
    EXPECT_EQ(7u, r.u32());
    EXPECT_EQ(-1, r.i64());
    EXPECT_EQ(-1, r.i64());  // empty reads as -1
    for (double v : values) EXPECT_IDENTICAL_BITS(v, r.f64());
    r.end();
}

TEST(FieldReader, NamesTheRowAndColumnOfWhatIsWrong) {
    struct Case {
        const char* row;
        int reads;  // u64 reads before end()
        const char* message;
    };
    const Case cases[] = {
        {"1,x", 2, "f.csv:9: column 2: expected a whole number, found \"x\""},
        {"1", 2, "f.csv:9: column 2: the row ends too early"},
        {"1,2,3", 2, "f.csv:9: the row has more than 2 columns"},
    };
    for (const Case& c : cases) {
        FieldReader r(c.row, "f.csv:9");
        try {
            for (int i = 0; i < c.reads; ++i) r.u64();
            r.end();
            ADD_FAILURE() << c.row;
        } catch (const ToolError& e) {
            EXPECT_STREQ(c.message, e.what()) << c.row;
        }
    }
    FieldReader big("4294967296", "f.csv:9");
    EXPECT_THROW(big.u32(), ToolError);
}

}  // namespace
}  // namespace vesperlanthorn::formats

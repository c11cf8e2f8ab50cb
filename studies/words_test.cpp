// The summaries' percentages: as many digits as they always had, and more
// only where fewer would make a share or an interval read as 0 or 100 % or
// its two ends alike.
#include "studies/words.h"

#include <gtest/gtest.h>

#include "studies/campaign.h"
#include "studies/upset.h"

namespace vesperlanthorn::studies {
namespace {

constexpr PercentDigits twoDecimals{false, 2};
constexpr PercentDigits threeSignificant{true, 3};

TEST(Percent, ExtraDigitsOnlyWhereTheTextWouldReadAsAnEndOrHideTheInterval) {
    const struct {
        double low, high;
        PercentDigits digits;
        const char* text;
    } cases[] = {
        // As they always were: ends exactly 0 or 100, and ends apart.
        {30.8211, 42.9301, twoDecimals, "[30.82 %, 42.93 %]"},
        {0.0, 60.2355, twoDecimals, "[0.00 %, 60.24 %]"},
        {39.7645, 100.0, twoDecimals, "[39.76 %, 100.00 %]"},
        {0.0, 0.0, twoDecimals, "[0.00 %, 0.00 %]"},
        {100.0, 100.0, twoDecimals, "[100.00 %, 100.00 %]"},
        {0.156, 1.02, threeSignificant, "[0.156 %, 1.02 %]"},
        {23.0, 28.4, threeSignificant, "[23 %, 28.4 %]"},
        // Near an end: digits until it no longer reads as the end.
        {99.99631, 100.0, twoDecimals, "[99.996 %, 100.000 %]"},
        {0.0, 0.00369, twoDecimals, "[0.000 %, 0.004 %]"},
        {99.99999, 100.0, twoDecimals, "[99.99999 %, 100.00000 %]"},
        {1e-12, 3e-9, twoDecimals, "[0.000000000001 %, 0.000000003000 %]"},
        {99.9616, 100.0, threeSignificant, "[99.96 %, 100 %]"},
        {99.9987, 99.9997, threeSignificant, "[99.9987 %, 99.9997 %]"},
        // Two different ends alike.
        {50.0012, 50.0041, twoDecimals, "[50.001 %, 50.004 %]"},
        {42.00001, 42.00002, threeSignificant, "[42.00001 %, 42.00002 %]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, percentInterval(c.low, c.high, c.digits, " %")) << c.low << " " << c.high;
    }
    EXPECT_EQ("[0.156%, 1.02%]", percentInterval(0.156, 1.02, threeSignificant, "%"));
}

TEST(Percent, AShareReadsAsAllOrNoneOnlyWhenItIs) {
    EXPECT_EQ("36.72", percentText(36.71875, twoDecimals));
    EXPECT_EQ("100.00", percentText(100.0, twoDecimals));
    EXPECT_EQ("0.00", percentText(0.0, twoDecimals));
    EXPECT_EQ("99.999", percentText(99.999, twoDecimals));
    EXPECT_EQ("0.001", percentText(0.001, twoDecimals));
    EXPECT_EQ("0.0000001", percentText(1e-7, PercentDigits{false, 4}));
    EXPECT_EQ("99.99", percentText(99.99, threeSignificant));
    EXPECT_EQ("100", percentText(100.0, threeSignificant));
    EXPECT_EQ("0.00123", percentText(0.00123, threeSignificant));
}

// The intervals of the studies themselves at 10^5 runs, none or all of them.
TEST(Percent, TheStudiesIntervalsAtATenthOfAMillionRuns) {
    const ShareInterval all = shareInterval95(100000, 100000);
    EXPECT_EQ("[99.996 %, 100.000 %]", percentInterval(100.0 * all.low, 100.0 * all.high, twoDecimals, " %"));
    const ShareInterval none = shareInterval95(0, 100000);
    EXPECT_EQ("[0.000 %, 0.004 %]", percentInterval(100.0 * none.low, 100.0 * none.high, twoDecimals, " %"));
    // The upset study's digits, on the same exact interval.
    EXPECT_EQ("[99.996%, 100%]", percentInterval(100.0 * all.low, 100.0 * all.high, threeSignificant, "%"));
}

}  // namespace
}  // namespace vesperlanthorn::studies

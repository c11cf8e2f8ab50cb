// Rate units: what each means per bit per step, and what is refused.
#include "upsets/rate_units.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_support/bits.h"

namespace vesperlanthorn::upsets {
namespace {

// Periods chosen so that each conversion is exact: the expected rates are
// the nearest doubles to the true values.
TEST(RateUnits, EachUnitPerBitPerStep) {
    struct Case {
        const char* text;
        double period;
        double perStep;
    };
    const Case cases[] = {
        {"2.3e-13", 0.2, 2.3e-13},            // no unit: per bit per step, whatever the period
        {"2.3e-13/bit/step", 0.2, 2.3e-13},
        {"0.25/bit/s", 0.5, 0.125},
        {"2.7e-12/bit/s", 1.0, 2.7e-12},
        {"1e-7/bit/day", 86400.0, 1e-7},
        {"1e-7/bit/day", 43200.0, 5e-8},
        // 10^9 device-hours and 10^6 bits: 10^15 FIT/Mbit is one per bit per hour.
        {"1e15FIT/Mbit", 3600.0, 1.0},
        {"500FIT/Mbit", 3600.0, 5e-13},
        {"500FIT/Mbit", 1800.0, 2.5e-13},
        {"0/bit/day", 0.2, 0.0},
        {"-0/bit/s", 0.2, 0.0},
    };
    for (const Case& c : cases) {
        const RateParse p = parseRate(c.text);
        ASSERT_TRUE(p.rate) << c.text << ": " << p.problem;
        const double got = perBitPerStep(*p.rate, c.period);
        EXPECT_SAME_BITS(c.perStep, got) << c.text << " at " << c.period << " s";
    }
    // The same rate in three units, at the built-in 0.2 s period: 4.04e-7 per
    // bit per day is 1.6833e-8 per bit per hour, 1.6833e7 FIT/Mbit.
    const double day = perBitPerStep(*parseRate("4.04e-7/bit/day").rate, 0.2);
    EXPECT_NEAR(4.04e-7 / 432000.0, day, 1e-27);
    EXPECT_NEAR(day, perBitPerStep(*parseRate("4.6759259259259e-12/bit/s").rate, 0.2), 1e-24);
    EXPECT_NEAR(day, perBitPerStep(*parseRate("16833333.333333FIT/Mbit").rate, 0.2), 1e-24);
    // And back to per day.
    EXPECT_SAME_BITS(1e-7, perBitPerDay(1e-7, 86400.0));
    EXPECT_SAME_BITS(2e-7, perBitPerDay(1e-7, 43200.0));
}

TEST(RateUnits, WhatNeedsAPeriodAndHowItIsWrittenBack) {
    EXPECT_FALSE(parseRate("1e-7").rate->needsPeriod());
    EXPECT_FALSE(parseRate("1e-7/bit/step").rate->needsPeriod());
    EXPECT_TRUE(parseRate("1e-7/bit/s").rate->needsPeriod());
    EXPECT_TRUE(parseRate("1e-7/bit/day").rate->needsPeriod());
    EXPECT_TRUE(parseRate("1FIT/Mbit").rate->needsPeriod());
    EXPECT_EQ("1e-07/bit/day", parseRate("1e-7/bit/day").rate->text());
    EXPECT_EQ("500FIT/Mbit", parseRate("500FIT/Mbit").rate->text());
    EXPECT_EQ("2.5e-13", parseRate("2.5e-13").rate->text());
}

TEST(RateUnits, RefusesBadRates) {
    struct Case {
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"-1e-9/bit/day", "is negative"},
        {"-1e-9", "is negative"},
        {"nan/bit/s", "is not a number"},
        {"inf/bit/s", "is not finite"},
        {"inf", "is not finite"},
        {"/bit/day", "is not a number"},
        {"", "is not a number"},
        {"ten", "is not a number"},
        {"1e-7/bit/week", "has an unknown unit \"/bit/week\""},
        {"1e-7/bit", "has an unknown unit \"/bit\""},
        {"500FIT/Gbit", "has an unknown unit \"FIT/Gbit\""},
        {"500FIT", "has an unknown unit \"FIT\""},
        {"1e-7 /bit/day", "is not a number"},
        {"1e-7/BIT/DAY", "has an unknown unit"},
    };
    for (const Case& c : cases) {
        const RateParse p = parseRate(c.text);
        EXPECT_FALSE(p.rate) << c.text;
        EXPECT_NE(std::string::npos, p.problem.find(c.problem)) << c.text << ": " << p.problem;
    }
}

TEST(RateUnits, WholePeriods) {
    EXPECT_EQ(10u, wholePeriods(2.0, 0.2));
    EXPECT_EQ(3u, wholePeriods(0.6, 0.2));  // 0.6 / 0.2 is 2.9999999999999996
    EXPECT_EQ(1u, wholePeriods(0.2, 0.2));
    EXPECT_EQ(7200u, wholePeriods(86400.0, 12.0));
    EXPECT_FALSE(wholePeriods(0.3, 0.2));
    EXPECT_FALSE(wholePeriods(0.1, 0.2));  // less than one period
    EXPECT_FALSE(wholePeriods(0.0, 0.2));
    EXPECT_FALSE(wholePeriods(2.0000001, 0.2));
}

}  // namespace
}  // namespace vesperlanthorn::upsets

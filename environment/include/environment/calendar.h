// Dates on the Gregorian calendar, as the field and the Earth's rotation
// take them: decimal years and Julian dates of a UTC instant.
#pragma once

#include <optional>
#include <string_view>

namespace vesperlanthorn::environment {

struct UtcTime {
    int year = 2020;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to the month's length
    int hour = 0;
    int minute = 0;
    double second = 0.0;
};

bool isLeapYear(int year);
int daysInYear(int year);
int daysInMonth(int year, int month);
// 1 for 1 January.
int dayOfYear(int year, int month, int day);

// The decimal year as the IGRF calculators take a date:
// year + (day of year - 1) / days in that year. With a time of day the
// fraction of that day is added to the day count.
double decimalYear(int year, int month, int day);
double decimalYear(const UtcTime& t);

// "YYYY-MM-DD" exactly (four-digit year, two-digit month and day, a real
// date); nothing otherwise.
std::optional<UtcTime> parseIsoDate(std::string_view text);

// The Julian date split in two for precision: the Julian date of 0 h UTC
// of the day (an integer and a half) and the fraction of the day since.
struct JulianDate {
    double midnight;
    double fraction;
};
JulianDate julianDate(const UtcTime& t);

}  // namespace vesperlanthorn::environment

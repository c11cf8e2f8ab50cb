/*
 * Turns Gregorian calendar dates into day counts, decimal years and Julian dates, and reads dates
 * from text. The leap year rule feeds the month and year lengths, on which the day of the year,
 * the decimal year and the date check all rest. Only parseIsoDate checks ranges; the other
 * functions take a valid date for granted.
 */
#include "environment/calendar.h"

namespace vesperlanthorn::environment {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInYear(int year) { return isLeapYear(year) ? 366 : 365; }

int daysInMonth(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : lengths[month - 1];
}

int dayOfYear(int year, int month, int day) {
    int days = day;
    for (int m = 1; m < month; ++m) days += daysInMonth(year, m);
    return days;
}

double decimalYear(int year, int month, int day) {
    // Day 1 counts as zero days elapsed, so 1 January gives the whole year; 1 July 2021 is day 182
    // and gives 2021 + 181/365.
    return year + (dayOfYear(year, month, day) - 1) / static_cast<double>(daysInYear(year));
}

double decimalYear(const UtcTime& t) {
    const double seconds = (t.hour * 60 + t.minute) * 60.0 + t.second;
    const double days = (dayOfYear(t.year, t.month, t.day) - 1) + seconds / 86400.0;
    return t.year + days / daysInYear(t.year);
}

std::optional<UtcTime> parseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t count, int& out) {
        out = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    UtcTime t;
    if (!digits(0, 4, t.year) || !digits(5, 2, t.month) || !digits(8, 2, t.day)) return std::nullopt;
    // The month must be checked first, because daysInMonth uses it as an array index.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) {
        return std::nullopt;
    }
    return t;
}

JulianDate julianDate(const UtcTime& t) {
    // The Julian day number of the Gregorian date (Fliegel and Van Flandern,
    // integer division throughout), whose noon it names.
    const long y = t.year, m = t.month, d = t.day;
    // Truncating division makes this -1 for January and February and 0 otherwise, so those two
    // count as months 11 and 12 of the year before.
    const long a = (m - 14) / 12;
    const long jdn = (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
                     (3 * ((y + 4900 + a) / 100)) / 4 + d - 32075;
    const double seconds = (t.hour * 60 + t.minute) * 60.0 + t.second;
    return {static_cast<double>(jdn) - 0.5, seconds / 86400.0};
}

}  // namespace vesperlanthorn::environment

// Words of the summaries and messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesperlanthorn::studies {

// A count with its noun in agreement: "1 step", "0 steps", "2 steps". The
// plural is the singular plus "s" unless given ("1 fault-free twin").
std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural = {});

// Percentages in the summaries: `precision` digits after the point
// ("%.2f") or significant digits ("%.3g"), and more wherever those would
// print a value that is not exactly 0 or 100 as 0 or 100, or the two
// different ends of an interval alike. So a share of 99 999 in 100 000 runs
// does not read as 100 %, nor its interval as certainty, while small counts
// keep the text they always had.
struct PercentDigits {
    bool significant = false;
    int precision = 2;
};
// The digits of `percent` (a value from 0 to 100), without the unit.
std::string percentText(double percent, PercentDigits digits);
// "[<low><unit>, <high><unit>]", both ends with as many digits.
std::string percentInterval(double lowPercent, double highPercent, PercentDigits digits,
                            std::string_view unit);

// How a user runs this very binary from a shell: its name when the first
// match for that name on PATH is this file, otherwise its absolute path;
// quoted for a POSIX shell where needed.
std::string commandForShell();

// One word for a POSIX shell: as it is when it needs no quoting, otherwise in
// single quotes ("a b" gives 'a b', "it's" gives 'it'\''s').
std::string shellQuoted(std::string_view word);

}  // namespace vesperlanthorn::studies

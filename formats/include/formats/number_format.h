// Numbers in the command's CSV files: doubles written in the shortest form
// that reads back to the same bits, and strict readers for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesperlanthorn::formats {

// Enough for every text formatDouble writes ("-2.2250738585072014e-308",
// "-nan(0xfffffffffffff)").
inline constexpr std::size_t maxDoubleChars = 32;

// Shortest decimal that reads back to the same double (std::to_chars);
// "inf" / "-inf"; a NaN is "nan" or "-nan" by its sign bit, with its
// payload appended as "(0x...)" (the 52 fraction bits) unless it is the plain
// quiet NaN. Signs of zeros are kept ("-0"). Returns the characters written.
std::size_t formatDouble(double value, char* out);
std::string formatDouble(double value);

// Accepts exactly the whole field: an optional sign, then a decimal number
// ("1", "-0.0", "2.5e-3", ".5"), a C99 hex float ("0x1.8p+1"), "nan",
// "nan(0x...)" with a non-zero payload below 2^52, "inf" or "infinity"
// (letters in any case). Nothing else, no blanks, no out-of-range decimals
// ("1e400").
std::optional<double> parseDouble(std::string_view text);

// Why parseDouble refused a field, for an error message: a number outside
// the double range says so ("\"1e400\" is outside the double range ..."),
// anything else is "expected a double (...), found \"x\"".
std::string describeBadDouble(std::string_view text);

// An unsigned 32-bit integer written as plain decimal digits.
enum class UintProblem { none, notANumber, negative, fractional, tooLarge, notPlainDigits };
struct UintParse {
    std::uint32_t value = 0;
    UintProblem problem = UintProblem::none;
};
UintParse parseUint32(std::string_view text);
// What was wrong, for an error message ("must not be negative", ...).
std::string_view describeProblem(UintProblem problem);

// Plain decimal digits only; nullopt when empty, not digits or above 2^64-1.
std::optional<std::uint64_t> parseUint64(std::string_view text);

}  // namespace vesperlanthorn::formats

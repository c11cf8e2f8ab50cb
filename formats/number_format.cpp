/*
 * Converts doubles to text and back without losing a bit, reads unsigned integers strictly, and
 * words the messages for fields that were refused. formatDouble writes the shortest text that
 * reads back to the same value and spells NaN payloads in hex; parseDouble strips one sign and
 * leaves the rest to parseMagnitude. The parsers report failure by an empty optional or a
 * UintProblem, and describeBadDouble or describeProblem turns that into words. No state is kept
 * between calls.
 */
#include "formats/number_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

#include "formats/error.h"

namespace vesperlanthorn::formats {
namespace {

constexpr std::uint64_t signBit = 0x8000000000000000ull;
constexpr std::uint64_t exponentBits = 0x7FF0000000000000ull;
constexpr std::uint64_t fractionBits = 0x000FFFFFFFFFFFFFull;
constexpr std::uint64_t quietBit = 0x0008000000000000ull;

// lower must already be in lower case, as just text is folded. Folding by hand covers ASCII
// letters and ignores the locale.
bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The C99 form of a hex float after its "0x": hex digits with at most one
// point, at least one digit, then optionally p, one optional sign and
// decimal digits. Checked here because from_chars also takes "1p+-1".
bool isHexFloatBody(std::string_view text) {
    std::size_t i = 0;
    bool digits = false;
    const auto hexDigits = [&] {
        for (; i < text.size() && isHexDigit(text[i]); ++i) digits = true;
    };
    hexDigits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        hexDigits();
    }
    // The flag spans both runs of digits, so "1.", ".8" and "1.8" pass while "." alone fails.
    if (!digits) return false;
    if (i == text.size()) return true;
    if (text[i] != 'p' && text[i] != 'P') return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i == text.size();
}

// The unsigned magnitude part of a double field, without its sign.
std::optional<double> parseMagnitude(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (equalsIgnoringCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity")) {
        return std::numeric_limits<double>::infinity();
    }
    // "nan(0x...)": a NaN with the given fraction bits, as formatDouble writes it.
    if (text.size() > 6 && equalsIgnoringCase(text.substr(0, 4), "nan(") && text.back() == ')') {
        // Drops the four characters of "nan(" and the closing one: "nan(0x1)" has 8 characters,
        // and the 3 from index 4 are "0x1".
        const std::string_view inner = text.substr(4, text.size() - 5);
        if (inner.size() < 3 || inner[0] != '0' || (inner[1] != 'x' && inner[1] != 'X')) {
            return std::nullopt;
        }
        const std::string_view digits = inner.substr(2);
        std::uint64_t payload = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), payload, 16);
        // A payload of 0 would give the bits of infinity, and one above fractionBits would spill
        // into the exponent.
        if (ec != std::errc{} || end != digits.data() + digits.size() || !isHexDigit(digits[0]) ||
            payload == 0 || payload > fractionBits) {
            return std::nullopt;
        }
        return std::bit_cast<double>(exponentBits | payload);
    }
    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    std::chars_format format = std::chars_format::general;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // from_chars takes hex floats without a prefix and would stop at the x of "0x1".
        first += 2;
        format = std::chars_format::hex;
        // from_chars would also take a sign, "inf", "nan" or "p+-1" here.
        if (!isHexFloatBody(text.substr(2))) return std::nullopt;
    } else if (!(isDigit(text[0]) || text[0] == '.')) {
        // from_chars would accept a minus sign of its own, so without this test "--1" would read
        // as 1.
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(first, last, value, format);
    // Out-of-range values fail here too, so "1e400" gives nothing rather than infinity. end must
    // reach last, which refuses "1x".
    if (ec != std::errc{} || end != last) return std::nullopt;
    return value;
}

}  // namespace

// Returns the count of characters written. out must have room for maxDoubleChars; the NaN form
// alone takes up to 21: a sign, "nan", "(0x", 13 digits and ")".
std::size_t formatDouble(double value, char* out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (std::isnan(value)) {
        char* p = out;
        // A NaN compares false with zero, so a test for a value below zero would miss its sign;
        // the bit is read instead.
        if (bits & signBit) *p++ = '-';
        // Characters into the row, not a C string: no terminator.
        p = std::copy_n("nan", 3, p);
        const std::uint64_t payload = bits & fractionBits;
        // A payload of just the quiet bit is written as plain "nan", which parseMagnitude reads
        // back to the same bits. 0x7FF8000000000001 has one bit more and becomes
        // "nan(0x8000000000001)".
        if (payload != quietBit) {
            p = std::copy_n("(0x", 3, p);
            p = std::to_chars(p, out + maxDoubleChars, payload, 16).ptr;
            *p++ = ')';
        }
        return static_cast<std::size_t>(p - out);
    }
    return static_cast<std::size_t>(std::to_chars(out, out + maxDoubleChars, value).ptr - out);
}

std::string formatDouble(double value) {
    char buffer[maxDoubleChars];
    return std::string(buffer, formatDouble(value, buffer));
}

std::optional<double> parseDouble(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::optional<double> magnitude = parseMagnitude(text);
    if (!magnitude) return std::nullopt;
    // Negation flips only the sign bit, so NaN payloads survive.
    return negative ? -*magnitude : *magnitude;
}

// Meant for text that parseDouble has refused: it repeats the conversion to learn why. Accepted
// text would get the "expected a double" wording as well.
std::string describeBadDouble(std::string_view text) {
    // A field of the right form whose value no double holds: from_chars
    // reports it as out of range, and strtod tells overflow from underflow.
    std::string_view magnitude = text;
    if (!magnitude.empty() && (magnitude[0] == '-' || magnitude[0] == '+')) magnitude.remove_prefix(1);
    const bool hex =
        magnitude.size() >= 2 && magnitude[0] == '0' && (magnitude[1] == 'x' || magnitude[1] == 'X');
    if (hex) magnitude.remove_prefix(2);
    // The first character must be one that parseMagnitude would take, so a second sign, as in
    // "--1e400", ends in the general message.
    const bool numeric = !magnitude.empty() && (isDigit(magnitude[0]) || magnitude[0] == '.' ||
                                                 (hex && isHexDigit(magnitude[0])));
    double ignored = 0.0;
    const auto [end, ec] =
        std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), ignored,
                        hex ? std::chars_format::hex : std::chars_format::general);
    if (numeric && ec == std::errc::result_out_of_range &&
        end == magnitude.data() + magnitude.size()) {
        // strtod needs a terminating NUL, which a string_view does not promise. from_chars leaves
        // its result untouched when out of range, so it cannot tell the two cases apart.
        const std::string copy(text);
        const double value = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(value)) {
            return quoted(text) +
                   " is outside the double range (finite magnitudes up to 1.7976931348623157e308)";
        }
        return quoted(text) +
               " is too small for a double: it would read as zero (the smallest magnitude above "
               "zero is 5e-324); write 0 for zero";
    }
    return "expected a double (decimal, hex float such as 0x1.8p+1, nan, inf or -inf), found " +
           quoted(text);
}

std::optional<std::uint64_t> parseUint64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

UintParse parseUint32(std::string_view text) {
    bool digitsOnly = !text.empty();
    for (char c : text) digitsOnly = digitsOnly && isDigit(c);
    if (digitsOnly) {
        const std::optional<std::uint64_t> wide = parseUint64(text);
        // An empty result here means more than 64 bits, since the text is known to be digits.
        if (!wide || *wide > std::numeric_limits<std::uint32_t>::max()) {
            return {0, UintProblem::tooLarge};
        }
        return {static_cast<std::uint32_t>(*wide), UintProblem::none};
    }
    // Not plain digits: say why, if it is a number at all.
    const std::optional<double> number = parseDouble(text);
    if (!number || std::isnan(*number)) return {0, UintProblem::notANumber};
    // The order of tests matters: "-0.5" is reported as negative, not as a fraction. "-0" compares
    // equal to zero and passes on to notPlainDigits.
    if (*number < 0.0) return {0, UintProblem::negative};
    if (*number != std::floor(*number)) return {0, UintProblem::fractional};
    // Infinity equals its own floor, so it gets here and is called too large.
    if (*number > 4294967295.0) return {0, UintProblem::tooLarge};
    return {0, UintProblem::notPlainDigits};
}

std::string_view describeProblem(UintProblem problem) {
    switch (problem) {
        case UintProblem::none: return "";
        case UintProblem::notANumber: return "is not a number";
        case UintProblem::negative: return "must not be negative";
        case UintProblem::fractional: return "must be a whole number, not a fraction";
        case UintProblem::tooLarge: return "is above 4294967295";
        case UintProblem::notPlainDigits: return "must be written as plain decimal digits";
    }
    return "";
}

std::string quoted(std::string_view text) {
    // The limit counts characters of the input, so a NUL counts once though it is written as two.
    // The dots that mark a cut go inside the closing quote.
    constexpr std::size_t limit = 40;
    std::string result = "\"";
    // A NUL would end the message where it is printed.
    for (const char c : text.substr(0, limit)) {
        if (c == '\0') {
            result += "\\0";
        } else {
            result += c;
        }
    }
    if (text.size() > limit) result += "...";
    result += '"';
    return result;
}

}  // namespace vesperlanthorn::formats

// The number format on any bytes. Every double, taken from the bytes as a
// bit pattern, is written in at most maxDoubleChars characters and reads
// back to the same bits, and its text is what strtod reads as the same
// value. Every field the reader accepts as a number strtod reads to the
// same bits (the reader's own spellings of NaN payloads aside); every field
// it refuses gets a reason. The integer readers agree with strtoull.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/number_format.h"

namespace {

using vesperlanthorn::formats::UintParse;
using vesperlanthorn::formats::UintProblem;
using vesperlanthorn::formats::describeBadDouble;
using vesperlanthorn::formats::formatDouble;
using vesperlanthorn::formats::maxDoubleChars;
using vesperlanthorn::formats::parseDouble;
using vesperlanthorn::formats::parseUint32;
using vesperlanthorn::formats::parseUint64;

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

void roundTrip(std::uint64_t bits) {
    const double value = std::bit_cast<double>(bits);
    char text[maxDoubleChars + 1];
    const std::size_t n = formatDouble(value, text);
    if (n == 0 || n > maxDoubleChars) std::abort();
    const std::optional<double> back = parseDouble(std::string_view(text, n));
    if (!back || bitsOf(*back) != bits) std::abort();
    if (!std::isnan(value)) {
        text[n] = '\0';
        char* end = nullptr;
        const double c = std::strtod(text, &end);
        if (end != text + n || bitsOf(c) != bits) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 8 <= size && i < 64; i += 8) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, data + i, 8);
        roundTrip(bits);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<double> parsed = parseDouble(text);
    if (parsed) {
        if (!std::isnan(*parsed) && text.find_first_of("nN") == std::string::npos) {
            // errno is not looked at: strtod sets ERANGE for a subnormal too.
            char* end = nullptr;
            const double c = std::strtod(text.c_str(), &end);
            if (end != text.c_str() + text.size() || bitsOf(c) != bitsOf(*parsed)) {
                std::abort();
            }
        }
        if (std::isnan(*parsed) && text.find_first_of("nN") == std::string::npos) std::abort();
    } else if (describeBadDouble(text).empty()) {
        std::abort();
    }
    const UintParse u = parseUint32(text);
    const std::optional<std::uint64_t> wide = parseUint64(text);
    if (u.problem == UintProblem::none) {
        if (!wide || *wide != u.value) std::abort();
    }
    if (wide) {
        if (text.find_first_not_of("0123456789") != std::string::npos) std::abort();
        errno = 0;
        if (std::strtoull(text.c_str(), nullptr, 10) != *wide || errno != 0) std::abort();
    }
    return 0;
}

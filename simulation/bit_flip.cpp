/*
 * Reads a bit number from text and gives nothing when the text is no number or lies beyond a
 * double's bits: 63 passes, 64 does not.
 */
#include "simulation/bit_flip.h"

#include "formats/number_format.h"

namespace vesperlanthorn::simulation {

using formats::parseUint64;

std::optional<int> parseBitNumber(std::string_view text) {
    const std::optional<std::uint64_t> n = parseUint64(text);
    if (!n || *n >= bitsPerDouble) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace vesperlanthorn::simulation

// Shards of a study's items.
#include "studies/shard.h"

#include "formats/number_format.h"

namespace vesperlanthorn::studies {

using formats::UintParse;
using formats::UintProblem;
using formats::parseUint32;

// shard.index counts from 1 and shard.count must not be 0. The end of one shard is computed just
// as the start of the next, so the slices leave no gap or overlap: 10 items in 3 shards split at
// 0, 3, 6 and 10.
ItemRange shardRange(std::uint64_t items, Shard shard) {
    // 128-bit products: items may be up to 2^64 - 1.
    const auto at = [items, &shard](std::uint64_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(items) * i / shard.count);
    };
    return ItemRange{at(shard.index - 1u), at(shard.index)};
}

std::optional<Shard> parseShard(std::string_view text) {
    constexpr std::uint32_t most = 1000000;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const UintParse i = parseUint32(text.substr(0, slash));
    const UintParse n = parseUint32(text.substr(slash + 1));
    if (i.problem != UintProblem::none || n.problem != UintProblem::none) return std::nullopt;
    // Both ends are included: 1/4 and 4/4 pass, 0/4 and 5/4 do not.
    if (n.value < 1 || n.value > most || i.value < 1 || i.value > n.value) return std::nullopt;
    return Shard{i.value, n.value};
}

}  // namespace vesperlanthorn::studies

// Shards: the I-th of N contiguous slices of a study's numbered items, so
// that many machines can share one study and a merge can join their parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesperlanthorn::studies {

// Items [begin, end) of a study.
struct ItemRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - begin; }
};

// Shard `index` (1 to count) of `count`.
struct Shard {
    std::uint32_t index = 1;
    std::uint32_t count = 1;
};

// Shard I of N over `items` items: [floor((I-1) M / N), floor(I M / N)).
// The slices are contiguous, cover every item once and differ in size by
// at most one; a shard may be empty when N exceeds the items.
ItemRange shardRange(std::uint64_t items, Shard shard);

// "I/N" with 1 <= I <= N <= 1000000; nothing on anything else.
std::optional<Shard> parseShard(std::string_view text);

}  // namespace vesperlanthorn::studies

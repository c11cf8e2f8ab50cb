#include "plant/mersenne_twister.h"

#include <random>

namespace vesperlanthorn::plant {
namespace {

constexpr std::size_t shift = 156;  // m
constexpr std::uint64_t upperBits = 0xffffffff80000000u;  // w - r = 33 bits
constexpr std::uint64_t lowerBits = 0x7fffffffu;
constexpr std::uint64_t twist = 0xb5026f5aa96619e9u;  // a

// x_k from x_k (upper bits), x_{k+1} (lower bits) and x_{k+m}.
constexpr std::uint64_t twisted(std::uint64_t k, std::uint64_t next, std::uint64_t far) {
    const std::uint64_t y = (k & upperBits) | (next & lowerBits);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & twist);
}

}  // namespace

MersenneTwister64::MersenneTwister64(std::initializer_list<std::uint32_t> seeds) {
    // As the standard seeds from a seed sequence: two 32-bit values per
    // word, the low one first; an all-zero state becomes 2^63.
    std::array<std::uint32_t, 2 * size> words;
    std::seed_seq(seeds).generate(words.begin(), words.end());
    bool zero = true;
    for (std::size_t i = 0; i < size; ++i) {
        state_[i] = std::uint64_t{words[2 * i]} | std::uint64_t{words[2 * i + 1]} << 32;
        zero = zero && (i == 0 ? (state_[0] & upperBits) == 0 : state_[i] == 0);
    }
    if (zero) state_[0] = std::uint64_t{1} << 63;
}

void MersenneTwister64::refill() {
    std::size_t k = 0;
    for (; k < size - shift; ++k) state_[k] = twisted(state_[k], state_[k + 1], state_[k + shift]);
    for (; k < size - 1; ++k) {
        state_[k] = twisted(state_[k], state_[k + 1], state_[k + shift - size]);
    }
    state_[size - 1] = twisted(state_[size - 1], state_[0], state_[shift - 1]);
    next_ = 0;
}

}  // namespace vesperlanthorn::plant

// The 64-bit Mersenne Twister of the C++ standard: the values of
// std::mt19937_64 seeded from the same seed sequence, one for one. Our own
// because the library's refill branches on a random bit of every word (a
// mispredicted branch for half of them, most of the sensors' noise cost);
// here the refill is branch-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vesperlanthorn::plant {

class MersenneTwister64 {
public:
    // Seeded as std::mt19937_64 is by std::seed_seq(seeds).
    explicit MersenneTwister64(std::initializer_list<std::uint32_t> seeds);

    std::uint64_t operator()() {
        if (next_ == size) refill();
        std::uint64_t z = state_[next_++];
        z ^= (z >> 29) & 0x5555555555555555u;
        z ^= (z << 17) & 0x71d67fffeda60000u;
        z ^= (z << 37) & 0xfff7eee000000000u;
        return z ^ (z >> 43);
    }

private:
    static constexpr std::size_t size = 312;
    void refill();

    std::array<std::uint64_t, size> state_{};
    std::size_t next_ = size;
};

}  // namespace vesperlanthorn::plant

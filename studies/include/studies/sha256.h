// SHA-256 (FIPS 180-4), for the seal a part carries over its lines: well
// defined everywhere (sha256sum gives the same), and fast enough that a
// merge spends its time parsing rows, not hashing them (the x86 SHA
// extensions where the processor has them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesperlanthorn::studies {

class Sha256 {
public:
    Sha256();
    // With the processor's SHA extensions where it has them (the default),
    // or without, whatever it has: the same digest either way.
    explicit Sha256(bool useExtensions);
    static bool accelerated();
    void add(std::string_view bytes);
    // The digest as 64 lowercase hex digits; the object is spent after it.
    std::string hex();

private:
    void block(const unsigned char* p);
    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes added
    bool fast_ = false;
};

}  // namespace vesperlanthorn::studies

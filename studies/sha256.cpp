// SHA-256 as FIPS 180-4 gives it: 64-byte blocks, big-endian words, the
// length in bits at the end of the padding.
#include "studies/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
// Guards both the intrinsics and the calls to them, so other compilers and processors build the
// portable rounds alone.
#define VESPERLANTHORN_SHA_NI 1
#endif

namespace vesperlanthorn::studies {
namespace {

constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Needs n from 1 to 31, since a shift by 32 is undefined; the callers pass 2 to 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#ifdef VESPERLANTHORN_SHA_NI
// The processor's SHA extensions (most x86-64 since 2017), when it has them
// and SSSE3 and SSE4.1 beside: the same compression, several times faster.
bool haveShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    // Leaf 7 overwrites the same four variables, so the SSSE3 and SSE4.1 bits had to be taken out
    // of c before this call.
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

// One 64-byte block. The state is held as (A, B, E, F) and (C, D, G, H), as
// the round instructions take it; each step does 4 of the 64 rounds.
__attribute__((target("sha,ssse3,sse4.1"))) void blockShaNi(std::uint32_t* state, const unsigned char* p) {
    // Reverses the bytes inside each 32-bit lane: the message words are big-endian, the lanes
    // little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // The names list lanes from highest to lowest, so a plain load of A to D is dcba. These two
    // shuffles bring the halves into an order from which one align and one blend make A B E F and
    // C D G H.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i w[4];  // w[i % 4]: the message words 4i to 4i + 3 of the step
    for (std::size_t i = 0; i < 4; ++i) {
        w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        __m128i k = _mm_add_epi32(w[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * i)));
        // Two rounds give the new A B E F, and the old A B E F is by then the new C D G H. The two
        // variables therefore swap roles here and swap back with the second call, which is why the
        // operands are crossed.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
        // The round instruction reads the two low lanes of k, so the sums for the other two rounds
        // are moved down.
        k = _mm_shuffle_epi32(k, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
        // The last words are made at i = 11, as 4 * 11 + 19 = 63; the remaining four steps just
        // use up the schedule.
        if (i < 12) {
            // Words 4i + 16 to 4i + 19 from words 4i, 4i + 4, 4i + 8 and 4i + 12.
            __m128i next = _mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]);
            // The w[t - 7] term: for t from 4i + 16 these are words 4i + 9 to 4i + 12, which
            // straddle two vectors.
            next = _mm_add_epi32(next, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
            // Comes last because its w[t - 2] term needs, for the upper two words, the lower two
            // of the same group. The result may overwrite w[i % 4], whose old words have served
            // their rounds.
            w[i % 4] = _mm_sha256msg2_epu32(next, w[(i + 3) % 4]);
        }
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
    // Undoes the lane order of the load, so that state is stored as A to H, as the portable rounds
    // and hex() read it.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}
#endif

}  // namespace

bool Sha256::accelerated() {
#ifdef VESPERLANTHORN_SHA_NI
    // A local static, so the processor is asked once, at the first call, and concurrent first
    // calls are safe.
    static const bool have = haveShaExtensions();
    return have;
#else
    return false;
#endif
}

// The argument can turn the fast path off but cannot force it on where the processor lacks it.
Sha256::Sha256(bool useExtensions) : Sha256() { fast_ = useExtensions && accelerated(); }

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      fast_(accelerated()) {}

// Folds the 64 bytes at p into state_. Neither path needs p aligned, so add() may pass pointers
// into the caller's bytes.
void Sha256::block(const unsigned char* p) {
#ifdef VESPERLANTHORN_SHA_NI
    if (fast_) {
        blockShaNi(state_.data(), p);
        return;
    }
#endif
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i) {
        // Each byte is widened before the shift; promoted to int instead, a byte of 0x80 or more
        // shifted by 24 would reach the sign bit.
        w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 |
               std::uint32_t{p[4 * i + 2]} << 8 | std::uint32_t{p[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                 roundConstants[i] + w[i];
        const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

// The bytes may come in pieces of any size: between calls buffer_ holds the tail that does not
// fill a block. With 10 bytes buffered and 130 added, 54 complete the first block, 64 are hashed
// in place and 12 stay buffered.
void Sha256::add(std::string_view bytes) {
    length_ += bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    if (buffered_ > 0) {
        const std::size_t take = std::min(n, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ < buffer_.size()) return;
        block(buffer_.data());
        buffered_ = 0;
    }
    for (; n >= 64; p += 64, n -= 64) block(p);
    std::memcpy(buffer_.data(), p, n);
    buffered_ = n;
}

// Pads through add(), which changes the state, so this ends the hash: call it once, with no add()
// after it.
std::string Sha256::hex() {
    // Taken before the padding, because add() counts the padding bytes into length_ too.
    const std::uint64_t bits = length_ * 8;
    const unsigned char one = 0x80;
    add(std::string_view(reinterpret_cast<const char*>(&one), 1));
    const unsigned char zero[64] = {};
    // Zeros up to byte 56 of a block, leaving 8 for the length. With 4 bytes buffered that is 52
    // zeros; with 60 it is also 60, 4 to close this block and 56 in the next.
    add(std::string_view(reinterpret_cast<const char*>(zero), (buffered_ <= 56 ? 56 : 120) - buffered_));
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // These 8 bytes fill the block exactly, so add() compresses it at once and state_ is final
    // below.
    add(std::string_view(reinterpret_cast<const char*>(length), 8));
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint32_t word : state_) {
        for (int shift = 28; shift >= 0; shift -= 4) text.push_back(digits[(word >> shift) & 0xf]);
    }
    return text;
}

}  // namespace vesperlanthorn::studies

#include "upsets/model.h"

#include <algorithm>
#include <cmath>

#include "processes/mix64.h"
#include "single_copy/single_copy.h"

namespace vesperlanthorn::upsets {
namespace {

using processes::mix64;
using processes::splitmix64Increment;

constexpr double bitsPerDouble = 64.0;
// The largest Poisson mean drawn from one uniform number: exp(-256) is
// still a normal double, and the inversion takes about mean + 1 terms.
constexpr double largestPart = 256.0;

// Draw k of a stream keyed by `key`: splitmix64 from state key.
std::uint64_t draw(std::uint64_t key, std::uint64_t k) {
    return mix64(key + k * splitmix64Increment);
}

// The two streams of one step: its count and its upsets.
std::uint64_t countKey(std::uint64_t seed, std::uint64_t step) { return mix64(seed ^ mix64(2 * step)); }
std::uint64_t upsetKey(std::uint64_t seed, std::uint64_t step) {
    return mix64(seed ^ mix64(2 * step + 1));
}

// The flag's upsets and the sizes of a mix draw from streams of their own,
// so that neither moves a draw the stores' upsets made without them.
constexpr std::uint64_t flagStream = 0x666c6167;  // "flag"
constexpr std::uint64_t sizeStream = 0x73697a65;  // "size"

// Uniform in [0, 1) from the top 53 bits.
double uniform(std::uint64_t x) { return static_cast<double>(x >> 11) * 0x1p-53; }

// Uniform in [0, n), n below 2^32: the high word of the 128-bit product.
std::uint32_t below(std::uint64_t x, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(x) * n) >> 64);
}

// Poisson(mean) by inversion of one uniform number u: the smallest k whose
// cumulative probability exceeds u. `zero` is exp(-mean).
std::uint32_t poissonInverse(double u, double mean, double zero) {
    double p = zero;
    double cumulative = zero;
    std::uint32_t k = 0;
    // The bound only stops a cumulative sum that rounding keeps below u.
    const double bound = mean + 40.0 * std::sqrt(mean) + 100.0;
    while (u >= cumulative && p > 0.0 && k < bound) {
        ++k;
        p = p * mean / k;
        cumulative += p;
    }
    return k;
}

}  // namespace

std::uint64_t UpsetSpace::totalDoubles() const {
    std::uint64_t n = 0;
    for (std::uint32_t d : doubles) n += d;
    return n;
}

bool UpsetModel::sizeMixed() const {
    for (double share : sizeShare) {
        if (share != 0.0) return true;
    }
    return false;
}

UpsetSpace blockSpace() {
    UpsetSpace s;
    s.flagBits = 32;
    for (std::size_t i = 0; i < storeCount; ++i) {
        s.doubles[i] = static_cast<std::uint32_t>(storeDoubleCount(static_cast<StoreId>(i)));
    }
    return s;
}

UpsetSpace singleCopySpace() {
    UpsetSpace s;
    for (std::size_t i = 0; i < storeCount; ++i) {
        s.doubles[i] =
            static_cast<std::uint32_t>(single_copy::singleCopyDoubleCount(static_cast<StoreId>(i)));
    }
    return s;
}

double weightedBits(const UpsetModel& model, const UpsetSpace& space) {
    double bits = 0.0;
    for (std::size_t s = 0; s < storeCount; ++s) {
        bits += model.storeFactor[s] * bitsPerDouble * space.doubles[s];
    }
    // Only when the flag is targeted, so that the sum is as before without it.
    if (model.flagFactor != 0.0) bits += model.flagFactor * space.flagBits;
    return bits;
}

UpsetSource::UpsetSource(const UpsetModel& model, const UpsetSpace& space, double rate,
                         std::uint64_t seed)
    : model_(model), space_(space), seed_(seed), mean_(rate * weightedBits(UpsetModel{model.storeFactor}, space)),
      flagSeed_(mix64(seed ^ flagStream)), flagMean_(rate * (model.flagFactor * space.flagBits)),
      flagZero_(std::exp(-flagMean_)) {
    chunks_ = mean_ <= largestPart ? 1u : static_cast<std::uint32_t>(std::ceil(mean_ / largestPart));
    chunkZero_ = std::exp(-mean_ / chunks_);
    double sum = 0.0;
    for (std::size_t s = 0; s < storeCount; ++s) {
        sum += model_.storeFactor[s] * space_.doubles[s];
        cumulative_[s] = sum;
    }
    double shares = 0.0;
    for (std::size_t k = 0; k < sizeCumulative_.size(); ++k) {
        shares += model_.sizeShare[k];
        sizeCumulative_[k] = shares;
    }
}

int UpsetSource::sizeOf(std::uint64_t key, std::uint32_t j) const {
    if (!model_.sizeMixed()) return model_.adjacentBits;
    // The first size whose running share passes u; one that rounding keeps
    // below u takes the largest size with a share.
    const double u = uniform(draw(mix64(key ^ sizeStream), j)) * sizeCumulative_.back();
    int last = 1;
    for (int k = 1; k <= UpsetModel::maxUpsetBits; ++k) {
        if (model_.sizeShare[static_cast<std::size_t>(k)] > 0.0) last = k;
    }
    int k = 1;
    while (k < last && !(u < sizeCumulative_[static_cast<std::size_t>(k)])) ++k;
    return k;
}

std::uint32_t UpsetSource::count(std::uint64_t step) const {
    if (mean_ == 0.0) return 0;
    const std::uint64_t key = countKey(seed_, step);
    const double part = mean_ / chunks_;
    std::uint32_t n = 0;
    for (std::uint32_t c = 0; c < chunks_; ++c) {
        n += poissonInverse(uniform(draw(key, c)), part, chunkZero_);
    }
    return n;
}

Upset UpsetSource::upset(std::uint64_t step, std::uint32_t j) const {
    const std::uint64_t key = upsetKey(seed_, step);
    const std::uint64_t first = 4ull * j;
    // The store, in proportion to its weighted doubles. A product that
    // rounds up to the total takes the last store with any weight.
    const double t = uniform(draw(key, first)) * cumulative_[storeCount - 1];
    std::size_t s = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < storeCount; ++i) {
        if (model_.storeFactor[i] * space_.doubles[i] > 0.0) last = i;
    }
    while (s < last && !(t < cumulative_[s])) ++s;
    const int k = sizeOf(key, j);
    Upset u;
    u.store = static_cast<StoreId>(s);
    u.index = below(draw(key, first + 1), space_.doubles[s]);
    // A mix's upset starts at any bit and may run on into the next double;
    // k adjacent bits without one stay within their double.
    const std::uint32_t starts = model_.sizeMixed() ? 64u : static_cast<std::uint32_t>(65 - k);
    u.firstBit = static_cast<std::uint8_t>(below(draw(key, first + 2), starts));
    u.bitCount = static_cast<std::uint8_t>(k);
    u.stuck = uniform(draw(key, first + 3)) < model_.stuckShare;
    return u;
}

std::uint32_t UpsetSource::flagCount(std::uint64_t step) const {
    if (flagMean_ == 0.0) return 0;
    return poissonInverse(uniform(draw(countKey(flagSeed_, step), 0)), flagMean_, flagZero_);
}

Upset UpsetSource::flagUpset(std::uint64_t step, std::uint32_t j) const {
    const std::uint64_t key = upsetKey(flagSeed_, step);
    const std::uint64_t first = 4ull * j;
    const int flagBits = static_cast<int>(space_.flagBits);
    const int k = std::min(sizeOf(key, j), flagBits);
    // The flag stands alone: a mix's upset starts at any of its bits and
    // loses those past bit 31; k adjacent bits without one stay within it.
    const int starts = model_.sizeMixed() ? flagBits : flagBits + 1 - k;
    Upset u{StoreId::input, 0, 0, 0, false, true};
    u.firstBit = static_cast<std::uint8_t>(below(draw(key, first + 2), static_cast<std::uint32_t>(starts)));
    u.bitCount = static_cast<std::uint8_t>(std::min(k, flagBits - u.firstBit));
    u.stuck = uniform(draw(key, first + 3)) < model_.stuckShare;
    return u;
}

std::uint64_t upsetSeed(std::uint64_t studySeed, std::uint64_t run, std::uint64_t implementation) {
    return mix64(mix64(mix64(studySeed) ^ run) + implementation);
}

}  // namespace vesperlanthorn::upsets

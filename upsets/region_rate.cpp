/*
 * Splits an orbit-average rate between the region and the rest, then draws each step's count at
 * the rate its flag selects.
 */
#include "upsets/region_rate.h"

namespace vesperlanthorn::upsets {

RegionRates regionRates(double rate, double share, double timeInside) {
    RegionRates r;
    // The guards avoid a division by zero. Share 0.75 in a quarter of the time gives 3 x rate
    // inside and rate / 3 outside.
    if (timeInside > 0.0) r.inside = share * rate / timeInside;
    if (timeInside < 1.0) r.outside = (1.0 - share) * rate / (1.0 - timeInside);
    return r;
}

double timeInside(std::span<const std::uint8_t> inside) {
    std::uint64_t n = 0;
    for (std::uint8_t f : inside) n += f != 0 ? 1 : 0;
    return inside.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(inside.size());
}

// One seed for all three, so upset() can ask average_ whichever source gave the count.
RegionUpsetSource::RegionUpsetSource(const UpsetModel& model, const UpsetSpace& space, double rate,
                                     RegionRates rates, std::span<const std::uint8_t> inside,
                                     std::uint64_t seed)
    : average_(model, space, rate, seed),
      inside_(model, space, rates.inside, seed),
      outside_(model, space, rates.outside, seed),
      flags_(inside) {}

std::uint32_t RegionUpsetSource::count(std::uint64_t step) const {
    // Checked before flags_ is indexed.
    if (step >= flags_.size()) return average_.count(step);
    return flags_[step] != 0 ? inside_.count(step) : outside_.count(step);
}

}  // namespace vesperlanthorn::upsets

// Upset rates that follow the orbit: most upsets of a low orbit happen in
// the South Atlantic Anomaly. A given rate is then an orbit average with a
// share S of its upsets inside the region, where the spacecraft spends a
// fraction f of its time:
//   inside  = S x rate / f
//   outside = (1 - S) x rate / (1 - f)
// so that inside x f + outside x (1 - f) = rate and inside x f = S x rate.
#pragma once

#include <cstdint>
#include <span>

#include "upsets/model.h"

namespace vesperlanthorn::upsets {

struct RegionRates {
    double inside = 0.0;
    double outside = 0.0;
};

// The two rates, per bit per step. A side the spacecraft never sees (f = 0
// or f = 1) gets rate 0; the caller refuses a share that would need it.
RegionRates regionRates(double rate, double share, double timeInside);

// The fraction of the steps flagged inside (0 without steps).
double timeInside(std::span<const std::uint8_t> inside);

// The upsets of one run whose rate follows the region: step i draws at the
// inside rate where inside[i] is set, at the outside rate where it is not,
// and at the orbit-average rate past the flags' end. The draws are keyed as
// UpsetSource's by (seed, step, upset number); where an upset lands does not
// depend on the rate.
class RegionUpsetSource final : public UpsetSchedule {
public:
    // `inside` must outlive the source.
    RegionUpsetSource(const UpsetModel& model, const UpsetSpace& space, double rate,
                      RegionRates rates, std::span<const std::uint8_t> inside, std::uint64_t seed);

    std::uint32_t count(std::uint64_t step) const override;
    Upset upset(std::uint64_t step, std::uint32_t j) const override { return average_.upset(step, j); }

private:
    UpsetSource average_;
    UpsetSource inside_;
    UpsetSource outside_;
    std::span<const std::uint8_t> flags_;
};

}  // namespace vesperlanthorn::upsets

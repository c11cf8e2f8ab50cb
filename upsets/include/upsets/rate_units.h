// Upset rates and times as people quote them: per bit per control step (the
// study's own unit), per bit per second, per bit per day, or in FIT per
// Mbit. Every unit but the step needs the control period to become a rate
// per step.
//
// FIT/Mbit: failures in 10^9 device-hours per 10^6 bits (decimal mega, as
// SEU rates are normalised), so 1 FIT/Mbit = 10^-15 per bit per hour. Read
// with a binary megabit (2^20 bits) the same figure would be 4.6 % lower
// per bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesperlanthorn::upsets {

enum class RateUnit : std::uint8_t { none, perBitPerStep, perBitPerSecond, perBitPerDay, fitPerMbit };

// How the unit is written after the number ("" for none).
std::string_view rateUnitText(RateUnit unit);

// A rate as given: a finite, non-negative number and its unit.
struct GivenRate {
    double value = 0.0;
    RateUnit unit = RateUnit::none;

    // Every unit but none and /bit/step.
    bool needsPeriod() const { return unit != RateUnit::none && unit != RateUnit::perBitPerStep; }
    // As written back: the number exactly, then the unit.
    std::string text() const;
};

// A rate read: the rate, or why not (the number's problem: "is not a
// number", "is negative", or the unit's).
struct RateParse {
    std::optional<GivenRate> rate;
    std::string problem;
};
// "2.3e-13/bit/step", "2.7e-12/bit/s", "1e-7/bit/day", "500FIT/Mbit", or a
// bare number (no unit). No blanks.
RateParse parseRate(std::string_view text);

// The rate per bit per control step; `period` (seconds, positive) is used
// only by the units that need it.
double perBitPerStep(const GivenRate& rate, double period);
// A rate per bit per step as a rate per bit per day.
double perBitPerDay(double perStep, double period);

// A whole number of control periods in `seconds`: nullopt when it is not
// one (within a part in 10^9, for periods that binary fractions do not
// hold exactly) or below one period.
std::optional<std::uint64_t> wholePeriods(double seconds, double period);

}  // namespace vesperlanthorn::upsets

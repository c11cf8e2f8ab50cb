// Rate units: parsing and conversion to the study's rate per bit per step.
#include "upsets/rate_units.h"

#include <cmath>

#include "formats/number_format.h"

namespace vesperlanthorn::upsets {
namespace {

constexpr double secondsPerDay = 86400.0;
constexpr double secondsPerHour = 3600.0;
// FIT/Mbit to per bit per hour: 10^9 device-hours, 10^6 bits.
constexpr double fitMbitPerBitHour = 1e15;

// The order does not matter: none of these texts ends in another, so at most one matches.
constexpr RateUnit units[] = {RateUnit::perBitPerStep, RateUnit::perBitPerSecond,
                              RateUnit::perBitPerDay, RateUnit::fitPerMbit};

}  // namespace

std::string_view rateUnitText(RateUnit unit) {
    switch (unit) {
        case RateUnit::none: return "";
        case RateUnit::perBitPerStep: return "/bit/step";
        case RateUnit::perBitPerSecond: return "/bit/s";
        case RateUnit::perBitPerDay: return "/bit/day";
        case RateUnit::fitPerMbit: return "FIT/Mbit";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string GivenRate::text() const { return formats::formatDouble(value) + std::string(rateUnitText(unit)); }

RateParse parseRate(std::string_view text) {
    RateUnit unit = RateUnit::none;
    std::string_view number = text;
    for (const RateUnit u : units) {
        const std::string_view suffix = rateUnitText(u);
        // Strictly longer, so that a unit with no number before it is not stripped and ends up as
        // "is not a number".
        if (text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
            unit = u;
            number = text.substr(0, text.size() - suffix.size());
        }
    }
    if (unit == RateUnit::none) {
        // A unit we do not know: from "FIT" or the first '/', whichever comes first.
        const std::size_t at = std::min(text.find('/'), text.find("FIT"));
        // A failed find gives npos, the largest size_t, so the minimum is the one that was found.
        // "500FIT/Gbit" splits at 3 and reports "FIT/Gbit"; if no number stands before the split,
        // the checks below answer instead.
        if (at != std::string_view::npos && at > 0 && formats::parseDouble(text.substr(0, at))) {
            return {std::nullopt, "has an unknown unit \"" + std::string(text.substr(at)) +
                                      "\" (units: /bit/step, /bit/s, /bit/day, FIT/Mbit)"};
        }
    }
    const std::optional<double> v = formats::parseDouble(number);
    // NaN has to go first, as it would fail the next test and be called negative.
    if (!v || std::isnan(*v)) return {std::nullopt, "is not a number"};
    // -0 passes, and minus infinity is reported here as negative.
    if (!(*v >= 0.0)) return {std::nullopt, "is negative"};
    if (std::isinf(*v)) return {std::nullopt, "is not finite"};
    return {GivenRate{*v + 0.0, unit}, {}};  // -0 counts as 0
}

double perBitPerStep(const GivenRate& rate, double period) {
    switch (rate.unit) {
        // A bare number is already per step.
        case RateUnit::none:
        case RateUnit::perBitPerStep: return rate.value;
        case RateUnit::perBitPerSecond: return rate.value * period;
        case RateUnit::perBitPerDay: return rate.value * (period / secondsPerDay);
        // 500 FIT/Mbit is 5e-13 per bit per hour; a period of 1800 s is half an hour, which gives
        // 2.5e-13.
        case RateUnit::fitPerMbit: return rate.value / fitMbitPerBitHour * (period / secondsPerHour);
    }
    return rate.value;
}

// Steps per day times the rate: 1e-7 at 43200 s is two steps, 2e-7.
double perBitPerDay(double perStep, double period) { return perStep * (secondsPerDay / period); }

std::optional<std::uint64_t> wholePeriods(double seconds, double period) {
    // Rounded, not truncated: 0.6 / 0.2 comes out just below 3.
    const double k = std::round(seconds / period);
    // Written negated so that a NaN quotient is refused too. Up to 1e15 a double holds every whole
    // number exactly and the cast fits.
    if (!(k >= 1.0) || k > 1e15) return std::nullopt;
    // 2.0000001 s at 0.2 s rounds to 10 periods but misses by 1e-7, above the 2e-9 allowed. This
    // also refuses half a period, which rounds up to 1.
    if (std::fabs(k * period - seconds) > 1e-9 * seconds) return std::nullopt;
    return static_cast<std::uint64_t>(k);
}

}  // namespace vesperlanthorn::upsets

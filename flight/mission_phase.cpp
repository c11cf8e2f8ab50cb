// One [[phase]] of a mission file: its mode, length, detumble condition,
// guidance target, pointing bound and fault windows.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "formats/number_format.h"
#include "mission_phase.h"
#include "toml_reader.h"

namespace vesperlanthorn::flight {
namespace {

using plant::Vector3;

// Turns one parsed phase table into a Phase, its plan counted in control steps and its angles in
// radians. readPhase settles mode and length first, since they decide which other keys may appear
// and what some defaults are. It then reads either the detumble keys or, through readTarget, the
// pointing keys, and last the fault windows. Each value is checked as it is read, and the first
// bad one ends the reading with an error that names its key.
constexpr double degree = std::numbers::pi / 180.0;

// Keys that steer one kind of phase. readPhase refuses them in the other modes, where they would
// have no effect, so a key added to a branch below belongs in its list too.
constexpr std::string_view modeZeroKeys[] = {"until_detumbled", "rate_threshold_deg_s", "hold_s"};
constexpr std::string_view pointingKeys[] = {"target", "vector", "x_axis", "z_axis", "bound_deg",
                                             "settle_s"};

// Rounds the quotient and then asks that rounding changed next to nothing, because decimal lengths
// and periods seldom divide exactly in binary. With a period of 0.2 s, 100 s gives 500 steps,
// while 100.1 s gives 500.5 periods and is refused.
std::uint64_t stepsOf(const TableReader& r, std::string_view key, double seconds, double period) {
    const double periods = seconds / period;
    const double steps = std::round(periods);
    // Each test is written as a negated comparison, so a quotient that is not a number fails it as
    // well. A length of 0.05 s at 0.2 s is 0.25 periods, which rounds to 0 and stops here.
    if (!(steps >= 1.0)) r.fail(key, "must last at least one control period");
    // Also what makes the cast at the end well defined and the count exact: 10^12 is far below
    // 2^53, and an infinite quotient is caught here.
    if (!(steps <= 1e12)) r.fail(key, "is too long (more than 10^12 control steps)");
    // The flight steps whole control periods; a length between two of them
    // would be flown as another length without a word.
    if (!(std::fabs(periods - steps) <= 1e-9 * steps)) {
        char count[32];
        std::snprintf(count, sizeof count, "%.6g", periods);
        r.fail(key, formats::formatDouble(seconds) + " s is not a whole number of control periods (" +
                        formats::formatDouble(period) + " s): " + count + " periods");
    }
    return static_cast<std::uint64_t>(steps);
}

// A direction: any finite vector but zero. Guidance only takes its unit
// vector, so one whose squared length would overflow or underflow is scaled
// by a power of two (exactly, the direction unchanged) into a range where
// it does neither; any other is kept as written.
Vector3 directionOf(const TableReader& r, std::string_view key, std::string_view needed) {
    const std::optional<Vector3> v = r.vector(key);
    if (!v) r.missing(key, std::string(needed));
    const double largest = v->cwiseAbs().maxCoeff();
    if (!(largest > 0.0)) r.fail(key, "must not be the zero vector");
    if (std::isnormal(plant::dot(*v, *v))) return *v;
    // Brings the largest component into 1 to 2, so the squared length lies between 1 and 12. For
    // 1e308 the exponent is 1023 and the scaled value about 1.11.
    const int scale = -std::ilogb(largest);
    return Vector3(std::scalbn((*v)[0], scale), std::scalbn((*v)[1], scale), std::scalbn((*v)[2], scale));
}

// Expects mode 1 or 2 in p.plan.mode. Mode 1 points one vector, mode 2 a whole frame, so each has
// its own names, and without a target key they fall back to nadir and lvlh.
void readTarget(const TableReader& r, Phase& p) {
    plant::PointingTarget& t = p.target;
    const std::uint32_t mode = p.plan.mode;
    p.targetName = r.string("target").value_or(mode == 1 ? "nadir" : "lvlh");
    const std::string& name = p.targetName;
    bool inertial = name == "inertial";
    if (mode == 1) {
        if (name == "nadir") t.vector = plant::VectorTarget::nadir;
        else if (name == "zenith") t.vector = plant::VectorTarget::zenith;
        else if (name == "orbit_normal") t.vector = plant::VectorTarget::orbitNormal;
        else if (name == "velocity") t.vector = plant::VectorTarget::velocity;
        else if (inertial) t.vector = plant::VectorTarget::inertial;
        else if (name == "sun") p.sunTarget = true;  // in2 from the ephemeris, step by step
        else r.fail("target", "mode 1 targets are nadir, zenith, orbit_normal, velocity, inertial or sun");
        if (inertial) t.direction = directionOf(r, "vector", "target = \"inertial\" needs it");
        if (!inertial && r.has("vector")) r.fail("vector", "applies only to target = \"inertial\"");
        for (std::string_view k : {"x_axis", "z_axis"}) {
            if (r.has(k)) r.fail(k, "applies only to mode-2 phases");
        }
        return;
    }
    if (name == "lvlh") t.frame = plant::FrameTarget::lvlh;
    else if (inertial) t.frame = plant::FrameTarget::inertial;
    else r.fail("target", "mode 2 targets are lvlh or inertial");
    if (r.has("vector")) r.fail("vector", "applies only to mode-1 phases");
    if (!inertial) {
        for (std::string_view k : {"x_axis", "z_axis"}) {
            if (r.has(k)) r.fail(k, "applies only to target = \"inertial\"");
        }
        return;
    }
    t.xAxis = directionOf(r, "x_axis", "target = \"inertial\" needs it");
    t.zAxis = directionOf(r, "z_axis", "target = \"inertial\" needs it");
    // The cross product of two unit vectors has the sine of their angle as its length, so this
    // refuses axes within about 1e-6 rad of parallel or of opposite. It needs the unit vectors:
    // raw axes would make the limit depend on their lengths.
    if (plant::norm(plant::cross(plant::unit(t.xAxis), plant::unit(t.zAxis))) < 1e-6) {
        r.fail("z_axis", "must not be parallel to x_axis");
    }
}

FaultWindow readWindow(const toml::node& n, const std::string& path, const std::string& document,
                       double duration) {
    if (!n.is_table()) failAt(&n, document, path, "expected a table {from_s, to_s, count}");
    const TableReader r(n.as_table(), path, document, {"from_s", "to_s", "count"});
    FaultWindow w;
    w.from = r.checked("from_s", 0.0, [](double v) { return v >= 0.0; }, "0 or more");
    w.to = r.checked("to_s", duration, [&](double v) { return v > w.from; }, "after from_s");
    const std::int64_t count = r.integer("count").value_or(1);
    if (count < 1 || count > 4294967295) r.fail("count", "must be 1 to 4294967295");
    w.count = static_cast<std::uint32_t>(count);
    return w;
}

}  // namespace

Phase readPhase(const toml::table& table, std::size_t index, const std::string& document,
                double period) {
    const std::string path = "phase[" + std::to_string(index + 1) + "]";
    // Takes the keys of all modes, so that one in the wrong mode reaches the clearer messages
    // below instead of being called unknown.
    const TableReader r(&table, path, document,
                        {"name", "mode", "duration_s", "faults", "until_detumbled",
                         "rate_threshold_deg_s", "hold_s", "target", "vector", "x_axis", "z_axis",
                         "bound_deg", "settle_s"});
    Phase p;
    const std::optional<std::int64_t> mode = r.integer("mode");
    if (!mode) r.missing("mode", "0, 1, 2, or 3 for no law");
    if (*mode < 0 || *mode > 3) r.fail("mode", "must be 0, 1, 2, or 3 (no law)");
    p.plan.mode = static_cast<std::uint32_t>(*mode);
    p.name = r.string("name").value_or("phase " + std::to_string(index + 1));
    const std::optional<double> duration = r.number("duration_s");
    if (!duration) r.missing("duration_s", "the phase's length in seconds");
    if (!(*duration > 0.0)) r.fail("duration_s", "must be positive");
    p.plan.steps = stepsOf(r, "duration_s", *duration, period);

    const bool detumble = p.plan.mode == 0;
    const bool pointing = p.plan.mode == 1 || p.plan.mode == 2;
    for (std::string_view k : modeZeroKeys) {
        if (!detumble && r.has(k)) r.fail(k, "applies only to mode-0 phases");
    }
    for (std::string_view k : pointingKeys) {
        if (!pointing && r.has(k)) r.fail(k, "applies only to mode-1 and mode-2 phases");
    }
    if (detumble) {
        p.plan.untilDetumbled = r.boolean("until_detumbled").value_or(false);
        p.plan.rateThreshold =
            r.checked("rate_threshold_deg_s", 0.5, [](double v) { return v > 0.0; }, "positive") *
            degree;
        const double hold = r.checked("hold_s", 60.0, [](double v) { return v > 0.0; }, "positive");
        // A default nobody wrote gets its own message. With a period of 200 s, 60 s is 0.3 periods
        // and rounds to 0; a hold_s that was written goes on to stepsOf.
        if (!r.has("hold_s") && !(std::round(hold / period) >= 1.0)) {
            r.fail("hold_s", "the default of 60 s does not last one control period (" +
                                 formats::formatDouble(period) + " s): give hold_s");
        }
        p.plan.holdSteps = stepsOf(r, "hold_s", hold, period);
    }
    if (pointing) {
        readTarget(r, p);
        p.bound = r.checked("bound_deg", 1.0, [](double v) { return v > 0.0; }, "positive") * degree;
        // Strictly less than the length, so some of the phase remains after settling; by default
        // that is half, 25 s of 50 s.
        p.settle = r.checked("settle_s", 0.5 * *duration,
                             [&](double v) { return v >= 0.0 && v < *duration; },
                             "0 or more and less than duration_s");
    }
    if (const toml::array* windows = r.array("faults")) {
        for (std::size_t i = 0; i < windows->size(); ++i) {
            p.faults.push_back(readWindow((*windows)[i], r.keyPath("faults") + "[" +
                                                             std::to_string(i + 1) + "]",
                                          document, *duration));
        }
    }
    return p;
}

}  // namespace vesperlanthorn::flight

// The keys of the environment's tables, their units, defaults and checks.
// The "Environment" section of docs/flight.md documents the same table.
#include "mission_environment.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "environment/earth_rotation.h"
#include "formats/number_format.h"
#include "orbit/tle.h"

namespace vesperlanthorn::flight {
namespace {

using plant::Vector3;

// Multiplying by this turns degrees into radians. The mission text gives angles in degrees, and
// the specs filled here hold them in radians.
constexpr double degree = std::numbers::pi / 180.0;
constexpr double nanotesla = 1e-9;
constexpr double largestArea = 1e4;      // m^2
constexpr double farthestOffset = 1e3;   // m, centre of pressure from the centre of mass
constexpr double largestResidual = 1e3;  // A m^2
constexpr double longestInterval = 600;  // s between field evaluations

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z", or a date alone (its midnight).
std::optional<environment::UtcTime> parseEpoch(std::string_view text) {
    // substr clips to the text's length, so a text shorter than ten characters goes to the date
    // parser as it is instead of throwing.
    std::optional<environment::UtcTime> t = environment::parseIsoDate(text.substr(0, 10));
    if (!t || text.size() == 10) return t;
    // Twenty characters is the shortest full instant, with the Z at index 19. This check must come
    // first: the digit reads below go up to index 18, and the length text.size() - 20 would wrap
    // around for a shorter text.
    if (text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text.back() != 'Z') {
        return std::nullopt;
    }
    // Reads exactly two decimal digits at a fixed place and refuses signs and blanks, which a
    // general number parser might let through.
    auto two = [&](std::size_t at, int& out) {
        if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
        out = (text[at] - '0') * 10 + (text[at + 1] - '0');
        return true;
    };
    int second = 0;
    if (!two(11, t->hour) || !two(14, t->minute) || !two(17, second)) return std::nullopt;
    double fraction = 0.0;
    // What stands between the seconds and the Z. For "2026-03-20T12:00:00.25Z" (23 characters) it
    // is the 3 characters ".25"; for a text of 20 characters it is empty and the fraction stays 0.
    const std::string_view rest = text.substr(19, text.size() - 20);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2) return std::nullopt;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        // The characters after the point are known to be digits by now, so strtod sees a plain
        // number such as "0.25" and can't meet an exponent, "inf" or "nan".
        const std::string digits = "0" + std::string(rest);
        fraction = std::strtod(digits.c_str(), nullptr);
    }
    // A leap second written as 23:59:60 is refused here too.
    if (t->hour > 23 || t->minute > 59 || second > 59) return std::nullopt;
    t->second = second + fraction;
    return t;
}

// The UTC instant of an element set's epoch (year, day of the year from 1.0).
environment::UtcTime tleEpoch(const orbit::TwoLineElements& e) {
    environment::UtcTime t;
    t.year = e.epochYear;
    // The whole part is the day of the year, counted from 1, and the rest is the time of day. Day
    // 61.25 of 2024 gives day 61 and 21600 s.
    int day = static_cast<int>(std::floor(e.epochDay));
    double seconds = (e.epochDay - day) * 86400.0;
    t.month = 1;
    // Takes off whole months until the day fits. In 2024, 61 - 31 = 30 is still more than
    // February's 29, which leaves 1 March, and the 21600 s make it 06:00. The stop at month 12
    // keeps daysInMonth from being asked for a thirteenth month.
    while (t.month < 12 && day > environment::daysInMonth(t.year, t.month)) {
        day -= environment::daysInMonth(t.year, t.month);
        ++t.month;
    }
    t.day = day;
    t.hour = static_cast<int>(seconds / 3600.0);
    seconds -= t.hour * 3600.0;
    t.minute = static_cast<int>(seconds / 60.0);
    t.second = seconds - t.minute * 60.0;
    return t;
}

// An on/off torque: absent or false off, true on with its defaults, a
// table on (unless its `on` is false) with its parameters.
struct Switch {
    bool on = false;
    const toml::table* table = nullptr;
};

// A missing [disturbances] table (null t) counts as every torque being off. A table comes back as
// on, before its own `on` key is looked at; the caller reads that key afterwards and may switch
// the torque off again.
Switch torqueSwitch(const TableReader& r, const toml::table* t, std::string_view key) {
    const toml::node* n = t ? t->get(key) : nullptr;
    if (!n) return {};
    if (n->is_boolean()) return {**n->as_boolean(), nullptr};
    if (!n->is_table()) r.fail(key, "expected true, false or a table of its parameters");
    return {true, n->as_table()};
}

// Shared by drag and solar pressure; area and offset are the caller's defaults for keys left out.
// Without a `normal` key, s.normal keeps the value it came with.
void readSurface(const TableReader& r, disturbances::Surface& s, double area, const Vector3& offset) {
    s.area = r.checked("area_m2", area, [](double v) { return v >= 0.0 && v <= largestArea; },
                       "0 to " + formats::formatDouble(largestArea) + " m^2");
    const Vector3 c = r.vector("cp_offset_m").value_or(offset);
    if (!(c.cwiseAbs().maxCoeff() <= farthestOffset)) {
        r.fail("cp_offset_m", "each component must be within +-" + formats::formatDouble(farthestOffset) + " m");
    }
    s.centreOfPressure = c;
    if (const std::optional<Vector3> n = r.vector("normal")) {
        // Scaling by the largest component first keeps each one within +-1, so that squaring huge
        // inputs can't overflow. (3e200, 0, 4e200) becomes (0.75, 0, 1), whose unit vector is
        // (0.6, 0, 0.8).
        const double largest = n->cwiseAbs().maxCoeff();
        if (!(largest > 0.0)) r.fail("normal", "must not be the zero vector");
        s.normal = plant::unit(*n * (1.0 / largest));
    }
}

// Each torque follows the same steps: the switch decides whether its parameters are read at all,
// then the table's `on` has the last word. A torque that is absent or false leaves its parameters
// in e untouched.
void readDisturbances(const TableReader& top, EnvironmentSpec& e) {
    const toml::table* t = top.table("disturbances");
    const TableReader r(t, "disturbances", top.document(),
                        {"gravity_gradient", "residual_dipole", "drag", "solar_pressure"});
    if (const toml::node* g = t ? t->get("gravity_gradient") : nullptr) {
        if (!g->is_boolean()) r.fail("gravity_gradient", "expected true or false");
        e.gravityGradient = **g->as_boolean();
    }
    const Switch dipole = torqueSwitch(r, t, "residual_dipole");
    // The assignment is meant: it stores the switch and tests it. With plain `true` the table is
    // null, and the reads below fall back to their defaults.
    if ((e.residualDipole = dipole.on)) {
        const TableReader d(dipole.table, "disturbances.residual_dipole", top.document(), {"on", "dipole_am2"});
        // Reading goes on even when `on` is false, so a bad value in a switched-off table is still
        // reported.
        e.residualDipole = d.boolean("on").value_or(true);
        const Vector3 m = d.vector("dipole_am2").value_or(Vector3(0.01, 0.01, 0.01));
        if (!(m.cwiseAbs().maxCoeff() <= largestResidual)) {
            d.fail("dipole_am2", "each component must be within +-" + formats::formatDouble(largestResidual) + " A m^2");
        }
        e.dipole = m;
    }
    const Switch drag = torqueSwitch(r, t, "drag");
    if ((e.drag = drag.on)) {
        const TableReader d(drag.table, "disturbances.drag", top.document(),
                            {"on", "cd", "area_m2", "cp_offset_m", "normal"});
        e.drag = d.boolean("on").value_or(true);
        e.dragCoefficient = d.checked("cd", 2.2, [](double v) { return v > 0.0 && v <= 10.0; },
                                      "positive, at most 10");
        readSurface(d, e.dragSurface, 0.1, Vector3(0.05, 0.0, 0.0));
    }
    const Switch srp = torqueSwitch(r, t, "solar_pressure");
    if ((e.solarPressure = srp.on)) {
        const TableReader d(srp.table, "disturbances.solar_pressure", top.document(),
                            {"on", "reflectivity", "area_m2", "cp_offset_m", "normal"});
        e.solarPressure = d.boolean("on").value_or(true);
        e.reflectivity = d.checked("reflectivity", 0.3, [](double v) { return v >= 0.0 && v <= 1.0; },
                                   "0 to 1");
        readSurface(d, e.solarSurface, 0.2, Vector3(0.05, 0.0, 0.0));
    }
}

void readField(const TableReader& top, EnvironmentSpec& e) {
    const TableReader r(top.table("environment"), "environment", top.document(),
                        {"field", "field_interval_s", "saa_threshold_nt", "saa_box_deg"});
    const std::string field = r.string("field").value_or("dipole");
    // "dipole" assigns nothing, so that choice rests on e.field already holding the dipole model
    // when this is called.
    if (field == "igrf13") e.field = FieldModel::igrf13;
    else if (field != "dipole") r.fail("field", "must be \"igrf13\" or \"dipole\"");
    // The default is the interval already in the spec, so the number is kept in one place only.
    e.fieldInterval = r.checked("field_interval_s", e.fieldInterval,
                                [](double v) { return v >= 0.0 && v <= longestInterval; },
                                "0 (every step) to " + formats::formatDouble(longestInterval) + " s");
    if (r.has("saa_threshold_nt") && r.has("saa_box_deg")) {
        r.fail("saa_box_deg", "give saa_threshold_nt or saa_box_deg, not both");
    }
    // The threshold is set even when a box is given, to the default 22000 nT, stored as 2.2e-5 T.
    // Whether a box was given shows in e.saaBox.
    e.saaThreshold = r.checked("saa_threshold_nt", 22000.0, [](double v) { return v > 0.0 && v <= 1e6; },
                               "positive, at most 1e6 nT") * nanotesla;
    if (const auto box = r.numbers("saa_box_deg", 4)) {
        const double s = (*box)[0], n = (*box)[1], w = (*box)[2], east = (*box)[3];
        // The tests are written for what is allowed and then negated, so a NaN, which fails each
        // comparison, is refused as well.
        if (!(s >= -90.0 && n <= 90.0 && s < n)) {
            r.fail("saa_box_deg", "[south, north, west, east]: -90 <= south < north <= 90");
        }
        // West may be greater than east, as in a box across the 180 degree meridian (west 170,
        // east -170). Only equal longitudes are refused, since they leave no width.
        if (!(w >= -180.0 && w <= 180.0 && east >= -180.0 && east <= 180.0 && w != east)) {
            r.fail("saa_box_deg", "[south, north, west, east]: longitudes -180 to 180, west and east apart");
        }
        e.saaBox = LatLonBox{s * degree, n * degree, w * degree, east * degree};
    }
}

void readGyro(const TableReader& top, EnvironmentSpec& e) {
    const TableReader sensors(top.table("sensors"), "sensors", top.document(),
                              {"seed", "magnetometer", "attitude", "gyro"});
    // Without a [sensors.gyro] table e.gyro stays as it was; with one, even an empty one, it is
    // set, and the terms left out are zero.
    const toml::table* t = sensors.table("gyro");
    if (!t) return;
    const TableReader g(t, "sensors.gyro", top.document(),
                        {"bias_deg_h", "arw_deg_rt_h", "rrw_deg_h_rt_h"});
    disturbances::GyroSpec spec;
    const auto nonNegative = [](double v) { return v >= 0.0 && v <= 1e6; };
    // deg/sqrt(h) = (pi/180) / 60 rad/sqrt(s); deg/h^(3/2) = (pi/180) / (3600 * 60) rad/s^(3/2).
    spec.angleRandomWalk = g.checked("arw_deg_rt_h", 0.0, nonNegative, "0 to 1e6 deg/sqrt(h)") * degree / 60.0;
    // 216000 is 3600 * 60: one 3600 for the hour in deg/h, and 60 for the square root of an hour
    // in seconds.
    spec.rateRandomWalk =
        g.checked("rrw_deg_h_rt_h", 0.0, nonNegative, "0 to 1e6 deg/h^(3/2)") * degree / 216000.0;
    const Vector3 bias = g.vector("bias_deg_h").value_or(Vector3::Zero());
    if (!(bias.cwiseAbs().maxCoeff() <= 1e6)) g.fail("bias_deg_h", "each component must be within +-1e6 deg/h");
    // From deg/h to rad/s: a bias of 1 deg/h is stored as about 4.85e-6 rad/s.
    spec.bias = bias * (degree / 3600.0);
    e.gyro = spec;
}

// The element set of [orbit] tle (two lines) or tle_file (the first set in it).
orbit::TwoLineElements readTle(const TableReader& r, const std::string& folder) {
    // The try covers both ways of giving the set, so a parser error from either is reported
    // against the mission key that led to it.
    try {
        if (r.has("tle") && r.has("tle_file")) r.fail("tle_file", "give tle or tle_file, not both");
        if (const toml::array* lines = r.array("tle")) {
            if (lines->size() != 2 || !(*lines)[0].is_string() || !(*lines)[1].is_string()) {
                r.fail("tle", "expected the element set's two lines, as two strings");
            }
            // The parser gets the mission document's name and the line of the first string, so it
            // works with places in the mission file.
            const long line = static_cast<long>((*lines)[0].source().begin.line);
            return orbit::parseTle(**(*lines)[0].as_string(), **(*lines)[1].as_string(), r.document(), line);
        }
        const std::optional<std::string> file = r.string("tle_file");
        if (!file) r.missing("tle", "kind = \"tle\" needs tle = [line 1, line 2] or tle_file");
        // A relative path counts from the given folder, not from the working directory. An
        // absolute one replaces the folder, as operator/ does for paths.
        const std::string path = (std::filesystem::path(folder) / *file).lexically_normal().string();
        std::ifstream in(path, std::ios::binary);
        if (!in) r.fail("tle_file", "cannot open " + path);
        std::string text(1 << 20, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Cuts the buffer to the bytes really read; otherwise the parser would be handed a tail of
        // NUL characters.
        text.resize(static_cast<std::size_t>(in.gcount()));
        const std::vector<orbit::TwoLineElements> sets = orbit::parseTleText(text, path);
        if (sets.empty()) r.fail("tle_file", path + " holds no element set");
        return sets.front();
    } catch (const orbit::TleError& e) {
        r.fail(r.has("tle") ? "tle" : "tle_file", e.what());
    }
}

// [orbit] kind = "kepler_j2": the circular orbit's altitude (now the
// semi-major axis less the equatorial radius), inclination and node, and
// the eccentricity, perigee and mean anomaly; or an inclination that makes
// it sun-synchronous.
void readKepler(const TableReader& r, const plant::OrbitElements& circular, orbit::KeplerElements& k) {
    if (r.has("phase_deg")) r.fail("phase_deg", "applies only to kind = \"circular\"; give mean_anomaly_deg");
    k.semiMajorAxis = plant::earthEquatorialRadius + circular.altitude;
    k.eccentricity = r.checked("eccentricity", 0.0, [](double v) { return v >= 0.0 && v <= 0.9; }, "0 to 0.9");
    // The perigee radius is a(1 - e). With an equatorial radius of about 6378 km and an altitude
    // of 500 km, a is 6878 km: e = 0.05 puts the perigee near 156 km and passes, e = 0.06 near 87
    // km and is refused.
    if (!(k.semiMajorAxis * (1.0 - k.eccentricity) > plant::earthEquatorialRadius + 100e3)) {
        r.fail("eccentricity", "puts the perigee below 100 km");
    }
    k.inclination = circular.inclination;
    k.raan = circular.raan;
    k.argPerigee = r.number("arg_perigee_deg", 0.0) * degree;
    k.meanAnomaly = r.number("mean_anomaly_deg", 0.0) * degree;
    // Comes after the semi-major axis and eccentricity are set, because the inclination is worked
    // out from them and replaces the one copied above.
    if (r.boolean("sun_synchronous").value_or(false)) {
        if (r.has("inclination_deg")) r.fail("inclination_deg", "sun_synchronous = true sets the inclination");
        k.inclination = orbit::sunSynchronousInclination(k.semiMajorAxis, k.eccentricity);
        if (!std::isfinite(k.inclination)) r.fail("sun_synchronous", "no inclination makes this orbit sun-synchronous");
    }
}

}  // namespace

// Needs m.phases and m.spacecraft.orbit filled in beforehand: the first is searched for Sun
// targets, the second gives the Kepler orbit its altitude, inclination and node.
void readEnvironment(const TableReader& top, Mission& m, const std::string& folder) {
    EnvironmentSpec& e = m.environment;
    const toml::table* orbitTable = top.table("orbit");
    const TableReader orbitReader(orbitTable, "orbit", top.document(),
                                  {"kind", "tle", "tle_file", "altitude_km", "inclination_deg", "raan_deg",
                                   "phase_deg", "earth_angle_deg", "eccentricity", "arg_perigee_deg",
                                   "mean_anomaly_deg", "sun_synchronous"});
    constexpr std::string_view keplerKeys[] = {"eccentricity", "arg_perigee_deg", "mean_anomaly_deg",
                                               "sun_synchronous"};
    const toml::table* sensors = top.table("sensors");
    // One of these tables or keys is enough to turn the environment on, and from then on a date is
    // required.
    e.present = top.has("mission") || top.has("environment") || top.has("disturbances") ||
                orbitReader.has("kind") || (sensors && sensors->contains("gyro"));
    // These checks stand before the early return, so that a Kepler or TLE key without a `kind` is
    // reported even in a mission that has no environment.
    if (!orbitReader.has("kind")) {
        for (std::string_view k : keplerKeys) {
            if (orbitReader.has(k)) orbitReader.fail(k, "applies only to kind = \"kepler_j2\"");
        }
        for (std::string_view k : {"tle", "tle_file"}) {
            if (orbitReader.has(k)) orbitReader.fail(k, "applies only to kind = \"tle\"");
        }
    }
    if (!e.present) {
        if (const toml::array* phases = top.array("phase")) {
            // Pairs m.phases[i] with the i-th [[phase]] table, so both must be in the same order.
            // Messages count phases from 1.
            for (std::size_t i = 0; i < m.phases.size(); ++i) {
                if (!m.phases[i].sunTarget) continue;
                failAt((*phases)[i].as_table()->get("target"), top.document(),
                       "phase[" + std::to_string(i + 1) + "].target",
                       "target = \"sun\" needs the flight's date: [mission] epoch");
            }
        }
        // Leaves the spacecraft's Earth angle as it came, since there is no date to derive it
        // from.
        return;
    }

    const TableReader mission(top.table("mission"), "mission", top.document(), {"epoch"});
    const std::optional<std::string> epochText = mission.string("epoch");
    if (epochText) {
        const std::optional<environment::UtcTime> t = parseEpoch(*epochText);
        if (!t) mission.fail("epoch", "expected a UTC instant \"YYYY-MM-DDTHH:MM:SSZ\" (or a date \"YYYY-MM-DD\")");
        e.epoch = *t;
    }

    readField(top, e);
    readDisturbances(top, e);
    readGyro(top, e);

    const std::string kind = orbitReader.string("kind").value_or("circular");
    if (kind == "tle") {
        e.orbit = OrbitKind::tle;
        for (std::string_view k : {"altitude_km", "inclination_deg", "raan_deg", "phase_deg"}) {
            if (orbitReader.has(k)) orbitReader.fail(k, "applies only to kind = \"circular\"");
        }
        for (std::string_view k : keplerKeys) {
            if (orbitReader.has(k)) orbitReader.fail(k, "applies only to kind = \"kepler_j2\"");
        }
        const orbit::TwoLineElements set = readTle(orbitReader, folder);
        e.satellite = orbit::sgp4Init(set);
        const char* key = orbitReader.has("tle") ? "tle" : "tle_file";
        if (e.satellite.initError != orbit::Sgp4Error::none) {
            orbitReader.fail(key, "SGP4 cannot carry this element set: " + sgp4ErrorText(e.satellite.initError));
        }
        if (epochText) {
            const environment::JulianDate jd = environment::julianDate(e.epoch);
            // Minutes from the set's epoch to the flight's start, negative if the flight starts
            // earlier; a start 6 h later gives 360. The large day numbers are subtracted before
            // the small fraction is added, as a Julian date in one double resolves only some 40
            // microseconds.
            e.tleOffset = (((jd.midnight - set.epochJd) - set.epochDay) + jd.fraction) * 1440.0;
        } else {
            e.epoch = tleEpoch(set);  // the flight starts at the set's epoch
        }
    } else if (kind == "kepler_j2") {
        e.orbit = OrbitKind::keplerJ2;
        readKepler(orbitReader, m.spacecraft.orbit, e.kepler);
    } else if (kind != "circular") {
        orbitReader.fail("kind", "must be \"circular\", \"kepler_j2\" or \"tle\"");
    } else {
        for (std::string_view k : keplerKeys) {
            if (orbitReader.has(k)) orbitReader.fail(k, "applies only to kind = \"kepler_j2\"");
        }
    }
    if (kind != "tle") {
        for (std::string_view k : {"tle", "tle_file"}) {
            if (orbitReader.has(k)) orbitReader.fail(k, "applies only to kind = \"tle\"");
        }
    }
    // Only an element set brings its own date; the other orbits must be given one. This has to
    // precede the uses of e.epoch below.
    if (!epochText && e.orbit != OrbitKind::tle) {
        const std::string why = "the environment needs the flight's date, e.g. epoch = \"2026-03-20T12:00:00Z\"";
        if (!top.has("mission")) top.missing("mission", "[mission] epoch: " + why);
        mission.missing("epoch", why);
    }
    if (e.field == FieldModel::igrf13 && !environment::igrfCovers(environment::decimalYear(e.epoch))) {
        // Blames the key the date came from. Without an epoch text the orbit must be a TLE here,
        // the other kinds having been stopped just above.
        const TableReader& at = epochText ? mission : orbitReader;
        at.fail(epochText ? "epoch" : (orbitReader.has("tle") ? "tle" : "tle_file"),
                "field = \"igrf13\" covers 1900 to 2030; this date lies outside");
    }
    // The Earth turns from the date's sidereal time.
    if (orbitReader.has("earth_angle_deg")) {
        orbitReader.fail("earth_angle_deg", "the mission's date sets the Earth's angle; leave it out");
    }
    // Done last, when e.epoch is final, whether it came from [mission] or from the element set.
    m.spacecraft.earthAngle = environment::gmstIau1982(e.epoch);
}

}  // namespace vesperlanthorn::flight

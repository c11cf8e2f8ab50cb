// The mission file's keys, their units and defaults, and their checks. The
// "Mission files" in docs/flight.md documents the same table.
#include <Eigen/Eigenvalues>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "flight/mission_toml.h"
#include "formats/number_format.h"
#include "mission_environment.h"
#include "mission_phase.h"
#include "toml_reader.h"

namespace vesperlanthorn::flight {
namespace {

using plant::Matrix3;
using plant::Vector3;

// Builds a Mission from a parsed TOML document, taking a default where an optional key is absent
// and turning file units such as km, degrees and nT into SI. missionFromTable runs the table
// readers in a fixed order: the flight settings come first because phases are counted in its
// control period, and the wheel limit must be known before the initial momentum is compared with
// it. Two kinds of bounds apply, hard ones that hold in every mission and plausibility ranges that
// the mission may switch off. controllerFromTable works on its own, on a table whose free keys are
// the law's parameters.
constexpr double degree = std::numbers::pi / 180.0;
constexpr double arcsecond = degree / 3600.0;
constexpr double nanotesla = 1e-9;

const auto positive = [](double v) { return v > 0.0; };
const auto nonNegative = [](double v) { return v >= 0.0; };

// The bounds below are far beyond any real spacecraft, and near enough that
// every value within them keeps a flight finite in its first step (a
// control period of 1000 s in one RK4 step, a body of 1e-6 kg m^2 under
// 1000 N m spinning at 3600 deg/s still is); beyond them a flight went
// non-finite at once.
constexpr double leastMoment = 1e-6;     // kg m^2, a chip-sized body
constexpr double largestMoment = 1e9;    // kg m^2, ten times a space station
constexpr double fastestRate = 3600.0;   // deg/s per axis, ten turns a second
constexpr double farthest = 1e6;         // km, beyond the Moon
constexpr double longestPeriod = 1000.0; // s
constexpr double widestAngle = 648000.0; // arcsec, half a turn
// Plausible for a spacecraft this tool flies, and what a value in the wrong
// unit falls outside of (an inertia in g cm^2, an altitude in m):
// [flight] check_plausible = false flies values outside them.
constexpr double plausibleLeastMoment = 1e-4;   // kg m^2, below a 1U CubeSat's
constexpr double plausibleLargestMoment = 1e5;  // kg m^2, a large observatory
constexpr double plausibleLowest = 100.0;       // km: no orbit lasts below it
constexpr double plausibleHighest = 50000.0;    // km: beyond geostationary
constexpr double largestDipole = 1e5;    // A m^2
constexpr double largestTorque = 1e3;    // N m
constexpr double largestMomentum = 1e4;  // N m s

auto positiveUpTo(double most) {
    return [most](double v) { return v > 0.0 && v <= most; };
}
auto nonNegativeUpTo(double most) {
    return [most](double v) { return v >= 0.0 && v <= most; };
}
// The text that goes with the two predicates above, so message and check take the same limit:
// "positive", 1000 and "s" give "positive, at most 1000 s".
std::string upTo(std::string_view what, double most, std::string_view unit) {
    return std::string(what) + ", at most " + formats::formatDouble(most) + " " + std::string(unit);
}

// A vector whose every component lies within +-most.
Vector3 boundedVector(const TableReader& r, std::string_view key, const Vector3& fallback,
                      double most, std::string_view unit) {
    const std::optional<Vector3> v = r.vector(key);
    if (!v) return fallback;
    if (!(v->cwiseAbs().maxCoeff() <= most)) {
        r.fail(key, "each component must be within +-" + formats::formatDouble(most) + " " +
                        std::string(unit));
    }
    return *v;
}

// Accepts three principal moments or a full 3 by 3 tensor, then puts both through the same checks,
// which go from cheap to demanding: the diagonal, the symmetry, and last the eigenvalues, which
// mean something only once the earlier checks have passed. An absent key gives the default tensor
// at once.
Matrix3 readInertia(const TableReader& r) {
    const char* key = "inertia_kgm2";
    Matrix3 j;
    j << 2.4, 0.05, -0.03, 0.05, 2.8, 0.02, -0.03, 0.02, 3.1;
    const toml::array* rows = r.array(key);
    if (!rows) return j;
    // The first element decides the form: a list of three that begins with anything but an array
    // is read as principal moments, whatever follows.
    if (rows->size() == 3 && !(*rows)[0].is_array()) {
        const std::vector<double> d = *r.numbers(key, 3);  // principal moments
        j = Vector3(d[0], d[1], d[2]).asDiagonal();
    } else {
        if (rows->size() != 3) r.fail(key, "expected 3 principal moments or 3 rows of 3 numbers");
        for (std::size_t i = 0; i < 3; ++i) {
            const toml::node& row = (*rows)[i];
            const std::string at = r.keyPath(key) + "[" + std::to_string(i + 1) + "]";
            const toml::array* a = row.as_array();
            if (!a || a->size() != 3) failAt(&row, r.document(), at, "expected a row of 3 numbers");
            for (std::size_t k = 0; k < 3; ++k) {
                j(static_cast<int>(i), static_cast<int>(k)) =
                    r.numberAt((*a)[k], at + "[" + std::to_string(k + 1) + "]");
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!(j(i, i) > 0.0)) r.fail(key, "the moments of inertia must be positive");
        if (!(j(i, i) >= leastMoment && j(i, i) <= largestMoment)) {
            r.fail(key, "the moments of inertia must be 1e-6 to 1e9 kg m^2");
        }
        for (int k = 0; k < i; ++k) {
            // The tolerance grows with the two moments involved, so the size of the body does not
            // matter: with moments of 2 and 2, off-diagonals of 0.1 and 0 differ by far more than
            // 4e-12 and are refused.
            if (!(std::fabs(j(i, k) - j(k, i)) <= 1e-12 * (j(i, i) + j(k, k)))) {
                r.fail(key, "the tensor must be symmetric");
            }
        }
    }
    // The solver looks at the lower triangle alone, so an asymmetric tensor would be judged by
    // part of its numbers had it not been refused above.
    const Eigen::SelfAdjointEigenSolver<Matrix3> principal(j);
    const Vector3 m = principal.eigenvalues();  // ascending
    // Positive diagonals are not enough: the block [2, 3], [3, 2] has eigenvalues 5 and -1.
    if (!(m[0] > 0.0)) r.fail(key, "the tensor must be positive definite");
    // Diagonals of 1 with an off-diagonal of 0.9999995 leave a smallest moment of 5e-7, which the
    // limits on the diagonal cannot see.
    if (!(m[0] >= leastMoment)) r.fail(key, "the principal moments must be 1e-6 kg m^2 or more");
    // Moments 1, 1 and 3 fail, as 3 is more than 2. Equality passes; it is the case of a flat
    // plate.
    if (m[2] > m[0] + m[1]) {
        r.fail(key, "no rigid body has these principal moments (the largest exceeds the sum of the other two)");
    }
    return j;
}

// Whether the mission asks for the plausibility ranges ([flight]
// check_plausible, true unless it says false).
bool checksPlausibility(const TableReader& top) {
    // Names the same keys as readFlight, because a reader refuses a key outside its list; a key
    // added to [flight] must be added to both.
    const TableReader r(top.table("flight"), "flight", top.document(),
                        {"control_period_s", "substeps", "check_plausible"});
    return r.boolean("check_plausible").value_or(true);
}

void implausible(const TableReader& r, std::string_view key, const std::string& what) {
    r.fail(key, what + "; if it is meant, set [flight] check_plausible = false");
}

void readFlight(const TableReader& top, plant::SpacecraftSpec& s) {
    const TableReader r(top.table("flight"), "flight", top.document(),
                        {"control_period_s", "substeps", "check_plausible"});
    s.period = r.checked("control_period_s", 0.2, positiveUpTo(longestPeriod),
                         upTo("positive", longestPeriod, "s"));
    const std::int64_t substeps = r.integer("substeps").value_or(4);
    // Checked while still 64 bits wide, so that the narrowing to int cannot turn a huge count into
    // a small one.
    if (substeps < 1 || substeps > 1000) r.fail("substeps", "must be 1 to 1000");
    s.substeps = static_cast<int>(substeps);
}

void readSpacecraft(const TableReader& top, plant::SpacecraftSpec& s, bool plausible) {
    const TableReader r(top.table("spacecraft"), "spacecraft", top.document(),
                        {"inertia_kgm2", "rate_deg_s", "attitude", "wheel_momentum_nms"});
    s.inertia = readInertia(r);
    // With plausible false the loop does not run at all; the hard limits in readInertia still
    // hold. It looks at the diagonal, not the principal moments.
    for (int i = 0; plausible && i < 3; ++i) {
        if (!(s.inertia(i, i) >= plausibleLeastMoment && s.inertia(i, i) <= plausibleLargestMoment)) {
            implausible(r, "inertia_kgm2",
                        "a moment of " + formats::formatDouble(s.inertia(i, i)) +
                            " kg m^2 is outside the plausible 1e-4 to 1e5 kg m^2 (is it in kg m^2?)");
        }
    }
    s.initial.rate =
        boundedVector(r, "rate_deg_s", Vector3(3.0, -4.0, 2.5), fastestRate, "deg/s") * degree;
    if (const auto q = r.numbers("attitude", 4)) {
        const plant::Quaternion a((*q)[0], (*q)[1], (*q)[2], (*q)[3]);
        const double length = std::sqrt(plant::squaredNorm(a));
        // Leaves room for components written with few decimals, and normalised then removes the
        // rest of the error. [1, 0, 0.1, 0] has length 1.005 and is refused.
        if (!(std::fabs(length - 1.0) <= 1e-6)) {
            r.fail("attitude", "must be a unit quaternion (scalar first); its length is " +
                                   std::to_string(length));
        }
        s.initial.attitude = plant::normalised(a);
    }
    // Not bounded here: the wheels' limit is read later, so missionFromTable makes the comparison.
    s.initial.wheelMomentum = r.vector("wheel_momentum_nms").value_or(Vector3::Zero());
}

void readOrbit(const TableReader& top, plant::SpacecraftSpec& s, bool plausible) {
    // The list admits kind, tle and other keys that this method does not read, so that they are
    // not refused as unknown.
    const TableReader r(top.table("orbit"), "orbit", top.document(),
                        {"altitude_km", "inclination_deg", "raan_deg", "phase_deg", "earth_angle_deg",
                         "kind", "tle", "tle_file", "eccentricity", "arg_perigee_deg", "mean_anomaly_deg",
                         "sun_synchronous"});
    const double altitude =
        r.checked("altitude_km", 550.0, positiveUpTo(farthest), upTo("positive", farthest, "km"));
    // Compared in km, before the conversion to metres: 550 km typed as 550000 is within the hard
    // limit of 1e6 and is stopped here.
    if (plausible && !(altitude >= plausibleLowest && altitude <= plausibleHighest)) {
        implausible(r, "altitude_km",
                    formats::formatDouble(altitude) +
                        " km is outside the plausible 100 to 50000 km of a circular orbit (is it in km?)");
    }
    s.orbit.altitude = altitude * 1e3;
    s.orbit.inclination =
        r.checked("inclination_deg", 97.6, [](double v) { return v >= 0.0 && v <= 180.0; },
                  "0 to 180") * degree;
    s.orbit.raan = r.number("raan_deg", 0.0) * degree;
    s.orbit.phase = r.number("phase_deg", 0.0) * degree;
    // The value for a mission without a date; with one, readEnvironment sets the angle later.
    s.earthAngle = r.number("earth_angle_deg", 0.0) * degree;
}

void readSensors(const TableReader& top, plant::SpacecraftSpec& s, std::uint64_t& seed) {
    const TableReader r(top.table("sensors"), "sensors", top.document(),
                        {"seed", "magnetometer", "attitude", "gyro"});
    // TOML integers are signed, so the sign is tested before the cast to an unsigned seed.
    const std::int64_t n = r.integer("seed").value_or(1);
    if (n < 0) r.fail("seed", "must not be negative");
    seed = static_cast<std::uint64_t>(n);
    const TableReader m(r.table("magnetometer"), "sensors.magnetometer", top.document(),
                        {"noise_nt", "bias_nt"});
    s.magnetometer.noise = m.checked("noise_nt", 20.0, nonNegative, "0 or more") * nanotesla;
    s.magnetometer.bias = m.vector("bias_nt").value_or(Vector3::Zero()) * nanotesla;
    const TableReader a(r.table("attitude"), "sensors.attitude", top.document(),
                        {"noise_arcsec", "bias_arcsec"});
    s.attitudeSensor.noise = a.checked("noise_arcsec", 10.0, nonNegativeUpTo(widestAngle),
                                       upTo("0 or more", widestAngle, "arcsec")) * arcsecond;
    s.attitudeSensor.bias =
        boundedVector(a, "bias_arcsec", Vector3::Zero(), widestAngle, "arcsec") * arcsecond;
}

void readActuators(const TableReader& top, plant::SpacecraftSpec& s) {
    const TableReader r(top.table("actuators"), "actuators", top.document(),
                        {"magnetorquers", "wheels"});
    const TableReader m(r.table("magnetorquers"), "actuators.magnetorquers", top.document(),
                        {"gain_am2", "max_dipole_am2"});
    // The fallbacks are the values s already holds, so the defaults of the actuators come from the
    // spec type and not from this method.
    s.magnetorquers.gain = m.checked("gain_am2", s.magnetorquers.gain, positive, "positive");
    s.magnetorquers.maxDipole = m.checked("max_dipole_am2", s.magnetorquers.maxDipole,
                                          positiveUpTo(largestDipole),
                                          upTo("positive", largestDipole, "A m^2"));
    const TableReader w(r.table("wheels"), "actuators.wheels", top.document(),
                        {"gain_nm", "max_torque_nm", "max_momentum_nms"});
    s.wheels.gain = w.checked("gain_nm", s.wheels.gain, positive, "positive");
    s.wheels.maxTorque = w.checked("max_torque_nm", s.wheels.maxTorque, positiveUpTo(largestTorque),
                                   upTo("positive", largestTorque, "N m"));
    s.wheels.maxMomentum =
        w.checked("max_momentum_nms", s.wheels.maxMomentum, positiveUpTo(largestMomentum),
                  upTo("positive", largestMomentum, "N m s"));
}

}  // namespace

// A null table gives the default choice. The law is settled first because isBlock decides whether
// a form or parameters are allowed at all; after that every key other than law and form is taken
// as a parameter.
ControllerChoice controllerFromTable(const toml::table* table, const std::string& document,
                                     const std::string& folder) {
    ControllerChoice c;
    if (!table) return c;
    const toml::node* law = table->get("law");
    if (law) {
        const std::optional<std::string> name = law->value<std::string>();
        if (!law->is_string() || !name || name->empty()) {
            failAt(law, document, "controller.law",
                   "expected a law's name (\"block\", a built-in law) or a plugin's path");
        }
        // A plugin's path is the mission's, as fault_script's is.
        c.law = isLawPath(*name) ? (std::filesystem::path(folder) / *name).lexically_normal().string()
                                 : *name;
        c.place = placeOf(*law, document);
    }
    if (const toml::node* form = table->get("form")) {
        const std::optional<std::string> name = form->value<std::string>();
        if (!form->is_string() || (*name != "single" && *name != "triple")) {
            failAt(form, document, "controller.form",
                   "expected \"single\" (one copy of every element) or \"triple\" (three, voted)");
        }
        if (c.isBlock()) {
            failAt(form, document, "controller.form",
                   "the block flies its own three copies; form is a kit law's: set law to one");
        }
        c.form = *name == "single" ? kit::Form::single : kit::Form::triple;
    }
    // No key list is applied here, since parameter names belong to the law; each is kept with its
    // place in the file for whoever resolves the law.
    for (auto&& [key, value] : *table) {
        if (key.str() == "law" || key.str() == "form") continue;
        const std::string shown = "controller." + plainOrQuoted(key.str());
        if (c.isBlock()) {
            failAt(&value, document, shown,
                   "the block takes no parameters here; set law to the law they are for");
        }
        if (!value.is_number()) failAt(&value, document, shown, "expected a number (the law's parameter)");
        const double v = value.is_integer() ? static_cast<double>(*value.value<std::int64_t>())
                                            : *value.value<double>();
        // TOML can write nan and inf, which are numbers to the test above.
        if (!std::isfinite(v)) failAt(&value, document, shown, "must be finite");
        c.parameters.push_back({std::string(key.str()), v, placeOf(value, document)});
    }
    return c;
}

// name is what messages call the document, and folder is the base of the relative paths in it. A
// failed check leaves by exception, so a Mission that is returned has passed all the checks here.
Mission missionFromTable(const toml::table& root, const std::string& name, const std::string& folder) {
    Mission m;
    m.source = name;
    const TableReader top(&root, "", name,
                          {"flight", "spacecraft", "orbit", "sensors", "actuators", "phase",
                           "fault_script", "controller", "mission", "environment", "disturbances"});
    readFlight(top, m.spacecraft);
    const bool plausible = checksPlausibility(top);
    readSpacecraft(top, m.spacecraft, plausible);
    readOrbit(top, m.spacecraft, plausible);
    readSensors(top, m.spacecraft, m.noiseSeed);
    readActuators(top, m.spacecraft);
    const plant::Vector3& h = m.spacecraft.initial.wheelMomentum;
    // Tested per component and once both tables are read: the limit may come from [actuators] and
    // stand after [spacecraft] in the file.
    if (!(h.cwiseAbs().maxCoeff() <= m.spacecraft.wheels.maxMomentum)) {
        TableReader(top.table("spacecraft"), "spacecraft", name, {"wheel_momentum_nms"})
            .fail("wheel_momentum_nms", "exceeds actuators.wheels.max_momentum_nms");
    }
    if (const auto script = top.string("fault_script")) {
        if (script->empty()) top.fail("fault_script", "must name a file");
        // Joining with folder makes the path relative to the mission file, and an absolute path
        // stays as it is: missions and f.csv give missions/f.csv.
        m.faultScript = (std::filesystem::path(folder) / *script).lexically_normal().string();
    }
    m.controller = controllerFromTable(top.table("controller"), name, folder);
    const toml::array* phases = top.array("phase");
    if (!phases || phases->empty()) top.missing("phase", "at least one [[phase]] table");
    for (std::size_t i = 0; i < phases->size(); ++i) {
        const toml::node& p = (*phases)[i];
        const std::string path = "phase[" + std::to_string(i + 1) + "]";
        if (!p.is_table()) failAt(&p, name, path, "expected a table ([[phase]])");
        m.phases.push_back(readPhase(*p.as_table(), i, name, m.spacecraft.period));
        // The plans repeat the phases in the same order, so index i means the same phase in both
        // lists.
        m.plans.push_back(m.phases.back().plan);
    }
    readEnvironment(top, m, folder);
    return m;
}

}  // namespace vesperlanthorn::flight

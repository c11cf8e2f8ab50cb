// The mission's environment in the flight: its tables read and refused,
// the field's interpolation against the model itself, the disturbances
// being the library's torques, the anomaly and the shadow, an element set's
// orbit and its end, the gyro deciding the end of a detumble, the sun target.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "disturbances/environment_torques.h"
#include "environment/sun.h"
#include "flight/closed_loop.h"
#include "flight/flight.h"
#include "flight/surroundings.h"
#include "flight/trajectory.h"
#include "formats/error.h"
#include "orbit/teme.h"
#include "test_support/bits.h"

namespace vesperlanthorn::flight {
namespace {

constexpr double degree = std::numbers::pi / 180.0;

// Keeps copies, because fly() refills one FlightRow for every step and passes it by reference.
struct Recorder : FlightObserver {
    std::vector<FlightRow> rows;
    void step(const FlightRow& row) override { rows.push_back(row); }
};

// The name m.toml is what the error messages begin with, so the positions expected in
// BadValuesNameTheFileLineAndKey depend on it.
Mission parse(const std::string& text) { return parseMission(text, "m.toml", "."); }

std::vector<FlightRow> flown(const Mission& m, FlightSummary* summary = nullptr) {
    Recorder r;
    const FlightSummary s = fly(m, FlightOptions{}, &r);
    if (summary) *summary = s;
    return r.rows;
}

// A day on the equinox of 2026 (sunlit and shadowed stretches on a
// sun-synchronous orbit), every model on.
const std::string environmentTables = R"(
[mission]
epoch = "2026-03-20T12:00:00Z"
[environment]
field = "igrf13"
[disturbances]
gravity_gradient = true
residual_dipole = { dipole_am2 = [0.02, -0.01, 0.03] }
drag = { cd = 2.2, area_m2 = 0.1, cp_offset_m = [0.05, 0.01, 0.0] }
solar_pressure = { area_m2 = 0.2, reflectivity = 0.3, cp_offset_m = [0.0, 0.05, 0.02] }
)";
// The tables before it end in a newline, so [orbit] starts a line of its own when the two strings
// are joined.
const std::string orbitTable = "[orbit]\ninclination_deg = 97.6\nraan_deg = 40\nphase_deg = 20\n";

// In the element set layout 26079.5 is day 79 of 2026 at noon: 31 days of January, 28 of February
// and 20 more make 20 March, 12:00. The last digit is the line's checksum, which a bad case below
// changes from 8 to 7.
const std::string line1 = "1 99001U 26079A   26079.50000000  .00000500  00000-0  25000-4 0  9998";
// The eccentricity has no decimal point, so 0010000 means 0.001. A mean motion of 15.18 turns a
// day gives an orbit of about 94.9 minutes.
const std::string line2 = "2 99001  97.5960  40.0000 0010000  90.0000 270.0000 15.18000000    16";

TEST(Environment, AMissionWithoutItsTablesHasNone) {
    const Mission m = parse("[[phase]]\nmode = 0\nduration_s = 1\n");
    EXPECT_FALSE(m.environment.present);
    EXPECT_FALSE(readMission(VESPERLANTHORN_MISSIONS_DIR "/builtin_dipole.toml").environment.present);
}

TEST(Environment, TheTablesKeysUnitsAndDefaults) {
    const Mission m = parse(environmentTables + orbitTable +
                            "[sensors]\ngyro = { bias_deg_h = [36, 0, -72], arw_deg_rt_h = 0.6, "
                            "rrw_deg_h_rt_h = 3.6 }\n[[phase]]\nmode = 0\nduration_s = 1\n");
    const EnvironmentSpec& e = m.environment;
    ASSERT_TRUE(e.present);
    EXPECT_EQ(e.epoch.year, 2026);
    EXPECT_EQ(e.epoch.month, 3);
    EXPECT_EQ(e.epoch.day, 20);
    EXPECT_EQ(e.epoch.hour, 12);
    EXPECT_EQ(e.field, FieldModel::igrf13);
    // The threshold was not given, so this is the default of 22000 nT, held in tesla as 2.2e-5.
    EXPECT_EQ(e.saaThreshold, 22000.0 * 1e-9);
    EXPECT_FALSE(e.saaBox);
    EXPECT_TRUE(e.gravityGradient);
    EXPECT_TRUE(e.residualDipole);
    EXPECT_EQ(e.dipole[2], 0.03);
    EXPECT_EQ(e.dragCoefficient, 2.2);
    EXPECT_EQ(e.dragSurface.area, 0.1);
    EXPECT_EQ(e.dragSurface.centreOfPressure[1], 0.01);
    EXPECT_EQ(e.reflectivity, 0.3);
    EXPECT_EQ(e.solarSurface.centreOfPressure[2], 0.02);
    ASSERT_TRUE(e.gyro);
    // Degrees an hour become radians a second: 36 deg/h is 0.01 deg/s. EXPECT_EQ on doubles is
    // exact, so regrouping the factors here can fail by a last bit.
    EXPECT_EQ(e.gyro->bias[0], 36.0 * (degree / 3600.0));
    // The square root of 3600 s is 60, so 0.6 deg per root hour is 0.01 deg per root second.
    EXPECT_EQ(e.gyro->angleRandomWalk, 0.6 * degree / 60.0);
    // 3600 for the hour in the rate times 60 for the root hour makes 216000.
    EXPECT_EQ(e.gyro->rateRandomWalk, 3.6 * degree / 216000.0);
    // The Earth turns from the date's sidereal time.
    EXPECT_SAME_BITS(environment::gmstIau1982(e.epoch), m.spacecraft.earthAngle);

    // The other spellings: a date without a time, a model turned off by false or by on = false,
    // one turned on by true with its defaults, and one left out, which stays off.
    const Mission off = parse(
        "[mission]\nepoch = \"2026-03-20\"\n[disturbances]\ngravity_gradient = false\n"
        "drag = { on = false }\nsolar_pressure = true\n[environment]\nsaa_box_deg = [-50, 0, -90, 30]\n"
        "[[phase]]\nmode = 0\nduration_s = 1\n");
    EXPECT_EQ(off.environment.field, FieldModel::dipole);
    EXPECT_EQ(off.environment.epoch.hour, 0);
    EXPECT_FALSE(off.environment.gravityGradient);
    EXPECT_FALSE(off.environment.drag);
    EXPECT_FALSE(off.environment.residualDipole);
    EXPECT_TRUE(off.environment.solarPressure);
    EXPECT_EQ(off.environment.solarSurface.area, 0.2);  // the documented default
    ASSERT_TRUE(off.environment.saaBox);
    // The four numbers run south, north, west, east, so the west edge is the third.
    EXPECT_EQ(off.environment.saaBox->west, -90.0 * degree);
}

// A mission text that must be refused: the message has to begin with where, the position and key,
// and hold problem anywhere in it.
struct BadTable {
    std::string text;
    std::string where;
    std::string problem;
};

TEST(Environment, BadValuesNameTheFileLineAndKey) {
    const std::string epoch = "[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n";
    const std::string p = "[[phase]]\nmode = 0\nduration_s = 1\n";
    // The column is where the value starts: in drag = { area_m2 = -0.1 } the minus sign is
    // character 20. An unknown key is reported at the key itself, and the missing ones here at
    // 1:1.
    const BadTable cases[] = {
        {"[mission]\nepoch = \"2026-02-30T00:00:00Z\"\n" + p, "m.toml:2:9: mission.epoch:", "expected a UTC instant"},
        {"[mission]\nepoch = \"2026-03-20 12:00\"\n" + p, "m.toml:2:9: mission.epoch:", "expected a UTC instant"},
        {"[mission]\nepoch = \"2026-03-20T24:00:00Z\"\n" + p, "m.toml:2:9: mission.epoch:", "expected a UTC instant"},
        {"[mission]\nepoch = \"2031-01-01T00:00:00Z\"\n[environment]\nfield = \"igrf13\"\n" + p,
         "m.toml:2:9: mission.epoch:", "covers 1900 to 2030"},
        {"[mission]\nepoch = \"1899-12-31\"\n[environment]\nfield = \"igrf13\"\n" + p,
         "m.toml:2:9: mission.epoch:", "covers 1900 to 2030"},
        {"[environment]\nfield = \"igrf13\"\n" + p, "m.toml:1:1: mission:", "missing ([mission] epoch: the environment needs"},
        {"[mission]\n[orbit]\nkind = \"circular\"\n" + p, "m.toml:1:1: mission.epoch:", "missing (the environment needs"},
        {epoch + "[environment]\nfield = \"igrf\"\n" + p, "m.toml:4:9: environment.field:", "\"igrf13\" or \"dipole\""},
        {epoch + "[environment]\nsaa_threshold_nt = -1\n" + p, "m.toml:4:20: environment.saa_threshold_nt:", "positive"},
        {epoch + "[environment]\nsaa_threshold_nt = 2e4\nsaa_box_deg = [-50, 0, -90, 30]\n" + p,
         "m.toml:5:15: environment.saa_box_deg:", "not both"},
        {epoch + "[environment]\nsaa_box_deg = [0, -50, -90, 30]\n" + p, "m.toml:4:15: environment.saa_box_deg:", "south < north"},
        {epoch + "[disturbances]\ndrag = { area_m2 = -0.1 }\n" + p, "m.toml:4:20: disturbances.drag.area_m2:", "0 to 10000 m^2"},
        {epoch + "[disturbances]\nsolar_pressure = { area_m2 = -1 }\n" + p,
         "m.toml:4:30: disturbances.solar_pressure.area_m2:", "0 to 10000 m^2"},
        {epoch + "[disturbances]\ndrag = { cp_offset_m = [0, nan, 0] }\n" + p,
         "m.toml:4:28: disturbances.drag.cp_offset_m[2]:", "must be finite"},
        {epoch + "[disturbances]\nsolar_pressure = { cp_offset_m = [inf, 0, 0] }\n" + p,
         "m.toml:4:35: disturbances.solar_pressure.cp_offset_m[1]:", "must be finite"},
        {epoch + "[disturbances]\nsolar_pressure = { reflectivity = 1.5 }\n" + p,
         "m.toml:4:35: disturbances.solar_pressure.reflectivity:", "0 to 1"},
        {epoch + "[disturbances]\ngravity_gradient = 1\n" + p, "m.toml:4:20: disturbances.gravity_gradient:", "true or false"},
        {epoch + "[disturbances]\ndrag = 3\n" + p, "m.toml:4:8: disturbances.drag:", "true, false or a table"},
        {epoch + "[disturbances]\nsunlight = true\n" + p, "m.toml:4:1: disturbances.sunlight:", "unknown key"},
        {epoch + "[sensors]\ngyro = { arw_deg_rt_h = -1 }\n" + p, "m.toml:4:25: sensors.gyro.arw_deg_rt_h:", "0 to 1e6"},
        {epoch + "[orbit]\nearth_angle_deg = 10\n" + p, "m.toml:4:19: orbit.earth_angle_deg:", "the mission's date sets"},
        {"[orbit]\nkind = \"kepler\"\n" + p, "m.toml:2:8: orbit.kind:", "must be \"circular\", \"kepler_j2\" or \"tle\""},
        {"[orbit]\nkind = \"kepler_j2\"\nphase_deg = 3\n" + p, "m.toml:3:13: orbit.phase_deg:", "give mean_anomaly_deg"},
        {"[orbit]\nkind = \"kepler_j2\"\neccentricity = 0.5\n" + p, "m.toml:3:16: orbit.eccentricity:",
         "perigee below 100 km"},
        {"[orbit]\nkind = \"kepler_j2\"\nsun_synchronous = true\ninclination_deg = 97\n" + p,
         "m.toml:4:19: orbit.inclination_deg:", "sets the inclination"},
        {"[orbit]\nkind = \"kepler_j2\"\naltitude_km = 8000\nsun_synchronous = true\n" + p,
         "m.toml:4:19: orbit.sun_synchronous:", "no inclination"},
        {"[orbit]\neccentricity = 0.1\n" + p, "m.toml:2:16: orbit.eccentricity:", "applies only to kind = \"kepler_j2\""},
        {"[orbit]\nkind = \"tle\"\n" + p, "m.toml:1:1: orbit.tle:", "missing (kind = \"tle\" needs"},
        {"[orbit]\nkind = \"tle\"\naltitude_km = 500\ntle = [\"" + line1 + "\", \"" + line2 + "\"]\n" + p,
         "m.toml:3:15: orbit.altitude_km:", "applies only to kind = \"circular\""},
        // A wrong checksum, then a wrong layout: the file, its line and the column.
        {"[orbit]\nkind = \"tle\"\ntle = [\n  \"" + line1.substr(0, 68) + "7\",\n  \"" + line2 + "\"]\n" + p,
         "m.toml:3:7: orbit.tle:", "m.toml:4"},
        {"[orbit]\nkind = \"tle\"\ntle = [\"" + line1 + "\", \"" + line2.substr(0, 60) + "\"]\n" + p,
         "m.toml:3:7: orbit.tle:", "m.toml:4"},
        {"[orbit]\nkind = \"tle\"\ntle_file = \"no-such.tle\"\n" + p, "m.toml:3:12: orbit.tle_file:", "cannot open"},
        {"[[phase]]\nmode = 1\ntarget = \"sun\"\nduration_s = 1\n", "m.toml:3:10: phase[1].target:",
         "needs the flight's date"},
    };
    for (const BadTable& c : cases) {
        try {
            parse(c.text);
            // ADD_FAILURE does not throw, so the remaining cases still run after one is accepted.
            ADD_FAILURE() << "accepted:\n" << c.text;
        } catch (const formats::ToolError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.exitStatus(), formats::exitBadInput);
            EXPECT_TRUE(message.starts_with(c.where)) << message << "\nfor:\n" << c.text;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message << "\nfor:\n" << c.text;
        }
    }
}

// The IGRF every field_interval_s and linear between: measured against the
// model at every step of an orbit and a half (about 0.6 nT at the default
// 4 s; the error goes with the square of the interval).
TEST(Environment, TheInterpolatedFieldStaysWithinOneNanoteslaOfTheModel) {
    const Mission m = parse(environmentTables + orbitTable + "[[phase]]\nmode = 3\nduration_s = 9000\n");
    EXPECT_EQ(m.environment.fieldInterval, 4.0);
    double worstAt[3] = {};
    const double intervals[3] = {4.0, 1.0, 10.0};
    for (int i = 0; i < 3; ++i) {
        EnvironmentSpec spec = m.environment;
        spec.fieldInterval = intervals[i];
        // Only the interval changes between the three runs; each has its own FlightSurroundings,
        // so no samples carry over.
        FlightSurroundings s(spec, m.spacecraft);
        // 45000 steps of 0.2 s are the 9000 s of the flight.
        for (int k = 0; k <= 45000; ++k) {
            const double t = k * m.spacecraft.period;
            plant::Vector3 p, v, b;
            ASSERT_TRUE(s.locate(t, p, v, b));
            const plant::Vector3 exact = s.exactField(t, p);
            worstAt[i] = std::max(worstAt[i], plant::norm(b - exact));
            // Every 4 s is each 20th step of 0.2 s, 1 s each 5th and 10 s each 50th. Rounding
            // keeps a quotient just below a whole number from being cut down to the one beneath.
            if (k % static_cast<int>(std::lround(intervals[i] / m.spacecraft.period)) == 0) {
                for (int j = 0; j < 3; ++j) EXPECT_SAME_BITS(exact[j], b[j]) << t;  // at a sample, the model's
            }
        }
        std::printf("interpolation error over 9000 s, every %g s: %.3f nT\n", intervals[i], worstAt[i] * 1e9);
    }
    EXPECT_LT(worstAt[0], 1e-9);
    // A zero error would mean that nothing was interpolated, and the comparisons below would prove
    // nothing.
    EXPECT_GT(worstAt[0], 0.0);
    // By the square law a quarter of the interval gives a sixteenth of the error; the bound of a
    // tenth leaves room.
    EXPECT_LT(worstAt[1], worstAt[0] / 10.0);
    // 10 s against 4 s is 2.5 times the interval and so about 6.25 times the error; four times is
    // a loose lower bound.
    EXPECT_GT(worstAt[2], worstAt[0] * 4.0);
    // Without interpolation the field is the model's at every step.
    EnvironmentSpec exact = m.environment;
    exact.fieldInterval = 0.0;
    FlightSurroundings e(exact, m.spacecraft);
    plant::Vector3 p, v, b;
    // 1234.6 s lies between two samples of the 4 s grid, 1232 and 1236, so an interpolated field
    // would show here.
    ASSERT_TRUE(e.locate(1234.6, p, v, b));
    for (int j = 0; j < 3; ++j) EXPECT_SAME_BITS(e.exactField(1234.6, p)[j], b[j]);
}

// Every step's torque is the disturbance library's at the step's start,
// held over the step; it moves the body as an external torque would.
TEST(Environment, TheDisturbanceIsTheLibrarysTorqueAtEachStep) {
    const Mission m = parse(environmentTables + orbitTable + "[[phase]]\nmode = 3\nduration_s = 60\n");
    ClosedLoop loop(m, 1, false);
    simulation::Stepper stepper(simulation::StepPath::direct);
    disturbances::DisturbanceModel model;
    // Filled from the same mission values as the flight, so the library called here must give the
    // flight's torque exactly, without a tolerance.
    model.inertia = m.spacecraft.inertia;
    model.residualDipole = m.environment.dipole;
    model.drag = m.environment.dragSurface;
    model.dragCoefficient = m.environment.dragCoefficient;
    model.solar = m.environment.solarSurface;
    model.reflectivity = m.environment.reflectivity;
    FlightRow row;
    for (int k = 0; k < 300; ++k) {
        // Read before fly(), which moves the spacecraft on; afterwards they would belong to the
        // end of the step and not to row.time.
        const plant::Vector3 position = loop.craft().position(), velocity = loop.craft().velocity();
        const plant::Vector3 field = loop.craft().inertialField();
        const plant::Quaternion attitude = loop.craft().state().attitude;
        ASSERT_TRUE(loop.fly(stepper, {}, row));
        const plant::Vector3 expected =
            disturbances::disturbanceTorques(model, attitude, position, velocity, field,
                                             m.environment.epoch, row.time).total();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(expected[i], row.disturbance[i]) << k;
        EXPECT_GT(plant::norm(row.disturbance), 0.0);
    }
    // The body feels it: without the disturbances the same flight differs.
    Mission calm = m;
    // All four models are off, so a difference in the last rate comes from the torques alone.
    calm.environment.gravityGradient = calm.environment.residualDipole = false;
    calm.environment.drag = calm.environment.solarPressure = false;
    const std::vector<FlightRow> a = flown(m), b = flown(calm);
    EXPECT_NE(a.back().rate[0], b.back().rate[0]);
    EXPECT_EQ(b.back().disturbance[0], 0.0);
}

TEST(Environment, TheAnomalyAndTheShadowOverADay) {
    FlightSummary s;
    // A 10 s period with one substep makes the day 8640 steps, instead of 432000 at 0.2 s.
    const Mission m = parse(environmentTables + orbitTable +
                            "[flight]\ncontrol_period_s = 10\nsubsteps = 1\n[[phase]]\nmode = 3\nduration_s = 86400\n");
    const std::vector<FlightRow> rows = flown(m, &s);
    std::uint64_t saa = 0, eclipse = 0;
    for (const FlightRow& r : rows) {
        saa += r.inSaa;
        eclipse += r.inEclipse;
        // Inside exactly where the field of the step is below the threshold.
        const plant::Vector3 field(r.inputs.port(0)[0], r.inputs.port(0)[1], r.inputs.port(0)[2]);
        // The input port's field is judged by its length, which no rotation changes. Steps between
        // 21800 and 22200 nT are left out, so a small difference from the field the flight judged
        // cannot fail the test.
        if (std::fabs(plant::norm(field) - 22000e-9) > 200e-9) {
            EXPECT_EQ(r.inSaa, plant::norm(field) < 22000e-9);
        }
    }
    EXPECT_TRUE(s.environment);
    EXPECT_EQ(s.saaSteps, saa);
    EXPECT_EQ(s.eclipseSteps, eclipse);
    // A 550 km orbit whose plane holds the Sun within 50 degrees is shadowed
    // for a third of each orbit; the anomaly takes some percent of a day.
    EXPECT_GT(s.eclipseShare(), 0.30);
    EXPECT_LT(s.eclipseShare(), 0.40);
    EXPECT_GT(s.saaShare(), 0.01);
    EXPECT_LT(s.saaShare(), 0.15);
    std::printf("a day at 550 km: SAA %.2f %%, eclipse %.2f %%\n", 100 * s.saaShare(), 100 * s.eclipseShare());

    // The box: everywhere, and nowhere.
    Mission everywhere = m, nowhere = m;
    // The edges run south, north, west, east. With a box set the field no longer decides: this one
    // counts every step, where the threshold counted under 15 percent.
    everywhere.environment.saaBox = LatLonBox{-90 * degree, 90 * degree, -180 * degree, 180 * degree};
    // One degree of latitude, from 179 east over the date line to 179 west; none of the day's
    // steps may be counted in it.
    nowhere.environment.saaBox = LatLonBox{-10 * degree, -9 * degree, 179 * degree, -179 * degree};
    FlightSummary all, none;
    flown(everywhere, &all);
    flown(nowhere, &none);
    EXPECT_EQ(all.saaSteps, all.steps);
    EXPECT_EQ(none.saaSteps, 0u);
}

// A flight along the element set's orbit, the position SGP4's bit for bit;
// a set that decays stops the flight with the error and the time.
TEST(Environment, AnElementSetsOrbitAndItsEnd) {
    const Mission m = parse("[orbit]\nkind = \"tle\"\ntle = [\"" + line1 + "\", \"" + line2 +
                            "\"]\n[[phase]]\nmode = 3\nduration_s = 100\n");
    EXPECT_EQ(m.environment.epoch.hour, 12);  // the set's epoch, without one of the mission's
    ClosedLoop loop(m, 1, false);
    simulation::Stepper stepper(simulation::StepPath::direct);
    FlightRow row;
    // Ten steps of 0.2 s make 2 s, and SGP4 takes minutes, hence 2.0 / 60.0 below.
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(loop.fly(stepper, {}, row));
    orbit::Sgp4State teme;
    ASSERT_EQ(orbit::sgp4Propagate(m.environment.satellite, 2.0 / 60.0, teme), orbit::Sgp4Error::none);
    // SGP4 answers in the TEME frame, so its state is turned into the spacecraft's inertial frame
    // before the bits are compared.
    const orbit::EciState eci = orbit::temeToEci(teme);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(eci.position[i], loop.craft().position()[i]);

    // A decaying set: the flight ends where SGP4 first fails.
    const std::string decaying1 = "1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894";
    const std::string decaying2 = "2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490";
    // Steps of 60 s fall on whole minutes, the unit of the search below, so the flight and the
    // search ask SGP4 about the same instants. 999960 s allow 16666 of them.
    const Mission d = parse("[orbit]\nkind = \"tle\"\ntle = [\"" + decaying1 + "\", \"" + decaying2 +
                            "\"]\n[flight]\ncontrol_period_s = 60\nsubsteps = 1\n[[phase]]\nmode = 3\nduration_s = 999960\n");
    double decay = 0.0;
    orbit::Sgp4Error error = orbit::Sgp4Error::none;
    // Looks for the first whole minute at which SGP4 reports an error, without the flight. The
    // bound on k ends the test if the set does not fail.
    for (int k = 1;; ++k) {
        if ((error = orbit::sgp4Propagate(d.environment.satellite, k, teme)) != orbit::Sgp4Error::none) {
            decay = k * 60.0;
            break;
        }
        ASSERT_LT(k, 100000);
    }
    FlightSummary s;
    const std::vector<FlightRow> rows = flown(d, &s);
    ASSERT_TRUE(s.nonFinite);
    // A row carries the time its step began. The failing step is still recorded, so it began one
    // period of 60 s before the first bad minute.
    EXPECT_EQ(rows.back().time + 60.0, decay);
    EXPECT_NE(s.nonFinite->message.find(sgp4ErrorText(error)), std::string::npos) << s.nonFinite->message;
    char at[64];
    // 17 significant digits give back a double exactly, and a whole number prints without a
    // fraction, as in 6000.
    std::snprintf(at, sizeof at, "at t = %.17g s", decay);
    EXPECT_NE(s.nonFinite->message.find(at), std::string::npos) << s.nonFinite->message;
    EXPECT_TRUE(s.failed(d));
}

// The orbit with J2's secular drift: the flight's position is the orbit's,
// bit for bit, and a sun-synchronous one turns its node with the mean Sun.
TEST(Environment, AnOrbitWithJ2) {
    const Mission m = parse("[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n[orbit]\nkind = \"kepler_j2\"\n"
                            "altitude_km = 550\neccentricity = 0.001\nsun_synchronous = true\nraan_deg = 40\n"
                            "arg_perigee_deg = 90\nmean_anomaly_deg = 10\n[[phase]]\nmode = 3\nduration_s = 10\n");
    const orbit::KeplerElements& k = m.environment.kepler;
    EXPECT_EQ(m.environment.orbit, OrbitKind::keplerJ2);
    // The text gives no inclination; it follows from sun_synchronous and the size and shape of the
    // orbit.
    EXPECT_NEAR(k.inclination / degree, 97.59, 0.01);
    EXPECT_EQ(k.raan, 40.0 * degree);
    EXPECT_EQ(k.meanAnomaly, 10.0 * degree);
    ClosedLoop loop(m, 1, false);
    simulation::Stepper stepper(simulation::StepPath::direct);
    FlightRow row;
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(loop.fly(stepper, {}, row));
    // A second orbit from the same elements, asked for the end of 7 steps of 0.2 s, 1.4 s in all.
    const orbit::KeplerJ2Orbit o(k);
    std::array<double, 3> p, v;
    o.at(1.4, p, v);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(p[i], loop.craft().position()[i]);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(v[i], loop.craft().velocity()[i]);
}

// A gyro whose bias alone is above the threshold keeps the detumble going
// to its full length; the true rate would have ended it.
TEST(Environment, TheGyroDecidesTheEndOfTheDetumble) {
    // The phase may end early once the rate has stayed under 0.5 deg/s for 20 s; otherwise it runs
    // its 3000 s.
    const std::string detumble =
        "[[phase]]\nmode = 0\nduration_s = 3000\nuntil_detumbled = true\nrate_threshold_deg_s = 0.5\n"
        "hold_s = 20\n[[phase]]\nmode = 3\nduration_s = 1\n";
    const std::string epoch = "[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n";
    FlightSummary truth, biased, quiet;
    flown(parse(epoch + detumble), &truth);
    flown(parse(epoch + "[sensors]\ngyro = { bias_deg_h = [3600, 0, 0] }\n" + detumble), &biased);  // 1 deg/s
    // 0.15 deg per root hour is 0.0025 deg per root second, which over a 0.2 s step is a rate
    // noise of about 0.006 deg/s, far under the threshold.
    flown(parse(epoch + "[sensors]\ngyro = { arw_deg_rt_h = 0.15 }\n" + detumble), &quiet);
    ASSERT_TRUE(truth.phases[0].detumbledAfter);
    EXPECT_LT(truth.phases[0].end, 3000.0);
    EXPECT_EQ(biased.phases[0].end, 3000.0);
    // A small noise still lets it end.
    EXPECT_LT(quiet.phases[0].end, 3000.0);
}

// Mode 1 aims its boresight at the Sun of the step's instant.
TEST(Environment, TheSunTargetIsTheEphemerisAtEachStep) {
    const Mission m = parse("[mission]\nepoch = \"2026-06-21T00:00:00Z\"\n[[phase]]\nmode = 1\n"
                            "target = \"sun\"\nduration_s = 20\n");
    const std::vector<FlightRow> rows = flown(m);
    // 20 s at 0.2 s a step; an empty flight would let the loop below pass with nothing checked.
    ASSERT_EQ(rows.size(), 100u);
    for (const FlightRow& r : rows) {
        const environment::Vector3 sun = environment::sunDirectionEci(m.environment.epoch, r.time);
        // Port 2 is in2, the inertial target of mode 1.
        for (int k = 0; k < 3; ++k) EXPECT_SAME_BITS(sun[k], r.inputs.port(2)[k]);
    }
    // The sine of 23.4 degrees is 0.397, so the bound lies just below it.
    EXPECT_GT(rows[0].inputs.port(2)[2], 0.39);  // the solstice: declination 23.4 degrees
}

// Two flags come first and the three torque components after them, so component i of the torque is
// column 2 + i; the flags are written as 1.0 and 0.0.
TEST(Environment, TheTrajectoryHasTheEnvironmentsColumnsOnlyWithIt) {
    EXPECT_EQ(environmentColumns()[0], "in_saa");
    EXPECT_EQ(environmentColumns()[1], "in_eclipse");
    EXPECT_EQ(environmentColumns()[4], "disturbance_torque_z_nm");
    FlightRow r;
    r.inSaa = true;
    r.disturbance = plant::Vector3(1e-7, -2e-7, 0.0);
    double v[environmentColumnCount];
    environmentValues(r, v);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_SAME_BITS(-2e-7, v[3]);
}

}  // namespace
}  // namespace vesperlanthorn::flight

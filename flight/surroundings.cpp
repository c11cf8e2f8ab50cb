/*
 * Gives the flight its orbit, magnetic field and disturbance torque at time t. locate() finds
 * position, velocity and field, the field either exactly or between two stored samples; sample()
 * takes those results with the attitude and works out the South Atlantic Anomaly flag, the eclipse
 * flag and the torque in body axes. Positions are in metres here but in kilometres for the
 * environment functions. Field samples and any SGP4 error are kept between calls.
 */
#include "flight/surroundings.h"

#include <cmath>

#include "environment/atmosphere.h"
#include "environment/earth_rotation.h"
#include "environment/eclipse.h"
#include "environment/geodesy.h"
#include "environment/sun.h"
#include "orbit/teme.h"

namespace vesperlanthorn::flight {
namespace {

using plant::Vector3;

environment::Vector3 kilometres(const Vector3& m) { return {m[0] * 1e-3, m[1] * 1e-3, m[2] * 1e-3}; }

}  // namespace

std::string sgp4ErrorText(orbit::Sgp4Error e) {
    switch (e) {
        case orbit::Sgp4Error::meanEccentricity: return "SGP4 error 1: mean eccentricity outside [-0.001, 1)";
        case orbit::Sgp4Error::meanMotion: return "SGP4 error 2: mean motion not above 0";
        case orbit::Sgp4Error::perturbedEccentricity: return "SGP4 error 3: perturbed eccentricity outside [0, 1]";
        case orbit::Sgp4Error::semiLatusRectum: return "SGP4 error 4: semi-latus rectum below 0";
        case orbit::Sgp4Error::decayed: return "SGP4 error 6: decayed (radius below one Earth radius)";
        case orbit::Sgp4Error::none: break;
    }
    return "SGP4: no error";
}

FlightSurroundings::FlightSurroundings(const EnvironmentSpec& spec, const plant::SpacecraftSpec& craft)
    : spec_(spec),
      inertia_(craft.inertia),
      circular_(craft.orbit),
      kepler_(spec.kepler),
      dipole_(craft.earthAngle) {
    if (spec.field == FieldModel::igrf13) {
        // The coefficients of the epoch serve the whole flight: the secular
        // variation moves the field by some tens of nT a year.
        coefficients_ = environment::igrfCoefficients(environment::decimalYear(spec.epoch));
    }
}

bool FlightSurroundings::orbitAt(double t, Vector3& position, Vector3& velocity) {
    if (spec_.orbit == OrbitKind::circular) {
        circular_.at(t, position, velocity);
        return true;
    }
    if (spec_.orbit == OrbitKind::keplerJ2) {
        std::array<double, 3> p, v;
        kepler_.at(t, p, v);
        position = {p[0], p[1], p[2]};
        velocity = {v[0], v[1], v[2]};
        return true;
    }
    orbit::Sgp4State teme;
    // SGP4 counts in minutes while t is in seconds, so t = 90 adds 1.5 to the offset. Of the three
    // orbit models only this one can report failure.
    const orbit::Sgp4Error e = orbit::sgp4Propagate(spec_.satellite, spec_.tleOffset + t / 60.0, teme);
    if (e != orbit::Sgp4Error::none) {
        error_ = e;
        failedAt_ = t;
        return false;
    }
    const orbit::EciState eci = orbit::temeToEci(teme);
    position = {eci.position[0], eci.position[1], eci.position[2]};
    velocity = {eci.velocity[0], eci.velocity[1], eci.velocity[2]};
    return true;
}

Vector3 FlightSurroundings::exactField(double t, const Vector3& position) const {
    if (spec_.field == FieldModel::dipole) return dipole_.inertial(position, t);
    const double gmst = environment::gmstIau1982(spec_.epoch, t);
    // The field model works in Earth-fixed axes, so the position is turned into them and the
    // result turned back with the same sidereal angle.
    const environment::Vector3 fixed = environment::eciToEcef(kilometres(position), gmst);
    const environment::Vector3 b =
        environment::ecefToEci(environment::igrfFieldEcef(coefficients_, fixed), gmst);
    return {b[0] * 1e-9, b[1] * 1e-9, b[2] * 1e-9};
}

Vector3 FlightSurroundings::sampleField(std::int64_t index) {
    const double t = static_cast<double>(index) * spec_.fieldInterval;
    Vector3 position, velocity;
    // The NaN is only a filler: orbitAt() has already set error_, which locate() tests before it
    // uses new samples.
    if (!orbitAt(t, position, velocity)) return Vector3::Constant(std::nan(""));
    return exactField(t, position);
}

bool FlightSurroundings::locate(double t, Vector3& position, Vector3& velocity, Vector3& field) {
    Vector3 p, v;
    if (!orbitAt(t, p, v)) return false;
    // Written as a negation so that a zero, negative or NaN interval takes the exact field and
    // does not reach the division below.
    if (spec_.field == FieldModel::dipole || !(spec_.fieldInterval > 0.0)) {
        field = exactField(t, p);
    } else {
        // With a 10 s interval, t = 25 gives index 2, samples at 20 s and 30 s, and s = 0.5,
        // halfway between them.
        const std::int64_t index = static_cast<std::int64_t>(std::floor(t / spec_.fieldInterval));
        // Samples are computed only when t enters another interval. A step to the next index
        // reuses after_, while a longer jump computes both. The check for a negative sampleIndex_
        // matters at the start: going from -1 to 0 would otherwise pass as such a step and reuse
        // an after_ not yet filled.
        if (index != sampleIndex_) {
            // Time only moves forwards: the sample after is the next one's before.
            before_ = sampleIndex_ >= 0 && index == sampleIndex_ + 1 ? after_ : sampleField(index);
            after_ = sampleField(index + 1);
            sampleIndex_ = index;
            // The later sample can lie up to one interval ahead, so SGP4 may fail here though the
            // orbit at t itself was found.
            if (error_ != orbit::Sgp4Error::none) return false;
        }
        const double from = static_cast<double>(index) * spec_.fieldInterval;
        const double s = (t - from) / spec_.fieldInterval;
        field = before_ + s * (after_ - before_);
    }
    position = p;
    velocity = v;
    return true;
}

EnvironmentSample FlightSurroundings::sample(double t, const plant::Quaternion& attitude,
                                             const Vector3& position, const Vector3& velocity,
                                             const Vector3& field) const {
    EnvironmentSample s;
    if (spec_.saaBox) {
        const double gmst = environment::gmstIau1982(spec_.epoch, t);
        const environment::Geodetic g = environment::geodeticFromGeocentric(
            environment::geocentricFromEcef(environment::eciToEcef(kilometres(position), gmst)));
        const LatLonBox& b = *spec_.saaBox;
        // A box with west above east crosses the date line, so a longitude need only pass one
        // side: with west 170 and east -170 degrees, 175 is inside and 0 is not.
        const bool longitude = b.west <= b.east ? g.longitude >= b.west && g.longitude <= b.east
                                                : g.longitude >= b.west || g.longitude <= b.east;
        s.inSaa = g.latitude >= b.south && g.latitude <= b.north && longitude;
    } else {
        s.inSaa = plant::norm(field) < spec_.saaThreshold;
    }
    const environment::Vector3 km = kilometres(position);
    const environment::Vector3 sun = environment::sunPositionEci(spec_.epoch, t);
    const environment::Illumination light = environment::conicalShadow(km, sun);
    // Partial shadow counts as eclipse too; the solar pressure torque below uses the finer light
    // fraction.
    s.inEclipse = light.shadow != environment::Shadow::sunlit;

    // Turns inertial vectors into body axes, in which the torques are worked out and summed.
    const plant::Matrix3 a = plant::attitudeMatrix(attitude);
    Vector3 torque = Vector3::Zero();
    if (spec_.gravityGradient) {
        torque += disturbances::gravityGradientTorque(inertia_, plant::times(a, position));
    }
    if (spec_.residualDipole) {
        torque += disturbances::residualDipoleTorque(spec_.dipole, plant::times(a, field));
    }
    if (spec_.drag) {
        const double density = environment::atmosphericDensity(environment::geodeticAltitude(km));
        torque += disturbances::dragTorque(
            spec_.dragSurface, spec_.dragCoefficient, density,
            plant::times(a, disturbances::velocityRelativeToAtmosphere(position, velocity)));
    }
    if (spec_.solarPressure) {
        // The Sun's position comes in kilometres, so it is scaled to metres before the
        // spacecraft's position is taken away.
        const Vector3 toSun = Vector3{sun[0] * 1e3, sun[1] * 1e3, sun[2] * 1e3} - position;
        const double distance = plant::norm(toSun);
        torque += disturbances::solarPressureTorque(spec_.solarSurface, spec_.reflectivity,
                                                    plant::times(a, toSun * (1.0 / distance)),
                                                    distance, light.fraction);
    }
    s.torque = torque;
    return s;
}

}  // namespace vesperlanthorn::flight

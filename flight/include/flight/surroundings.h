// The low-orbit environment a mission may fly in: a date, the IGRF field,
// the South Atlantic Anomaly, the Sun and the Earth's shadow, the
// disturbance torques, an orbit from an element set, a rate gyro. A mission
// without its tables flies the plant's circular orbit and dipole, exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "disturbances/gyro.h"
#include "disturbances/torques.h"
#include "environment/calendar.h"
#include "environment/igrf.h"
#include "orbit/kepler_j2.h"
#include "orbit/sgp4.h"
#include "plant/orbit.h"
#include "plant/geomagnetic.h"
#include "plant/spacecraft.h"
#include "plant/surroundings.h"

namespace vesperlanthorn::flight {

enum class FieldModel { dipole, igrf13 };
enum class OrbitKind { circular, keplerJ2, tle };

// A latitude and longitude box (geodetic, rad), longitudes east; a box
// whose west edge lies east of its east edge crosses 180 degrees.
struct LatLonBox {
    double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
};

struct EnvironmentSpec {
    bool present = false;          // the mission has the environment's tables
    environment::UtcTime epoch;    // t = 0 of the flight, UTC
    FieldModel field = FieldModel::dipole;
    double fieldInterval = 4.0;    // s between IGRF evaluations (interpolated between)
    double saaThreshold = 22000e-9;  // T: inside where |B| is below it
    std::optional<LatLonBox> saaBox;  // instead of the threshold
    bool gravityGradient = false;
    bool residualDipole = false;
    plant::Vector3 dipole = plant::Vector3::Zero();  // A m^2, body axes
    bool drag = false;
    disturbances::Surface dragSurface;
    double dragCoefficient = 2.2;
    bool solarPressure = false;
    disturbances::Surface solarSurface;
    double reflectivity = 0.0;
    OrbitKind orbit = OrbitKind::circular;
    orbit::KeplerElements kepler;    // OrbitKind::keplerJ2
    orbit::Sgp4Satellite satellite;  // OrbitKind::tle
    double tleOffset = 0.0;          // minutes from the set's epoch to the flight's
    std::optional<disturbances::GyroSpec> gyro;
};

// "SGP4 error 6: decayed (radius below one Earth radius)", ...
std::string sgp4ErrorText(orbit::Sgp4Error e);

// What the environment says of one instant, for the trajectory and summary.
struct EnvironmentSample {
    bool inSaa = false;
    bool inEclipse = false;        // any part of the Sun hidden
    plant::Vector3 torque = plant::Vector3::Zero();  // N m, body axes, the disturbances' sum
};

// One flight's surroundings: the orbit and field (the IGRF evaluated every
// fieldInterval seconds and interpolated linearly in time between, in ECI),
// and the disturbances at the start of each step.
class FlightSurroundings : public plant::Surroundings {
public:
    FlightSurroundings(const EnvironmentSpec& spec, const plant::SpacecraftSpec& craft);

    bool locate(double t, plant::Vector3& position, plant::Vector3& velocity,
                plant::Vector3& field) override;

    // The field of the model itself at t (no interpolation), T, ECI.
    plant::Vector3 exactField(double t, const plant::Vector3& position) const;

    // At the start of a step: the SAA, the shadow and the disturbance
    // torques on a body of `inertia` at `attitude`.
    EnvironmentSample sample(double t, const plant::Quaternion& attitude, const plant::Vector3& position,
                             const plant::Vector3& velocity, const plant::Vector3& field) const;

    // The time and the SGP4 error of the last failed locate.
    double failedAt() const { return failedAt_; }
    orbit::Sgp4Error error() const { return error_; }

private:
    bool orbitAt(double t, plant::Vector3& position, plant::Vector3& velocity);
    plant::Vector3 sampleField(std::int64_t index);

    const EnvironmentSpec& spec_;
    plant::Matrix3 inertia_;
    plant::CircularOrbit circular_;
    orbit::KeplerJ2Orbit kepler_;
    plant::DipoleField dipole_;
    environment::GaussCoefficients coefficients_{};
    // The two IGRF samples around the time last asked for.
    std::int64_t sampleIndex_ = -1;
    plant::Vector3 before_ = plant::Vector3::Zero(), after_ = plant::Vector3::Zero();
    double failedAt_ = 0.0;
    orbit::Sgp4Error error_ = orbit::Sgp4Error::none;
};

}  // namespace vesperlanthorn::flight

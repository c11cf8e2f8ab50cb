/*
 * Computes the gravity gradient, magnetic, drag and solar pressure torques on a body at one
 * instant. Vectors arrive in ECI and are turned into body axes before each torque function sees
 * them. Lengths are in metres here but in kilometres in the environment models, so they are
 * converted on the way in and out.
 */
#include "disturbances/environment_torques.h"

#include "environment/atmosphere.h"
#include "environment/eclipse.h"
#include "environment/geodesy.h"
#include "environment/sun.h"

namespace vesperlanthorn::disturbances {

DisturbanceTorques disturbanceTorques(const DisturbanceModel& model, const Quaternion& attitude,
                                      const Vector3& position, const Vector3& velocity,
                                      const Vector3& field, const environment::UtcTime& epoch,
                                      double seconds) {
    const Matrix3 a = plant::attitudeMatrix(attitude);
    DisturbanceTorques t;
    t.gravityGradient = gravityGradientTorque(model.inertia, plant::times(a, position));
    t.magnetic = residualDipoleTorque(model.residualDipole, plant::times(a, field));

    // The environment works in km. The geodetic altitude does not depend on
    // the turn about the pole, so ECI serves as Earth-fixed here.
    const environment::Vector3 km = {position[0] * 1e-3, position[1] * 1e-3, position[2] * 1e-3};
    // The velocity relative to the air is formed in ECI, where position and velocity are given,
    // and only then turned into body axes.
    t.drag = dragTorque(model.drag, model.dragCoefficient,
                        environment::atmosphericDensity(environment::geodeticAltitude(km)),
                        plant::times(a, velocityRelativeToAtmosphere(position, velocity)));

    const environment::Vector3 sun = environment::sunPositionEci(epoch, seconds);
    const double seen = environment::conicalShadow(km, sun).fraction;
    // The Sun's position comes in km and must be in metres before the position is subtracted.
    const Vector3 toSun = Vector3{sun[0] * 1e3, sun[1] * 1e3, sun[2] * 1e3} - position;
    const double distance = plant::norm(toSun);
    t.solarPressure = solarPressureTorque(model.solar, model.reflectivity,
                                          plant::times(a, toSun * (1.0 / distance)), distance, seen);
    return t;
}

}  // namespace vesperlanthorn::disturbances

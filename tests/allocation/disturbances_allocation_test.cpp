// The environment models the flight will call every step allocate
// nothing: the four disturbance torques at an instant (with the density,
// the Sun and the shadow they take from the environment) and the gyro.
#include <gtest/gtest.h>

#include <cmath>

#include "counting_allocator.h"
#include "disturbances/environment_torques.h"
#include "disturbances/gyro.h"
#include "plant/orbit.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

TEST(Disturbances, AllocateNothingPerEvaluation) {
    disturbances::DisturbanceModel model;
    model.inertia.diagonal() << 1.0, 1.2, 0.5;
    model.residualDipole = plant::Vector3(0.01, 0.0, 0.02);
    model.drag.area = 0.1;
    model.drag.centreOfPressure = plant::Vector3(0.0, 0.01, 0.02);
    model.solar.area = 0.3;
    model.solar.normal = plant::Vector3(0.0, 0.0, 1.0);
    disturbances::GyroSpec spec;
    spec.angleRandomWalk = 1e-5;
    spec.rateRandomWalk = 1e-8;
    disturbances::Gyro gyro(spec, 0.1, 5);
    const plant::CircularOrbit orbit(plant::OrbitElements{550e3, 1.7, 0.2, 0.0});
    const environment::UtcTime epoch{2024, 6, 1, 0, 0, 0.0};
    plant::Vector3 sum = plant::Vector3::Zero();

    const AllocationCounts before = allocationCounts();
    for (int k = 0; k < 2000; ++k) {  // most of an orbit, through its shadow
        const double t = 3.0 * k;
        plant::Vector3 r, v;
        orbit.at(t, r, v);
        const plant::Quaternion q = plant::fromRotationVector(plant::Vector3(0.001 * k, 0.2, -0.1));
        sum += disturbances::disturbanceTorques(model, q, r, v, plant::Vector3(1e-5, 2e-5, -3e-5), epoch, t)
                   .total();
        sum += gyro.read(plant::Vector3(0.0, -1e-3, 0.0));
    }
    const AllocationCounts calls = allocationCounts() - before;
    EXPECT_EQ(0u, calls.total()) << calls.news << " new, " << calls.mallocs << " malloc";
    EXPECT_TRUE(std::isfinite(sum[0] + sum[1] + sum[2]));
}

}  // namespace
}  // namespace vesperlanthorn

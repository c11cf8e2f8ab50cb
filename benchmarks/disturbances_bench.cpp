// What the environment's models would add to a flight step: one evaluation
// of each disturbance torque, of the Sun, the shadows and the density, of
// the gyro, and of all four torques at an instant as disturbanceTorques
// takes them from the environment. States come from a ring of points along
// an orbit prepared outside the timed loop. The flight does not use these
// yet; BM_FlightStep is today's step to set them against.
#include <array>
#include <cmath>

#include "bench_support.h"
#include "disturbances/environment_torques.h"
#include "disturbances/gyro.h"
#include "disturbances/torques.h"
#include "environment/atmosphere.h"
#include "environment/eclipse.h"
#include "environment/geodesy.h"
#include "environment/igrf.h"
#include "environment/sun.h"
#include "plant/algebra.h"
#include "plant/orbit.h"

namespace vesperlanthorn::benchmarks {
namespace {

using plant::Quaternion;
using plant::Vector3;

// One prepared input for an evaluation. The vectors are held in the frame they were made in, and
// the cases that need body axes turn them with the attitude inside the timed call.
struct Point {
    Quaternion attitude;
    Vector3 position, velocity, field;
    // The same position scaled by 1e-3, since the environment's functions take their own vector
    // type in kilometres.
    environment::Vector3 km;
    double seconds;
};

// Built on the first call and then shared by every case, so all the models see the same 256
// points.
const std::array<Point, ringSize>& ring() {
    static const std::array<Point, ringSize> points = [] {
        std::array<Point, ringSize> p{};
        const plant::CircularOrbit orbit(plant::OrbitElements{550e3, 1.7, 0.3, 0.0});
        for (std::size_t i = 0; i < ringSize; ++i) {
            const auto x = static_cast<double>(i);
            // The points split one period evenly and leave out its end: i = 128 is half a period
            // and i = 255 is 255/256 of it, so the wrap back to 0 carries on round the orbit.
            const double t = orbit.period() * x / static_cast<double>(ringSize);
            orbit.at(t, p[i].position, p[i].velocity);
            // The third component climbs from -0.5 at i = 0 to 2.05 at i = 255, so the attitude
            // differs from point to point.
            p[i].attitude = plant::fromRotationVector(Vector3(0.3 * std::sin(0.1 * x), 0.2, -0.5 + 0.01 * x));
            // A made-up field that varies with the index; it is not computed from the position.
            p[i].field = Vector3(2e-5 * std::cos(0.2 * x), -1e-5, 3e-5 * std::sin(0.3 * x));
            p[i].km = {p[i].position[0] * 1e-3, p[i].position[1] * 1e-3, p[i].position[2] * 1e-3};
            p[i].seconds = t;
        }
        return p;
    }();
    return points;
}

disturbances::DisturbanceModel model() {
    disturbances::DisturbanceModel m;
    // The matrix must stay symmetric: 0.01, -0.02 and 0.03 each appear twice, mirrored across the
    // diagonal.
    m.inertia << 0.9, 0.01, -0.02, 0.01, 1.1, 0.03, -0.02, 0.03, 0.4;
    m.residualDipole = Vector3(0.01, -0.005, 0.02);
    m.drag.area = 0.06;
    m.drag.centreOfPressure = Vector3(0.01, 0.02, -0.03);
    m.solar.area = 0.3;
    m.solar.normal = Vector3(0.0, 0.0, 1.0);
    m.solar.centreOfPressure = Vector3(0.02, -0.01, 0.0);
    m.reflectivity = 0.3;
    return m;
}

const environment::UtcTime epoch{2024, 3, 1, 0, 0, 0.0};

// One evaluation per point of the ring, ns per evaluation.
template <typename Evaluate>
void perPoint(benchmark::State& state, Evaluate evaluate) {
    // Fetched before the loop, so building the ring on first use is not timed.
    const auto& points = ring();
    std::size_t i = 0;
    for (auto _ : state) {
        auto result = evaluate(points[i]);
        benchmark::DoNotOptimize(result);
        // The mask wraps the index because ringSize is a power of two: 255 + 1 = 256, and 256 &
        // 255 = 0.
        i = (i + 1) & (ringSize - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// The argument picks one model. Each case does its one-off setup first and then calls perPoint
// once, as a benchmark's state can be looped over only once.
void BM_Disturbance(benchmark::State& state) {
    const disturbances::DisturbanceModel m = model();
    switch (state.range(0)) {
    case 0:
        state.SetLabel("gravity gradient");
        perPoint(state, [&](const Point& p) {
            return disturbances::gravityGradientTorque(m.inertia, plant::toBody(p.attitude, p.position));
        });
        break;
    case 1:
        state.SetLabel("residual dipole");
        perPoint(state, [&](const Point& p) {
            return disturbances::residualDipoleTorque(m.residualDipole, plant::toBody(p.attitude, p.field));
        });
        break;
    case 2:
        state.SetLabel("drag with the density");
        perPoint(state, [&](const Point& p) {
            // The altitude, the density and the relative flow are all worked out per evaluation,
            // so the figure covers the whole chain and not the torque alone.
            const double altitude = environment::geodeticAltitude(p.km);
            const Vector3 flow = plant::toBody(
                p.attitude, disturbances::velocityRelativeToAtmosphere(p.position, p.velocity));
            return disturbances::dragTorque(m.drag, m.dragCoefficient,
                                            environment::atmosphericDensity(altitude), flow);
        });
        break;
    case 3:
        state.SetLabel("Sun position");
        perPoint(state, [&](const Point& p) { return environment::sunPositionEci(epoch, p.seconds); });
        break;
    case 4:
        state.SetLabel("conical shadow");
        {
            // The Sun is placed once, ahead of the loop, so the shadow test is timed without the
            // cost of finding the Sun.
            const environment::Vector3 sun = environment::sunPositionEci(epoch, 0.0);
            perPoint(state, [&](const Point& p) { return environment::conicalShadow(p.km, sun); });
        }
        break;
    case 5:
        state.SetLabel("solar radiation pressure");
        {
            const Vector3 sun(0.6, -0.7, 0.38);
            perPoint(state, [&](const Point& p) {
                // The vector given above has a length of about 0.997, so unit() scales it, and
                // that is timed too. The distance is a constant, so no Sun position is computed
                // here.
                return disturbances::solarPressureTorque(m.solar, m.reflectivity,
                                                         plant::toBody(p.attitude, plant::unit(sun)),
                                                         disturbances::astronomicalUnitMetres, 1.0);
            });
        }
        break;
    case 6:
        state.SetLabel("all four from the environment");
        perPoint(state, [&](const Point& p) {
            return disturbances::disturbanceTorques(m, p.attitude, p.position, p.velocity, p.field, epoch,
                                                    p.seconds);
        });
        break;
    case 7:
        state.SetLabel("gyro");
        {
            disturbances::GyroSpec spec;
            spec.angleRandomWalk = 5e-5;
            spec.rateRandomWalk = 1e-7;
            // One gyro serves the whole loop, with a fixed seed so that runs are repeatable.
            disturbances::Gyro gyro(spec, 0.1, 42);
            // Point has no body rate, so the field vector serves as the changing input.
            perPoint(state, [&](const Point& p) { return gyro.read(p.field); });
        }
        break;
    default:
        state.SetLabel("IGRF-13 field to degree 13 (for comparison)");
        {
            // The coefficients are prepared once for the date; only the field evaluation is timed.
            const environment::GaussCoefficients k = environment::igrfCoefficients(2024.2);
            perPoint(state, [&](const Point& p) { return environment::igrfFieldEcef(k, p.km); });
        }
        break;
    }
}

}  // namespace

void registerDisturbanceBenchmarks() {
    // DenseRange includes both ends, so this makes nine runs; 8 has no case of its own and reaches
    // the default, the IGRF field.
    benchmark::RegisterBenchmark("BM_Disturbance", BM_Disturbance)->ArgName("model")->DenseRange(0, 8);
}

}  // namespace vesperlanthorn::benchmarks

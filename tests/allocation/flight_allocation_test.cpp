// The flight loop allocates nothing per control step: a flight of twice the
// steps makes exactly as many heap calls (all of them setting the flight
// up), with or without its twin, on either step path.
#include <gtest/gtest.h>

#include <string>

#include "counting_allocator.h"
#include "flight/flight.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

AllocationCounts flightCalls(const flight::Mission& mission, bool twin, simulation::StepPath path) {
    flight::FlightOptions o;
    o.twin = twin;
    o.path = path;
    const AllocationCounts before = allocationCounts();
    { const flight::FlightSummary s = flight::fly(mission, o); }
    return allocationCounts() - before;
}

// With `environment`, every model of it on: the IGRF, the four torques,
// the gyro, the sun target.
flight::Mission tour(int seconds, bool environment = false) {
    const std::string d = std::to_string(seconds);
    const std::string models =
        "[mission]\nepoch = \"2026-03-20T12:00:00Z\"\n[environment]\nfield = \"igrf13\"\n"
        "[disturbances]\ngravity_gradient = true\nresidual_dipole = true\ndrag = true\n"
        "solar_pressure = true\n[sensors]\ngyro = { arw_deg_rt_h = 0.15, rrw_deg_h_rt_h = 0.05 }\n";
    return flight::parseMission(
        (environment ? models : std::string()) +
        "[[phase]]\nmode = 0\nduration_s = " + d + "\nfaults = [{ count = 2 }]\n"
        "[[phase]]\nmode = 2\nduration_s = " + d + "\nfaults = [{ count = 2 }]\n"
        "[[phase]]\nmode = 1\nduration_s = " + d + "\n" + (environment ? "target = \"sun\"\n" : ""),
        "tour.toml", ".");
}

TEST(FlightLoop, AllocatesNothingPerStep) {
    for (const bool environment : {false, true}) {
        const flight::Mission shortFlight = tour(20, environment), longFlight = tour(40, environment);
        for (const bool twin : {false, true}) {
            for (const simulation::StepPath path : {simulation::StepPath::direct, simulation::StepPath::block}) {
                const AllocationCounts a = flightCalls(shortFlight, twin, path);
                const AllocationCounts b = flightCalls(longFlight, twin, path);
                EXPECT_EQ(a.news, b.news) << "twin " << twin << ", environment " << environment;
                EXPECT_EQ(a.mallocs, b.mallocs) << "twin " << twin << ", environment " << environment;
                EXPECT_EQ(a.news, a.deletes);
                EXPECT_GT(a.news, 0u);  // the set-up is seen, so a zero per step means something
            }
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn

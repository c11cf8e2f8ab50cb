// The step path must never touch the heap: not directly through stepEntry,
// not through the block's flagged output call, in no mode, with or without
// faults, and not on the first step that initialises the stores.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/step/step.h"
#include "counting_allocator.h"
#include "test_support/fresh_stores.h"
#include "test_support/step_io.h"

#include "host/block_driver.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;
using testing::StepInputs;

// Two control tests first show that the counters move for known heap calls, so that the zeros
// asserted later carry weight. The StepPath suite then runs each combination of mode, fault count
// and call path for this many steps and demands that no counter moved. Each test measures alike:
// snapshot the process-wide counts, run the code, subtract the first snapshot from a second.
// Whatever may allocate, such as the input ring or the driver, has to be built before the first
// snapshot.
constexpr int stepsPerCase = 100000;

// Keeps the compiler from folding a new/delete or malloc/free pair away.
template <typename T>
T* keep(T* p) {
    // The empty asm takes the pointer as input and claims to touch memory, so the compiler must
    // assume the block is used and keep the calls around it.
    asm volatile("" : : "g"(p) : "memory");
    return p;
}

struct Probe {
    const char* what;
    void (*allocate)();
};

// The positive control: without it a zero below could mean nothing is counted.
TEST(AllocationCounting, SeesEveryFormOfOperatorNew) {
    struct alignas(64) Wide {
        double v[8];
    };
    const Probe probes[] = {
        {"new", [] { delete keep(new int(1)); }},
        {"new[]", [] { delete[] keep(new double[4]); }},
        {"nothrow new", [] { delete keep(new (std::nothrow) int(2)); }},
        {"aligned new", [] { delete keep(new Wide{}); }},
        {"aligned new[]", [] { delete[] keep(new Wide[2]); }},
        {"vector growth", [] {
             std::vector<int> v;
             v.push_back(1);
             keep(v.data());
         }},
        {"string", [] {
             std::string s(100, 'x');
             keep(s.data());
         }},
    };
    for (const Probe& probe : probes) {
        const AllocationCounts before = allocationCounts();
        probe.allocate();
        const AllocationCounts seen = allocationCounts() - before;
        // At least one, since how often a container allocates is up to the library; the balance
        // below is exact because each probe frees what it took.
        EXPECT_GE(seen.news, 1u) << probe.what;
        EXPECT_EQ(seen.news, seen.deletes) << probe.what;
    }
}

TEST(AllocationCounting, SeesTheCAllocationFunctions) {
    // Without the replaced malloc its counters stay at zero, and the checks below could not hold.
    if (!testing::countsMalloc()) {
        GTEST_SKIP() << "malloc belongs to the sanitizer here; operator new is still counted";
    }
    const Probe probes[] = {
        {"malloc", [] { std::free(keep(std::malloc(24))); }},
        {"calloc", [] { std::free(keep(std::calloc(3, 8))); }},
        {"realloc", [] { std::free(keep(std::realloc(keep(std::malloc(8)), 4096))); }},
        {"aligned_alloc", [] { std::free(keep(std::aligned_alloc(64, 128))); }},
        // Inside the C library: proves the replacement reaches shared code.
        {"strdup", [] { std::free(keep(strdup("in the C library"))); }},
    };
    for (const Probe& probe : probes) {
        const AllocationCounts before = allocationCounts();
        probe.allocate();
        const AllocationCounts seen = allocationCounts() - before;
        // No equality is asked here: the realloc probe counts two mallocs (malloc, then realloc)
        // but one free.
        EXPECT_GE(seen.mallocs, 1u) << probe.what;
        EXPECT_GE(seen.frees, 1u) << probe.what;
    }
}

// Realistic inputs that change from step to step, prepared before counting.
std::vector<StepInputs> inputRing(double mode, std::uint32_t faultCount) {
    std::mt19937_64 rng(1234);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // The step loops index this with i % 64, so 100000 steps make 1562 full rounds plus 32 entries
    // and build no input while counting.
    std::vector<StepInputs> ring(64);
    for (StepInputs& in : ring) {
        for (double& x : in.in0) x = u(rng) * 5e-5;
        for (double& x : in.in1) x = u(rng);
        for (double& x : in.in2) x = u(rng);
        for (double& x : in.in3) x = u(rng);
        for (double& x : in.in4) x = u(rng);
        for (double& x : in.in5) x = u(rng);
        in.mode = mode;
        // The flag follows from the count: 0 leaves the fault input disabled, while 1 and 16 both
        // enable it.
        in.faultEnable = faultCount > 0 ? 1u : 0u;
        in.faultCount = faultCount;
    }
    return ring;
}

enum class Path { stepEntry, flaggedOutputCall };

struct Case {
    double mode;
    std::uint32_t faultCount;
    Path path;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    // GoogleTest takes only letters, digits and underscores here, so the mode goes through int:
    // 7.0 with 16 faults gives StepEntry_mode7_faults16, where std::to_string of the double would
    // add a decimal point.
    return std::string(c.path == Path::stepEntry ? "StepEntry" : "FlaggedCall104") + "_mode" +
           std::to_string(static_cast<int>(c.mode)) + "_faults" + std::to_string(c.faultCount);
}

class StepPath : public ::testing::TestWithParam<Case> {
protected:
    // Runs before the test body, outside the counted span, so the first counted step is the one
    // that starts from fresh stores.
    void SetUp() override { testing::freshStores(); }
};

TEST_P(StepPath, NeverAllocates) {
    const Case c = GetParam();
    const std::vector<StepInputs> ring = inputRing(c.mode, c.faultCount);
    std::array<double, 3> out0{}, out1{}, out2{};

    if (c.path == Path::stepEntry) {
        const AllocationCounts before = allocationCounts();
        for (int i = 0; i < stepsPerCase; ++i) {
            const StepInputs& in = ring[static_cast<std::size_t>(i) % ring.size()];
            stepEntry(in.in0.data(), in.in1.data(), in.in2.data(), in.in3.data(),
                      in.in4.data(), in.in5.data(), &in.mode, &in.faultEnable, &in.faultCount,
                      out0.data(), out1.data(), out2.data());
        }
        // Taken before the assertion, so that what gtest allocates for a failure message stays out
        // of the count.
        const AllocationCounts seen = allocationCounts() - before;
        EXPECT_EQ(0u, seen.total()) << "new " << seen.news << ", delete " << seen.deletes
                                    << ", malloc " << seen.mallocs << ", free " << seen.frees;
        return;
    }

    // It also outlives the second snapshot, so what its destructor frees is not counted.
    host::BlockDriver driver;  // the sizes call and set-up may allocate
    const AllocationCounts before = allocationCounts();
    for (int i = 0; i < stepsPerCase; ++i) {
        const StepInputs& in = ring[static_cast<std::size_t>(i) % ring.size()];
        std::memcpy(driver.input(0), in.in0.data(), sizeof in.in0);
        std::memcpy(driver.input(1), in.in1.data(), sizeof in.in1);
        std::memcpy(driver.input(2), in.in2.data(), sizeof in.in2);
        std::memcpy(driver.input(3), in.in3.data(), sizeof in.in3);
        std::memcpy(driver.input(4), in.in4.data(), sizeof in.in4);
        std::memcpy(driver.input(5), in.in5.data(), sizeof in.in5);
        *driver.input(6) = in.mode;
        *driver.faultInput(7) = in.faultEnable;
        *driver.faultInput(8) = in.faultCount;
        driver.step();
    }
    const AllocationCounts seen = allocationCounts() - before;
    EXPECT_EQ(0u, seen.total()) << "new " << seen.news << ", delete " << seen.deletes
                                << ", malloc " << seen.mallocs << ", free " << seen.frees;
}

std::vector<Case> allCases() {
    // Two paths, four modes and three fault counts make 24 cases, with the fault count changing
    // fastest.
    std::vector<Case> cases;
    for (Path path : {Path::stepEntry, Path::flaggedOutputCall}) {
        for (double mode : {0.0, 1.0, 2.0, 7.0}) {
            for (std::uint32_t faults : {0u, 1u, 16u}) {
                cases.push_back({mode, faults, path});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, StepPath, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace vesperlanthorn

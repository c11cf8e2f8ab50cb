// SGP4 allocates nothing: the record is plain data, and a propagation of
// every kind (near Earth, deep space with the resonance integration from
// the epoch, one that fails) makes no heap call.
#include <gtest/gtest.h>

#include "counting_allocator.h"
#include "orbit/sgp4.h"
#include "orbit/tle.h"

namespace vesperlanthorn {
namespace {

TEST(OrbitAllocation, InitAndPropagationMakeNoHeapCall) {
    const orbit::TwoLineElements sets[] = {
        orbit::parseTle("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                        "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667", "t", 1),
        orbit::parseTle("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                        "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656", "t", 1),
        orbit::parseTle("1 26900U 01039A   06106.74503247  .00000045  00000-0  10000-3 0  8290",
                        "2 26900   0.0164 266.5378 0003319  86.1794 182.2590  1.00273847 16981", "t", 1),
        orbit::parseTle("1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894",
                        "2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490", "t", 1),
    };
    double sum = 0.0;
    const testing::AllocationCounts before = testing::allocationCounts();
    for (const orbit::TwoLineElements& e : sets) {
        const orbit::Sgp4Satellite sat = orbit::sgp4Init(e);
        for (int k = 0; k < 240; ++k) {
            const double t = -2880.0 + 97.0 * k;
            orbit::Sgp4State s;
            if (orbit::sgp4Propagate(sat, t, s) == orbit::Sgp4Error::none) sum += s.position[0];
        }
    }
    const testing::AllocationCounts calls = testing::allocationCounts() - before;
    EXPECT_EQ(0u, calls.total()) << calls.news << " new, " << calls.mallocs << " malloc";
    EXPECT_NE(0.0, sum);
}

}  // namespace
}  // namespace vesperlanthorn

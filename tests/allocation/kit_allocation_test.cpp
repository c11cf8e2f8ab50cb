// A kit law's step allocates nothing, in either form, through the
// interface the flight flies it by; nor does a scrub, nor looking at its
// elements.
#include <gtest/gtest.h>

#include <cmath>

#include "counting_allocator.h"
#include "kit/law.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

TEST(KitLaws, AllocateNothingPerStep) {
    for (const kit::BuiltinLaw& b : kit::builtinLaws()) {
        for (kit::Form form : {kit::Form::single, kit::Form::triple}) {
            const auto law = b.make(form);
            kit::LawInputs in;
            in.period_s = 0.2;
            kit::LawOutputs out;
            double sum = 0.0;
            // Taken after the law is built, so whatever make(form) allocates stays out of the
            // count and only the loop is measured.
            const AllocationCounts before = allocationCounts();
            for (int k = 0; k < 1000; ++k) {
                const double t = 0.2 * k;
                in.field_T[0] = 3e-5 * std::cos(0.01 * t);
                in.field_T[1] = 3e-5 * std::sin(0.01 * t);
                in.field_T[2] = -1e-5;
                in.rate_radps[0] = 0.01 * std::sin(0.1 * t);
                // Elements 0 and 3 trace a unit circle, since cos² + sin² = 1, so the attitude
                // changes at every step without its norm drifting.
                in.q_BN[0] = std::cos(0.001 * k);
                in.q_BN[3] = std::sin(0.001 * k);
                law->step(in, out);
                // Runs after the step at k = 0, 64, ... 960, so 16 scrubs fall inside the counted
                // loop.
                if (k % 64 == 0) law->scrub();
                // Calling elements() here puts it under the count too. A NaN command[0] from any
                // step stays in the sum, so the single isfinite check at the end covers all 1000.
                sum += out.command[0] + static_cast<double>(law->elements().size());
            }
            const AllocationCounts calls = allocationCounts() - before;
            EXPECT_EQ(0u, calls.total()) << b.name << " form " << static_cast<int>(form) << ": "
                                         << calls.news << " new, " << calls.mallocs << " malloc";
            EXPECT_TRUE(std::isfinite(sum)) << b.name;
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn

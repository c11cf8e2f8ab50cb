// The twin holds one copy of every element under the block's names. A value
// corrupted in that copy must act exactly as the same value in all three
// copies of the block: with equal copies every vote returns copy 1, so the
// block is then the twin, bit for bit, through every law and every later
// step. This is what lets an upset hit "the same element and bit" in both.
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/snapshot.h"
#include "core/step/step.h"
#include "simulation/bit_flip.h"
#include "simulation/default_scenario.h"
#include "simulation/differs.h"
#include "simulation/stepping.h"
#include "single_copy/single_copy.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

using single_copy::SingleCopyController;
using simulation::DefaultScenario;
using simulation::StepOutputs;
using simulation::StepPorts;

StepPorts cleanStep(std::uint64_t i) {
    StepPorts p = DefaultScenario::inputsAt(i);
    p.in7 = 0;
    return p;
}

StepOutputs twinOutputs(const SingleCopyController& twin) {
    const single_copy::Outputs& o = twin.outputs();
    return {o.command[0], o.command[1], o.command[2], o.field[0], o.field[1],
            o.field[2],   o.angles[0],  o.angles[1],  o.angles[2]};
}

TEST(SingleCopyStores, HoldOneCopyOfEveryNamedElement) {
    const SingleCopyController twin;
    single_copy::SingleCopyStores stores = twin.stores();
    std::set<const double*> places;
    for (const ElementInfo& e : elementTable()) places.insert(&stores.element(e));
    EXPECT_EQ(elementTable().size(), places.size());
    const std::size_t expected[] = {21, 6, 15, 44, 6};
    std::size_t total = 0;
    for (std::size_t s = 0; s < storeCount; ++s) {
        EXPECT_EQ(expected[s], single_copy::singleCopyDoubleCount(static_cast<StoreId>(s)));
        total += expected[s];
    }
    EXPECT_EQ(elementTable().size(), total);
    // The block's first-step parameters, signed zeros included.
    testing::freshStores();
    modelInitialize();
    for (const ElementInfo& e : elementTable()) {
        EXPECT_IDENTICAL_BITS(elementCopy(e, 0), twin.stores().element(e)) << e.name;
    }
}

// Both run the built-in scenario without faults up to a step in each mode;
// there one bit of one element flips (all three copies of the block's), and
// the outputs of that step and of the 24 after it must be the same values
// (two NaNs count as the same), as must every element at the end.
TEST(SingleCopyStores, AFlipInTheCopyActsAsTheSameFlipInAllThreeCopiesOfTheBlock) {
    constexpr std::uint64_t starts[] = {60, 150, 250, 305, 360};  // modes 0, 1, 2, none, 1
    constexpr int bits[] = {0, 27, 51, 52, 61, 62, 63};
    constexpr std::uint64_t after = 24;
    std::size_t runs = 0;
    std::size_t changedOutputs = 0;
    for (const std::uint64_t start : starts) {
        testing::freshStores();
        SingleCopyController twinAtStart;
        StepOutputs o{};
        for (std::uint64_t i = 0; i < start; ++i) {
            simulation::stepDirect(cleanStep(i), o);
            twinAtStart.begin(cleanStep(i).value);
            twinAtStart.runLaw();
        }
        const auto blockAtStart = std::make_unique<StoreSnapshot>(takeSnapshot());
        std::vector<StepOutputs> clean(after + 1);
        for (std::uint64_t i = 0; i <= after; ++i) simulation::stepDirect(cleanStep(start + i), clean[i]);
        for (const ElementInfo& e : elementTable()) {
            for (const int bit : bits) {
                restoreSnapshot(*blockAtStart);
                SingleCopyController twin = twinAtStart;
                bool differsFromClean = false;
                for (std::uint64_t i = start; i <= start + after; ++i) {
                    const StepPorts p = cleanStep(i);
                    StepOutputs block{};
                    simulation::stepWithFaultPoint(
                        p,
                        [&] {
                            if (i != start) return;
                            for (int c = 0; c < copyCount; ++c) {
                                simulation::flipBits(elementCopy(e, c), bit);
                            }
                        },
                        block);
                    twin.begin(p.value);
                    if (i == start) simulation::flipBits(twin.stores().element(e), bit);
                    twin.runLaw();
                    const StepOutputs single = twinOutputs(twin);
                    for (int k = 0; k < 9; ++k) {
                        const auto kk = static_cast<std::size_t>(k);
                        ASSERT_FALSE(simulation::outputsDiffer(single[kk], block[kk]))
                            << e.name << " bit " << bit << " from step " << start << ", step "
                            << i << ", " << simulation::outputName(k) << ": single "
                            << testing::describe(single[kk]) << ", block "
                            << testing::describe(block[kk]);
                    }
                    differsFromClean = differsFromClean || simulation::countDiffering(clean[i - start], block) > 0;
                }
                for (const ElementInfo& x : elementTable()) {
                    for (int c = 0; c < copyCount; ++c) {
                        ASSERT_TRUE(testing::sameBits(twin.stores().element(x), elementCopy(x, c)))
                            << x.name << " copy " << c + 1 << " after " << e.name << " bit " << bit;
                    }
                }
                ++runs;
                changedOutputs += differsFromClean ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(std::size(starts) * std::size(bits) * elementTable().size(), runs);
    EXPECT_GT(changedOutputs, runs / 10);  // the flips must have reached the laws
}

}  // namespace
}  // namespace vesperlanthorn

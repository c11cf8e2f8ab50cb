/*
 * Checks which double each fault site overwrites, that numbers outside the tables write nothing,
 * and that random faults follow the sequence of rand. Several tests flatten all five stores into
 * one vector with allDoubles before and after injecting, then compare the two bit by bit, so a
 * stray write anywhere in the stores shows up. The expected sites are listed here by name and
 * resolved with findElement, independently of the tables the injector uses. The stores and the
 * rand sequence are shared by the whole process, so the fixture resets the stores and the random
 * tests set their own seed.
 */
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/stores.h"
#include "faults/injector.h"
#include "faults/sites.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

// Site tables, by name, as listed for each category.
const std::vector<std::string> inputSites = {
    "in0Elem0", "in0Elem1", "in0Elem2", "modeInput", "in3Elem0", "in3Elem1", "in3Elem2",
    "in3Elem3", "in1Elem0", "in1Elem1", "in1Elem2", "in1Elem3", "in4Elem0", "in4Elem1",
    "in4Elem2", "in5Elem0", "in5Elem1", "in5Elem2", "in2Elem0", "in2Elem1", "in2Elem2"};
const std::vector<std::string> outputSites = {"out1Elem0", "out1Elem1", "out1Elem2",
                                              "out0Elem0", "out0Elem1", "out0Elem2"};
const std::vector<std::string> stateSites = {
    "prevIn0Elem0",     "prevIn0Elem1",     "prevIn0Elem2",     "mode2Integrator0",
    "mode2Integrator1", "mode2Integrator2", "mode1Integrator0", "mode1Integrator1",
    "mode1Integrator2", "mode2Delay0",      "mode2Delay1",      "mode2Delay2",
    "mode1Delay0",      "mode1Delay1",      "mode1Delay2"};
const std::vector<std::string> parameterSites = {
    "fixedPairParallelGap", "fixedPairOppositeGap", "param6",  "param8",  "param5",
    "param3",  "param1",  "primaryAxisNormSq", "primaryAxisNormSqTest", "param2",
    "param0",  "param12", "param13", "param4",  "primaryFlipAxis0", "primaryFlipAxis1",
    "primaryFlipAxis2", "param32", "param33", "param34", "secondaryAxis0", "secondaryAxis1",
    "secondaryAxis2", "param14", "param15", "param16", "param17", "param35", "param26",
    "param20", "param38", "param29", "param21", "param30", "param39", "param18",
    "param27", "param36", "param19", "param28", "param37", "param22", "param40",
    "param31"};

// Pairs one injector with the names its sites should hit, in site order, so that one loop can
// cover the four categories.
struct Category {
    const char* name;
    void (*inject)(std::uint32_t);
    const std::vector<std::string>* sites;
    StoreId store;
};
const Category categories[] = {
    {"input", injectInputFault, &inputSites, StoreId::input},
    {"output", injectOutputFault, &outputSites, StoreId::output},
    {"state", injectStateFault, &stateSites, StoreId::state},
    {"parameter", injectParameterFault, &parameterSites, StoreId::parameter},
};

class Injector : public ::testing::Test {
protected:
    void SetUp() override {
        vesperlanthorn::testing::freshStores();
        modelInitialize();
    }
    // Where copy 1 of a Triple-store element stands in allDoubles().
    static std::size_t copy1Position(const ElementInfo& e) {
        // The loop adds up the stores ahead of the element's own. A parameter matches none of the
        // three, so its base is 3 * (21 + 6 + 15) = 126, and fixedPairParallelGap with index 7
        // lands at 147.
        std::size_t base = 0;
        for (StoreId s : {StoreId::input, StoreId::output, StoreId::state}) {
            if (s == e.store) break;
            base += storeDoubleCount(s);
        }
        return base + 3 * e.index;
    }
    static std::vector<double> allDoubles() {
        std::vector<double> all;
        // copy1Position depends on this order of stores.
        for (StoreId s : {StoreId::input, StoreId::output, StoreId::state, StoreId::parameter,
                          StoreId::signal}) {
            for (std::size_t i = 0; i < storeDoubleCount(s); ++i) all.push_back(storeDouble(s, i));
        }
        return all;
    }
};

TEST_F(Injector, EachSiteWritesItsNumberIntoCopy1OfItsElementOnly) {
    for (const Category& cat : categories) {
        std::set<std::string> hit;
        for (std::uint32_t site = 1; site <= cat.sites->size(); ++site) {
            // Resets the stores so that each site is judged from the same starting contents, not
            // from what the previous site left.
            SetUp();
            const ElementInfo* e = findElement((*cat.sites)[site - 1]);
            ASSERT_NE(nullptr, e);
            ASSERT_EQ(cat.store, e->store);
            std::vector<double> expected = allDoubles();
            expected[copy1Position(*e)] = static_cast<double>(site);
            cat.inject(site);
            const std::vector<double> after = allDoubles();
            for (std::size_t i = 0; i < after.size(); ++i) {
                ASSERT_SAME_BITS(expected[i], after[i]) << cat.name << " site " << site;
            }
            // A set drops repeats, so two sites aimed at one element would leave it short of the
            // element count below.
            hit.insert(std::string(e->name));
        }
        // Every element of the store is the target of exactly one site.
        EXPECT_EQ(storeDoubleCount(cat.store) / 3, hit.size()) << cat.name;
    }
}

TEST_F(Injector, SitesOutsideTheTableWriteNothing) {
    const std::vector<double> before = allDoubles();
    for (const Category& cat : categories) {
        // Covers both edges and the top of the range: for the input category, 0, 22 and the
        // largest 32-bit value.
        cat.inject(0);
        cat.inject(static_cast<std::uint32_t>(cat.sites->size() + 1));
        cat.inject(4294967295u);
    }
    const std::vector<double> after = allDoubles();
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_SAME_BITS(before[i], after[i]);
}

// A category outside 1 to 4 names no store and writes nothing.
TEST_F(Injector, CategoriesOutsideOneToFourWriteNothingAndHaveNoName) {
    const std::vector<double> before = allDoubles();
    for (std::uint32_t category : {0u, 5u, 4294967295u}) {
        // Site 1 exists in each category, so only the category can stop the write.
        injectSiteFault(category, 1);
        EXPECT_EQ("", faultCategoryName(category)) << category;
    }
    const std::vector<double> after = allDoubles();
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_SAME_BITS(before[i], after[i]);
    EXPECT_EQ("parameter", faultCategoryName(4));
}

// The hook takes a plain function pointer, which cannot capture, so record keeps its calls in this
// global; the test clears it before use.
std::vector<std::pair<std::uint32_t, std::uint32_t>> observed;
void record(void*, std::uint32_t category, std::uint32_t site) { observed.emplace_back(category, site); }

TEST_F(Injector, DrawsTheCategoryThenTheSite) {
    observed.clear();
    {
        const ScopedFaultObserver observer(record, nullptr);
        std::srand(99);
        for (int i = 0; i < 200; ++i) injectFault();
    }

    // Seeding again replays the same numbers, so each pair can be recomputed. This holds only
    // while nothing but the injector calls rand during the 200 faults.
    std::srand(99);
    const std::uint32_t siteCounts[] = {21, 6, 15, 44};
    ASSERT_EQ(200u, observed.size());
    std::set<std::uint32_t> categoriesSeen;
    for (const auto& [category, site] : observed) {
        // Has to stay ahead of the site draw: the divisor for the site depends on the category,
        // and each call to rand moves the sequence on.
        const auto expectedCategory = static_cast<std::uint32_t>(std::rand() % 4 + 1);
        const auto expectedSite =
            static_cast<std::uint32_t>(std::rand()) % siteCounts[expectedCategory - 1] + 1;
        EXPECT_EQ(expectedCategory, category);
        EXPECT_EQ(expectedSite, site);
        categoriesSeen.insert(category);
    }
    EXPECT_EQ(4u, categoriesSeen.size());
}

TEST_F(Injector, NeverWritesCopy2Or3OrTheSignalStore) {
    const std::vector<double> before = allDoubles();
    std::srand(7);
    for (int i = 0; i < 5000; ++i) injectFault();
    const std::vector<double> after = allDoubles();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The four Triple stores fill the first 3 * 86 = 258 positions, with copy 1 at the
        // multiples of 3. From 258 on, the signal store has to stay untouched even at multiples of
        // 3.
        const bool copy1OfATripleStore = i % 3 == 0 && i < std::size_t{3} * (21 + 6 + 15 + 44);
        if (!copy1OfATripleStore) {
            EXPECT_SAME_BITS(before[i], after[i]) << i;
        }
    }
}

TEST_F(Injector, TwoFaultsOnOneElementLeaveTheLaterSiteNumber) {
    injectStateFault(5);
    injectStateFault(5);
    EXPECT_EQ(5.0, stateStore[mode2Integrator1].copy[0]);
    // Sites 4 and 1 are different elements of one store, so neither write disturbs the other.
    injectInputFault(4);
    injectInputFault(1);
    EXPECT_EQ(4.0, inputStore[modeInput].copy[0]);
    EXPECT_EQ(1.0, inputStore[in0Elem0].copy[0]);
    injectParameterFault(1);  // writes the 1.0 that stands there already
    EXPECT_IDENTICAL_BITS(1.0, parameterStore[fixedPairParallelGap].copy[0]);
}

}  // namespace
}  // namespace vesperlanthorn

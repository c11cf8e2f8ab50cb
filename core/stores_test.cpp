/*
 * Tests the table that maps element names to places in the five stores, the values modelInitialize
 * writes, and the snapshot that saves and restores the stores. The stores are process-wide, so
 * each test that writes to them calls freshStores first and does not depend on test order. Names
 * resolve through findElement to a store and an index, and elementCopy and storeDouble then reach
 * single doubles from there.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/elements.h"
#include "core/snapshot.h"
#include "core/stores.h"
#include "test_support/bits.h"
#include "test_support/fresh_stores.h"

namespace vesperlanthorn {
namespace {

using vesperlanthorn::testing::fromBits;

TEST(ElementTable, NamesEveryTripleOfEveryStoreOnce) {
    std::set<std::string> names;
    std::set<std::pair<StoreId, std::size_t>> places;
    for (const ElementInfo& e : elementTable()) {
        EXPECT_TRUE(names.insert(std::string(e.name)).second) << e.name;
        EXPECT_TRUE(places.insert({e.store, e.index}).second) << e.name;
        // Compares addresses, not contents: findElement must hand back a pointer into the same
        // table that elementTable exposes, not to a copy of the entry.
        EXPECT_EQ(&e, findElement(e.name));
    }
    // Named triples of the input, output, state, parameter and signal stores in turn. The input
    // count is 3 + 4 + 3 + 4 + 3 + 3 elements for in0 to in5, plus the mode. The signal store
    // holds far more doubles than its six named triples cover.
    EXPECT_EQ(21u + 6u + 15u + 44u + 6u, names.size());
    EXPECT_EQ(nullptr, findElement("in0Elem3"));
    EXPECT_EQ(nullptr, findElement(""));
}

// A store number outside the five names nothing and holds nothing.
TEST(ElementTable, AStoreOutsideTheFiveHasNoNameAndNoDoubles) {
    const auto none = static_cast<StoreId>(5);
    EXPECT_EQ("", storeName(none));
    EXPECT_EQ("", storeKey(none));
    EXPECT_EQ(0u, storeDoubleCount(none));
    EXPECT_EQ("SignalStore", storeName(StoreId::signal));
}

TEST(ElementTable, PlacesNamedElementsWhereTheLayoutPutsThem) {
    struct Place {
        const char* name;
        StoreId store;
        std::size_t index;
    };
    // Input, output, state and parameter indices count triples: in3Elem2 follows the 3 + 4 + 3
    // elements of in0 to in2, so it is 10 + 2 = 12. Signal indices count doubles and point at copy
    // 0, so neighbouring elements lie three apart, as 3 and 6 do for out0Result.
    const Place places[] = {
        {"in0Elem0", StoreId::input, 0},          {"in3Elem2", StoreId::input, 12},
        {"modeInput", StoreId::input, 20},        {"out1Elem0", StoreId::output, 3},
        {"mode2Delay0", StoreId::state, 0},       {"mode1Integrator1", StoreId::state, 10},
        {"prevIn0Elem2", StoreId::state, 14},     {"fixedPairParallelGap", StoreId::parameter, 7},
        {"primaryFlipAxis0", StoreId::parameter, 23}, {"secondaryAxis2", StoreId::parameter, 43},
        {"out0ResultElem0", StoreId::signal, 3},  {"out0ResultElem1", StoreId::signal, 6},
        {"out2Elem0", StoreId::signal, 1586},     {"out2Elem2", StoreId::signal, 1592},
    };
    for (const Place& p : places) {
        const ElementInfo* e = findElement(p.name);
        ASSERT_NE(nullptr, e) << p.name;
        EXPECT_EQ(p.store, e->store) << p.name;
        EXPECT_EQ(p.index, e->index) << p.name;
    }
}

TEST(ElementTable, AddressesTheLiveStoresCopyByCopy) {
    vesperlanthorn::testing::freshStores();
    elementCopy(*findElement("in3Elem2"), 1) = 4.5;
    elementCopy(*findElement("out2Elem1"), 2) = -2.0;
    EXPECT_EQ(4.5, inputStore[in3Elem2].copy[1]);
    EXPECT_EQ(-2.0, signalStore.copy(out2Elem1, 2));
    // A signal element's copies are consecutive doubles, so copy 2 of the element at 1589 is value
    // 1591.
    EXPECT_EQ(-2.0, signalStore.value[1589 + 2]);
    // In a store of triples a flat position is three times the element index plus the copy, here
    // 37.
    EXPECT_EQ(4.5, storeDouble(StoreId::input, 3 * 12 + 1));
    EXPECT_EQ(1910u, storeDoubleCount(StoreId::signal));
    EXPECT_EQ(132u, storeDoubleCount(StoreId::parameter));
}

TEST(ModelInitialize, WritesFirstStepValuesAndLeavesInputsAndOutputs) {
    vesperlanthorn::testing::freshStores();
    // Non-zero values go in beforehand, so that a store which must be cleared and one which must
    // be left alone can be told apart afterwards.
    inputStore[in1Elem1] = Triple{{3.0, 3.0, 3.0}};
    outputStore[out1Elem2] = Triple{{2.0, 2.0, 2.0}};
    stateStore[mode1Integrator0] = Triple{{9.0, 9.0, 9.0}};
    signalStore.value[700] = 5.0;
    modelInitialize();

    for (std::size_t i = 0; i < storeDoubleCount(StoreId::state); ++i) {
        EXPECT_SAME_BITS(0.0, storeDouble(StoreId::state, i));
    }
    for (double d : signalStore.value) EXPECT_SAME_BITS(0.0, d);
    EXPECT_EQ(3.0, inputStore[in1Elem1].copy[2]);
    EXPECT_EQ(2.0, outputStore[out1Elem2].copy[0]);

    struct Initial {
        ParameterElement element;
        double value;
    };
    // Parameters missing from this list are expected to be +0.0. The -0.0 entries are therefore
    // needed, since the check below compares bits and the sign of zero counts.
    const Initial nonzero[] = {
        {param1, 1.0}, {param2, 1.0}, {param3, 1.0}, {param4, 1.0}, {param6, -1.0},
        {fixedPairParallelGap, 1.0}, {param8, 1.0}, {fixedPairOppositeGap, 1.0},
        {primaryAxisNormSqTest, 1.0}, {primaryAxisNormSq, 1.0}, {param12, -0.0},
        {param13, 1.0}, {param14, -0.0}, {param28, -1.0}, {param33, -1.0}, {param36, 1.0},
        {secondaryAxis0, 1.0},
    };
    for (std::size_t e = 0; e < ParameterStore::elementCount; ++e) {
        double expected = 0.0;
        for (const Initial& i : nonzero) {
            if (i.element == e) expected = i.value;
        }
        for (int c = 0; c < copyCount; ++c) {
            EXPECT_SAME_BITS(expected, parameterStore.elem[e].copy[c]) << "parameter " << e;
        }
    }
}

TEST(StoreSnapshot, RestoresEveryStoreBitForBit) {
    vesperlanthorn::testing::freshStores();
    // A NaN never compares equal to itself, so only a comparison of bits can show that this value
    // survived.
    const double payload = fromBits(0x7ff4000000000abcULL);  // signalling NaN payload
    inputStore[modeInput].copy[2] = payload;
    outputStore[out0Elem1].copy[0] = -0.0;
    stateStore[prevIn0Elem2].copy[1] = 1e-310;
    parameterStore[param40].copy[0] = -std::numeric_limits<double>::infinity();
    // The last double of the signal store, which a copy that stops short would miss.
    signalStore.value[1909] = payload;
    firstCallFlag = 1;
    const StoreSnapshot saved = takeSnapshot();

    // Overwrites what the snapshot saved, including param1, which becomes 1.0 here. Without this
    // step a restore that did nothing would pass.
    vesperlanthorn::testing::freshStores();
    modelInitialize();
    restoreSnapshot(saved);

    EXPECT_IDENTICAL_BITS(payload, inputStore[modeInput].copy[2]);
    EXPECT_IDENTICAL_BITS(-0.0, outputStore[out0Elem1].copy[0]);
    EXPECT_IDENTICAL_BITS(1e-310, stateStore[prevIn0Elem2].copy[1]);
    EXPECT_IDENTICAL_BITS(-INFINITY, parameterStore[param40].copy[0]);
    EXPECT_IDENTICAL_BITS(payload, signalStore.value[1909]);
    EXPECT_IDENTICAL_BITS(0.0, parameterStore[param1].copy[0]);  // not the initialised 1.0
    EXPECT_EQ(1, firstCallFlag);
}

}  // namespace
}  // namespace vesperlanthorn

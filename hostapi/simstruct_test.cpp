/*
 * Tests the live-record registry through registering, a full table and releasing, and the way an
 * error set on a child record lands on its root. The registry outlives a single test, so the
 * LiveRecords tests release what they registered before they end.
 */
#include "hostapi/simstruct.h"

#include <gtest/gtest.h>

namespace vesperlanthorn {
namespace {

TEST(LiveRecords, OnlyRegisteredAddressesAreLive) {
    // One record more than the registry holds, to reach the full case.
    SimStruct records[liveRecordCapacity + 1] = {};
    EXPECT_FALSE(isLiveRecord(&records[0]));
    EXPECT_FALSE(isLiveRecord(std::uintptr_t{0}));
    EXPECT_FALSE(registerLiveRecord(nullptr));
    for (int i = 0; i < liveRecordCapacity; ++i) ASSERT_TRUE(registerLiveRecord(&records[i]));
    EXPECT_TRUE(registerLiveRecord(&records[3])) << "registering again takes no slot";
    EXPECT_FALSE(registerLiveRecord(&records[liveRecordCapacity])) << "registry full";
    EXPECT_TRUE(isLiveRecord(reinterpret_cast<std::uintptr_t>(&records[5])));
    // An address one byte into a registered record must not count; only exact matches do.
    EXPECT_FALSE(isLiveRecord(reinterpret_cast<std::uintptr_t>(&records[5]) + 1));

    releaseLiveRecord(&records[5]);
    EXPECT_FALSE(isLiveRecord(&records[5]));
    EXPECT_TRUE(registerLiveRecord(&records[liveRecordCapacity])) << "the slot is free again";
    for (auto& r : records) releaseLiveRecord(&r);
    EXPECT_FALSE(isLiveRecord(&records[0]));
}

TEST(LiveRecords, TheRecordLastFoundIsNotLiveOnceReleased) {
    SimStruct a{}, b{};
    ASSERT_TRUE(registerLiveRecord(&a));
    ASSERT_TRUE(registerLiveRecord(&b));
    // The second visit to a makes it the record last found, so its release must also drop the
    // remembered address.
    for (const SimStruct* s : {&a, &b, &a}) EXPECT_TRUE(isLiveRecord(s));
    releaseLiveRecord(&a);  // the one found last
    EXPECT_FALSE(isLiveRecord(&a));
    EXPECT_TRUE(isLiveRecord(&b));
    releaseLiveRecord(&b);
    EXPECT_FALSE(isLiveRecord(&b));
    EXPECT_FALSE(isLiveRecord(&a));
}

TEST(RootRecord, StandAloneRecordIsItsOwnRoot) {
    SimStruct root{}, child{};
    EXPECT_EQ(rootRecord(&root), &root);
    child.root = &root;
    setErrorStatus(&child, "x");
    EXPECT_STREQ(root.errorStatus, "x");
    EXPECT_EQ(child.errorStatus, nullptr);
}

}  // namespace
}  // namespace vesperlanthorn

// The registry of studies: found by name, and named in messages.
#include "studies/study.h"

#include <gtest/gtest.h>

namespace vesperlanthorn::studies {
namespace {

// Checks registry lookup and the joined name list with three studies that carry nothing but a
// name. A hit must return the address of the registered object itself.
const Study a{"campaign", nullptr, nullptr, nullptr};
const Study b{"sweep", nullptr, nullptr, nullptr};
const Study c{"upset", nullptr, nullptr, nullptr};

TEST(StudyRegistry, FindsEachStudyByItsNameAndNoOther) {
    const StudyRegistry registry{&a, &b, &c};
    EXPECT_EQ(&a, registry.find("campaign"));
    EXPECT_EQ(&b, registry.find("sweep"));
    EXPECT_EQ(&c, registry.find("upset"));
    // Includes a prefix, an extension and a case variant of real names, so only an exact match
    // passes.
    for (const char* name : {"", "merge", "campaig", "campaigns", "Upset"}) {
        EXPECT_EQ(nullptr, registry.find(name)) << name;
    }
}

TEST(StudyRegistry, NamesItsStudiesAsAList) {
    EXPECT_EQ("campaign", (StudyRegistry{&a}.names()));
    EXPECT_EQ("campaign or sweep", (StudyRegistry{&a, &b}.names()));
    EXPECT_EQ("campaign, sweep or upset", (StudyRegistry{&a, &b, &c}.names()));
}

}  // namespace
}  // namespace vesperlanthorn::studies

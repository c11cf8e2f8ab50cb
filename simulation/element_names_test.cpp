// The "did you mean" hints: the nearest names and the text around them.
#include "formats/nearest_names.h"
#include "simulation/element_names.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vesperlanthorn::simulation {

using formats::didYouMean;
using formats::nearestNames;

namespace {

TEST(NearestNames, SuggestsTheNearestNamesForAMisspeltOne) {
    struct Case {
        const char* typed;
        std::vector<std::string_view> nearest;
    };
    // The cases with an empty list hold that nothing is offered when no name is near, rather than
    // the least bad one.
    const Case cases[] = {
        {"in0Elm1", {"in0Elem1"}},                            // a letter missing
        {"in0Emel1", {"in0Elem1"}},                           // two letters swapped
        {"mode1integrator2", {"mode1Integrator2"}},           // case alone
        {"in9Elem0", {"in0Elem0", "in1Elem0", "in2Elem0"}},  // ties: table order, at most 3
        {"secondaryAxis", {"secondaryAxis0", "secondaryAxis1", "secondaryAxis2"}},
        {"prevIn0Elem3", {"prevIn0Elem0", "prevIn0Elem1", "prevIn0Elem2"}},
        {"noSuchElement", {}},                                // nothing near enough
        {"x", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.nearest, nearestElementNames(c.typed)) << c.typed;
    }
    // One name stands alone, two are joined by "or", three by a comma and "or".
    EXPECT_EQ("did you mean \"in0Elem1\"?", didYouMean(nearestElementNames("in0Elm1")));
    // The limit of 2 keeps further names out, and the last argument sets the quote character.
    EXPECT_EQ("did you mean 'param0' or 'param1'?",
              didYouMean(nearestElementNames("param", 2), '\''));
    EXPECT_EQ("did you mean \"a\", \"b\" or \"c\"?",
              didYouMean(std::vector<std::string_view>{"a", "b", "c"}));
    // No names give an empty text, which callers such as the fault script test for before they add
    // a separator.
    EXPECT_EQ("", didYouMean({}));
    // nearestNames works on a plain list too, with no element table behind it.
    const std::string_view commands[] = {"run", "campaign", "sweep", "scenario"};
    EXPECT_EQ(std::vector<std::string_view>{"run"}, nearestNames("rnu", commands));
    EXPECT_EQ(std::vector<std::string_view>{"campaign"}, nearestNames("campain", commands));
}

}  // namespace
}  // namespace vesperlanthorn::simulation

// Fault sites: site s of a category (numbered from 1) is entry s-1 of its
// table. Every element of the four Triple stores is the target of exactly
// one site.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/elements.h"
#include "core/stores.h"

namespace vesperlanthorn {

// Category 1.
inline constexpr std::array<InputElement, 21> inputFaultSites{
    in0Elem0, in0Elem1, in0Elem2, modeInput,                            //  1 to  4
    in3Elem0, in3Elem1, in3Elem2, in3Elem3,                             //  5 to  8
    in1Elem0, in1Elem1, in1Elem2, in1Elem3,                             //  9 to 12
    in4Elem0, in4Elem1, in4Elem2, in5Elem0,                             // 13 to 16
    in5Elem1, in5Elem2, in2Elem0, in2Elem1,                             // 17 to 20
    in2Elem2,                                                           // 21
};

// Category 2.
inline constexpr std::array<OutputElement, 6> outputFaultSites{
    out1Elem0, out1Elem1, out1Elem2,  // 1 to 3
    out0Elem0, out0Elem1, out0Elem2,  // 4 to 6
};

// Category 3.
inline constexpr std::array<StateElement, 15> stateFaultSites{
    prevIn0Elem0,     prevIn0Elem1,     prevIn0Elem2,      //  1 to  3
    mode2Integrator0, mode2Integrator1, mode2Integrator2,  //  4 to  6
    mode1Integrator0, mode1Integrator1, mode1Integrator2,  //  7 to  9
    mode2Delay0,      mode2Delay1,      mode2Delay2,       // 10 to 12
    mode1Delay0,      mode1Delay1,      mode1Delay2,       // 13 to 15
};

// Category 4.
inline constexpr std::array<ParameterElement, 44> parameterFaultSites{
    fixedPairParallelGap, fixedPairOppositeGap, param6,           param8,             //  1 to  4
    param5,               param3,               param1,           primaryAxisNormSq,  //  5 to  8
    primaryAxisNormSqTest, param2,              param0,           param12,            //  9 to 12
    param13,              param4,               primaryFlipAxis0, primaryFlipAxis1,   // 13 to 16
    primaryFlipAxis2,     param32,              param33,          param34,            // 17 to 20
    secondaryAxis0,       secondaryAxis1,       secondaryAxis2,   param14,            // 21 to 24
    param15,              param16,              param17,          param35,            // 25 to 28
    param26,              param20,              param38,          param29,            // 29 to 32
    param21,              param30,              param39,          param18,            // 33 to 36
    param27,              param36,              param19,          param28,            // 37 to 40
    param37,              param22,              param40,          param31,            // 41 to 44
};

enum class FaultCategory : std::uint8_t { input = 1, output = 2, state = 3, parameter = 4 };
inline constexpr int faultCategoryCount = 4;

// Sites per category, category 1 first; 86 in all.
inline constexpr std::array<std::size_t, faultCategoryCount> faultSiteCounts{
    inputFaultSites.size(), outputFaultSites.size(), stateFaultSites.size(),
    parameterFaultSites.size()};
inline constexpr std::size_t faultSiteCount = 86;
inline constexpr std::size_t maxFaultSitesPerCategory = 44;
static_assert(faultSiteCounts[0] + faultSiteCounts[1] + faultSiteCounts[2] + faultSiteCounts[3] ==
              faultSiteCount);

// "input", "output", "state", "parameter" for categories 1 to 4.
std::string_view faultCategoryName(std::uint32_t category);

// One site of the catalogue: category 1 to 4, site from 1, its element.
struct FaultSite {
    std::uint8_t category;
    std::uint8_t site;
    const ElementInfo* element;
};

// All 86 sites, category by category, in site order.
std::span<const FaultSite> faultSites();

}  // namespace vesperlanthorn

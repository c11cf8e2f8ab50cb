/*
 * Flattens four per-category element tables into one array of fault sites, built on the first
 * request and shared by every later caller. Categories count from 1 and map onto store ids that
 * count from 0.
 */
#include "faults/sites.h"

namespace vesperlanthorn {
namespace {

std::array<FaultSite, faultSiteCount> makeSites() {
    std::array<FaultSite, faultSiteCount> sites{};
    std::size_t n = 0;
    auto add = [&](int category, const auto& table) {
        for (std::size_t s = 0; s < table.size(); ++s) {
            // Site numbers restart at 1 in each category: the third input element becomes category
            // 1, site 3.
            sites[n++] = {static_cast<std::uint8_t>(category), static_cast<std::uint8_t>(s + 1),
                          &elementInfo(table[s])};
        }
    };
    add(1, inputFaultSites);
    add(2, outputFaultSites);
    add(3, stateFaultSites);
    add(4, parameterFaultSites);
    return sites;
}

}  // namespace

std::string_view faultCategoryName(std::uint32_t category) {
    // Category c targets the c-th store and is named after it.
    if (category < 1 || category > faultCategoryCount) return "";
    return storeKey(static_cast<StoreId>(category - 1));
}

std::span<const FaultSite> faultSites() {
    static const std::array<FaultSite, faultSiteCount> sites = makeSites();
    return sites;
}

}  // namespace vesperlanthorn

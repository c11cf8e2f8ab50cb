/*
 * Turns a category and a site number into one write to a global store. A random fault goes from
 * injectFault through injectSiteFault to the injector of the drawn category, and then to
 * writeSiteNumber, which does the range check and the write. Only injectFault consults the
 * observer hook, so faults injected directly go unreported.
 */
#include "faults/injector.h"

#include <cstdlib>

#include "core/stores.h"
#include "faults/sites.h"

namespace vesperlanthorn {

Hook<FaultObserver> faultObserverHook;

namespace {

template <typename Store, typename Sites>
void writeSiteNumber(Store& store, const Sites& sites, std::uint32_t site) {
    // Site 0 has to be rejected before the subtraction below, where it would wrap to the largest
    // unsigned value.
    if (site < 1 || site > sites.size()) {
        return;
    }
    // Input site 4, for example, is entry 3, modeInput, which then holds 4.0 in copy[0].
    store[sites[site - 1]].copy[0] = static_cast<double>(site);
}

// rand() mod n, plus 1. rand never returns a negative number.
std::uint32_t draw(std::uint32_t n) { return static_cast<std::uint32_t>(std::rand()) % n + 1; }

}  // namespace

void injectInputFault(std::uint32_t site) { writeSiteNumber(inputStore, inputFaultSites, site); }
void injectOutputFault(std::uint32_t site) { writeSiteNumber(outputStore, outputFaultSites, site); }
void injectStateFault(std::uint32_t site) { writeSiteNumber(stateStore, stateFaultSites, site); }
void injectParameterFault(std::uint32_t site) {
    writeSiteNumber(parameterStore, parameterFaultSites, site);
}

void injectSiteFault(std::uint32_t category, std::uint32_t site) {
    switch (category) {
        case 1: injectInputFault(site); break;
        case 2: injectOutputFault(site); break;
        case 3: injectStateFault(site); break;
        case 4: injectParameterFault(site); break;
        default: break;
    }
}

void injectFault() {
    // The category draw comes first, then the site draw of that category.
    const std::uint32_t category = draw(faultCategoryCount);
    // The category is 1 to 4 here, so the index stays within 0 to 3.
    const std::uint32_t site = draw(static_cast<std::uint32_t>(faultSiteCounts[category - 1]));
    injectSiteFault(category, site);
    if (faultObserverHook.function != nullptr) {
        faultObserverHook.function(faultObserverHook.context, category, site);
    }
}

}  // namespace vesperlanthorn

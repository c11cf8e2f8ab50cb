#include "faults/injector.h"

#include <cstdlib>

#include "core/stores.h"
#include "faults/sites.h"

namespace vesperlanthorn {
namespace {

FaultObserver faultObserver = nullptr;

template <typename Store, typename Sites>
void writeSiteNumber(Store& store, const Sites& sites, std::uint32_t site) {
    if (site < 1 || site > sites.size()) {
        return;
    }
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

void injectFault() {
    const std::uint32_t category = draw(4);
    std::uint32_t site = 0;
    switch (category) {
        case 1:
            site = draw(inputFaultSites.size());
            injectInputFault(site);
            break;
        case 2:
            site = draw(outputFaultSites.size());
            injectOutputFault(site);
            break;
        case 3:
            site = draw(stateFaultSites.size());
            injectStateFault(site);
            break;
        default:
            site = draw(parameterFaultSites.size());
            injectParameterFault(site);
            break;
    }
    if (faultObserver != nullptr) {
        faultObserver(category, site);
    }
}

void setFaultObserver(FaultObserver observer) { faultObserver = observer; }

}  // namespace vesperlanthorn

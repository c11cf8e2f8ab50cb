// The built-in fault injector: overwrites copy 1 of a randomly chosen store
// element with its site number.
#pragma once

#include <cstdint>

#include "core/hook.h"

namespace vesperlanthorn {

// Draws a category, then a site, from the C library's rand (exactly two
// draws), and injects that fault.
void injectFault();

// Each writes the site number into copy 1 of the site's element; a site
// outside 1 to the category's site count writes nothing.
void injectInputFault(std::uint32_t site);
void injectOutputFault(std::uint32_t site);
void injectStateFault(std::uint32_t site);
void injectParameterFault(std::uint32_t site);

// The category operation of one site: what injectFault does once it has
// drawn the category (1 to 4) and the site. Any other category writes nothing.
void injectSiteFault(std::uint32_t category, std::uint32_t site);

// Called with (context, category, site) after each fault that injectFault
// injects. None by default; tools set one to count faults. It must neither
// call rand nor touch the stores.
using FaultObserver = void (*)(void* context, std::uint32_t category, std::uint32_t site);
extern Hook<FaultObserver> faultObserverHook;

// Sets an observer for its own lifetime.
class ScopedFaultObserver : public ScopedHook<FaultObserver> {
public:
    ScopedFaultObserver(FaultObserver observer, void* context)
        : ScopedHook(faultObserverHook, observer, context) {}
};

}  // namespace vesperlanthorn

// The built-in fault injector: overwrites copy 1 of a randomly chosen store
// element with its site number.
#pragma once

#include <cstdint>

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

// Called with (category, site) after each fault that injectFault injects.
// Null by default; tools set it to count faults. It must neither call rand
// nor touch the stores.
using FaultObserver = void (*)(std::uint32_t category, std::uint32_t site);
void setFaultObserver(FaultObserver observer);

}  // namespace vesperlanthorn

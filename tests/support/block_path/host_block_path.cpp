// Linked into a test binary whose tests step through the block interface:
// names our host driver as the block path before main runs, as the
// command's main does.
#include "simulation/stepper.h"
#include "host/block_driver.h"

namespace {

[[maybe_unused]] const bool provided = [] {
    vesperlanthorn::simulation::provideBlockPath(&vesperlanthorn::host::makeBlockDriver);
    return true;
}();

}  // namespace

// The fault point of a step: after the inputs are triplicated and the random
// faults injected, before the law runs. A tool that must corrupt the stores
// there (fault scripts, bit-flip upsets) while the step runs in one call,
// as it does through the block interface, sets a hook for the duration of
// its run. The block itself never sets one; with none set the step is
// exactly the block's.
#pragma once

#include "core/hook.h"

namespace vesperlanthorn {

using FaultPointFunction = void (*)(void* context);

// The hook every step calls at its fault point; none by default.
extern Hook<FaultPointFunction> faultPointHook;

// Sets the hook for its own lifetime.
class ScopedFaultPointHook : public ScopedHook<FaultPointFunction> {
public:
    ScopedFaultPointHook(FaultPointFunction function, void* context)
        : ScopedHook(faultPointHook, function, context) {}
};

}  // namespace vesperlanthorn
